// pagesift: parses one retrieved web site into an update file and an excerpt file.
#include <cstdlib>

#include "run_control.h"

int main(int argc, char **argv) { return pagesift_main(argc, argv); }
