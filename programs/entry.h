#pragma once
// One of the lab's programs, registered once by the program's own library:
// its name and its whole run from its command line. The native main() of
// each program and the web page, which holds all three, start a program
// through its entry, so that nothing about a program is written down
// twice. What it takes on its command line, and with that whether it reads
// a pulse sensor (--sensor), is its own table of options, which its run
// parses and its help lists; the registry needs to know no more.

namespace programs {

struct Entry {
  const char* name;  // as on the command line, also the window title
  // The run from the command line (argv[0] is the program's name, the
  // rest its options); returns the exit status.
  int (*main)(int argc, char** argv);
};

}  // namespace programs
