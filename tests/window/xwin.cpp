// The real-window tests' own helper for what the stock X tools do not do:
//
//   xwin close WINDOW        asks the window to close, as a window manager's
//                            close button does (WM_DELETE_WINDOW), so that
//                            the program sees an ordinary close request;
//                            xdotool's windowclose destroys the window
//                            instead, which no program expects.
//   xwin compare SHOT.png REF.png SCALE [DIFF.png]
//                            compares a capture of the window with the
//                            program's own screenshot: every pixel of the
//                            screenshot must appear as a SCALE x SCALE
//                            square of the same colour, centred in the
//                            capture, and everything around it black. On a
//                            mismatch it prints the first differing pixel
//                            and the count, writes DIFF.png (differences in
//                            red over a dimmed capture) and exits with 1.
//
// Exit status 2 means the helper itself could not do its job.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
  const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

bool read_rgb(const char* path, Picture& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path) == 0) {
    std::fprintf(stderr, "xwin: cannot read %s: %s\n", path, image.message);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "xwin: cannot decode %s: %s\n", path, image.message);
    png_image_free(&image);
    return false;
  }
  return true;
}

bool write_rgb(const char* path, const Picture& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path, 0, picture.rgb.data(), 0, nullptr) != 0;
}

int compare(const char* shot_path, const char* ref_path, int scale, const char* diff_path) {
  Picture shot;
  Picture ref;
  if (!read_rgb(shot_path, shot) || !read_rgb(ref_path, ref)) return 2;
  if (scale < 1 || ref.width * scale > shot.width || ref.height * scale > shot.height) {
    std::fprintf(stderr, "xwin: a %dx%d picture at scale %d does not fit the %dx%d capture\n", ref.width,
                 ref.height, scale, shot.width, shot.height);
    return 1;
  }
  const int ox = (shot.width - ref.width * scale) / 2;
  const int oy = (shot.height - ref.height * scale) / 2;
  static const uint8_t kBlack[3] = {0, 0, 0};
  long differing = 0;
  int first_x = -1;
  int first_y = -1;
  Picture diff = shot;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const int rx = x - ox;
      const int ry = y - oy;
      const bool inside = rx >= 0 && ry >= 0 && rx < ref.width * scale && ry < ref.height * scale;
      const uint8_t* want = inside ? ref.at(rx / scale, ry / scale) : kBlack;
      const uint8_t* got = shot.at(x, y);
      uint8_t* d = diff.rgb.data() + (static_cast<size_t>(y) * shot.width + x) * 3;
      if (std::memcmp(want, got, 3) != 0) {
        if (differing == 0) {
          first_x = x;
          first_y = y;
        }
        ++differing;
        d[0] = 255;
        d[1] = 0;
        d[2] = 0;
      } else {
        for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(d[i] / 4);
      }
    }
  }
  if (differing == 0) return 0;
  const int rx = (first_x - ox) / scale;
  const int ry = (first_y - oy) / scale;
  std::fprintf(stderr,
               "xwin: %ld pixels differ; first at (%d, %d) of the capture, (%d, %d) of the "
               "screenshot: window %02X%02X%02X\n",
               differing, first_x, first_y, rx, ry, shot.at(first_x, first_y)[0],
               shot.at(first_x, first_y)[1], shot.at(first_x, first_y)[2]);
  if (diff_path != nullptr && !write_rgb(diff_path, diff)) {
    std::fprintf(stderr, "xwin: cannot write %s\n", diff_path);
  }
  return 1;
}

int close_window(const char* id_text) {
  char* end = nullptr;
  const unsigned long id = std::strtoul(id_text, &end, 0);
  if (end == id_text || *end != '\0') {
    std::fprintf(stderr, "xwin: not a window id: %s\n", id_text);
    return 2;
  }
  ::Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fprintf(stderr, "xwin: cannot open the display\n");
    return 2;
  }
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(x, id, False, NoEventMask, &event);
  XSync(x, False);
  XCloseDisplay(x);
  return sent != 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "close" && argc == 3) return close_window(argv[2]);
  if (command == "compare" && (argc == 5 || argc == 6)) {
    return compare(argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? argv[5] : nullptr);
  }
  std::fprintf(stderr,
               "usage: xwin close WINDOW\n"
               "       xwin compare SHOT.png REF.png SCALE [DIFF.png]\n");
  return 2;
}
