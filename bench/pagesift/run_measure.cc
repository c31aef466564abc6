// bench_pagesift_run: runs one command in a directory and prints its wall time in seconds,
// its peak resident memory in KiB, its exit status and its CPU time (user + system) in
// seconds, on one line. The command's own output is discarded.
//
//   bench_pagesift_run DIR PROGRAM ARGS...
#include <cstdio>

#include "measured_run.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_pagesift_run DIR PROGRAM ARGS...\n");
    return 2;
  }
  return run_measured(argv[1], argv + 2);
}
