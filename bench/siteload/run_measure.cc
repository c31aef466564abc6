// bench_siteload_run: runs one command and prints its wall time in seconds, its peak resident
// memory in KiB, its exit status and its CPU time (user + system) in seconds, on one line.
// The command's own output is discarded.
//
//   bench_siteload_run PROGRAM ARGS...
#include <cstdio>
#include <cstring>

#include "measured_run.h"

int main(int argc, char **argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: bench_siteload_run PROGRAM ARGS...\n");
    return argc < 2 ? 2 : 0;
  }
  return run_measured(nullptr, argv + 1);
}
