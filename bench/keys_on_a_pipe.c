/* Times two commands as a script starts a program: executed directly (no
 * shell), their keys written into a pipe that is their standard input,
 * standard output and standard error on /dev/null. The commands take
 * turns, one run of each a round, so that a machine whose load changes
 * weighs on both alike; the medians are printed in seconds, A then B.
 *
 *   keys_on_a_pipe ROUNDS KEYS_FILE COMMAND_A... -- COMMAND_B...
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* One run of `argv` with `keys` on a pipe; its wall time in seconds. */
static double run_once(char** argv, const char* keys, size_t length) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    perror("keys_on_a_pipe: pipe");
    exit(1);
  }
  /* The keys are in the pipe, and its end is near, before the program
   * starts: a script that pipes its keys has usually written them all. */
  if (length > 0 && write(fds[1], keys, length) != (ssize_t)length) {
    perror("keys_on_a_pipe: write");
    exit(1);
  }
  const double start = now_s();
  const pid_t child = fork();
  if (child < 0) {
    perror("keys_on_a_pipe: fork");
    exit(1);
  }
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(fds[0], 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv);
    _exit(127);
  }
  close(fds[0]);
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  const double took = now_s() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "keys_on_a_pipe: %s did not end with status 0\n", argv[0]);
    exit(1);
  }
  return took;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: keys_on_a_pipe ROUNDS KEYS_FILE COMMAND_A... -- COMMAND_B...\n");
    return 2;
  }
  const int rounds = atoi(argv[1]);
  char keys[65536];
  FILE* file = fopen(argv[2], "rb");
  if (file == NULL || rounds < 1) {
    fprintf(stderr, "keys_on_a_pipe: cannot read %s\n", argv[2]);
    return 2;
  }
  const size_t length = fread(keys, 1, sizeof keys, file);
  fclose(file);
  char** a = argv + 3;
  char** b = NULL;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      b = argv + i + 1;
    }
  }
  if (b == NULL || *b == NULL) {
    fprintf(stderr, "keys_on_a_pipe: no second command after --\n");
    return 2;
  }
  double* times_a = malloc(sizeof(double) * (size_t)rounds);
  double* times_b = malloc(sizeof(double) * (size_t)rounds);
  for (int i = 0; i < rounds; ++i) {
    times_a[i] = run_once(a, keys, length);
    times_b[i] = run_once(b, keys, length);
  }
  qsort(times_a, (size_t)rounds, sizeof(double), by_value);
  qsort(times_b, (size_t)rounds, sizeof(double), by_value);
  printf("%.6f %.6f\n", times_a[rounds / 2], times_b[rounds / 2]);
  free(times_a);
  free(times_b);
  return 0;
}
