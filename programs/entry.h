#pragma once
// One of the lab's programs, registered once by the program's own library:
// its name, whether it reads a pulse sensor, and its whole run from its
// command line. The native main() of each program and the web page, which
// holds all three, start a program through its entry, so that nothing
// about a program is written down twice.

namespace programs {

struct Entry {
  const char* name;   // as on the command line, also the window title
  bool reads_sensor;  // whether it takes --sensor and reads a pulse sensor
  // The run from the command line (argv[0] is the program's name, the
  // rest its options); returns the exit status.
  int (*main)(int argc, char** argv);
};

}  // namespace programs
