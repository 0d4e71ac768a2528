// beatreport: the indices of many record files as one CSV table.

#include "report/entry.h"

int main(int argc, char** argv) { return report::kEntry.main(argc, argv); }
