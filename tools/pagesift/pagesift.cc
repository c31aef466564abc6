// pagesift: parses one retrieved web site into an update file and an excerpt file.
#include <cstdio>

#include "run_control.h"
#include "tool_main.h"
#include "zindle_dirs.h"

namespace {

const char kUsage[] =
    "usage: pagesift -i RAW_FILE -o PREFIX [-M master_db_dir] [-h host_db_dir] [-t tmp_dir]\n"
    "                [-L log_file | -l] [-v]\n"
    "  parses one raw site file into PREFIX_N.update and PREFIX_N.excerpt\n";

}  // namespace

// The run's exit status is 0 or 1 only: a bad command line fails the run like any other
// failure, with the parser's own report.
int main(int argc, char **argv) {
  tool_start(argc, argv, kUsage);
  // Started bare, pagesift shows its synopsis first and still runs, which then fails for want
  // of an input file.
  if (argc == 1) print_usage(stderr);
  const int status = pagesift_main(argc, argv);
  // The master directory keeps the path asked for when it could not be used.
  if (status != 0) hint_missing_home({get_master_db_dir()});
  return status;
}
