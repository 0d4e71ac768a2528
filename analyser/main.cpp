// beatview: shows the result screen of a record made by beatrec.

#include "analyser/program.h"

int main(int argc, char** argv) { return analyser::kEntry.main(argc, argv); }
