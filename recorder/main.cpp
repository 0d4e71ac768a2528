// beatrec: times a subject's heartbeats from the pulse sensor on the
// printer port and saves the interval series as a record file.

#include "recorder/program.h"

int main(int argc, char** argv) { return recorder::kEntry.main(argc, argv); }
