/* Time from starting a program to the first picture it puts on the X
 * screen: first_frame COMMAND [ARG...]
 *
 * Meant for an X server with a black root window (Xvfb -br) and nothing
 * else on it. The clock starts just before the command is started; the
 * root window is then read every millisecond until any pixel is not
 * black, and the time to that read is printed in milliseconds. The
 * command is then sent SIGTERM and waited for. Exits 1 if no picture
 * came within 10 s or the command ended first.
 *
 * Built by bench/programs.sh with the C compiler and Xlib; not part of the
 * CMake build. */

#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int has_picture(Display* display, Window root, int width, int height) {
  XImage* image = XGetImage(display, root, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (image == NULL) return 0;
  int found = 0;
  for (int y = 0; y < height && !found; y += 2) {
    for (int x = 0; x < width; ++x) {
      if ((XGetPixel(image, x, y) & 0xFFFFFF) != 0) {
        found = 1;
        break;
      }
    }
  }
  XDestroyImage(image);
  return found;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: first_frame COMMAND [ARG...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "first_frame: cannot open the display\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  /* The window of an earlier run may still be on its way out. */
  const double wait_start = now_ms();
  while (has_picture(display, root, attributes.width, attributes.height)) {
    if (now_ms() - wait_start > 2000) {
      fprintf(stderr, "first_frame: the screen is not black to begin with\n");
      return 2;
    }
    usleep(5000);
  }

  const double start = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 1;
  double elapsed = -1;
  while (now_ms() - start < 10000) {
    if (has_picture(display, root, attributes.width, attributes.height)) {
      elapsed = now_ms() - start;
      break;
    }
    if (waitpid(child, NULL, WNOHANG) == child) {
      fprintf(stderr, "first_frame: %s ended before it showed anything\n", argv[1]);
      return 1;
    }
    usleep(1000);
  }
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  if (elapsed >= 0) {
    printf("%.1f\n", elapsed);
    status = 0;
  }
  XCloseDisplay(display);
  return status;
}
