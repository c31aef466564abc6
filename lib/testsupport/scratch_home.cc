// The scratch installation and the programs run in it.
#include "scratch_home.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

scratch_home::scratch_home() {
  // mkdir makes the parents as well, so "db/vidodeza_db/start_db" also makes db and
  // db/vidodeza_db.
  for (const char *dir : {"etc", "logs", "work", "db/tmp", "db/host_db", "db/vidodeza_db/start_db"}) {
    dir_.mkdir(dir);
  }
  write_file("etc/stoplist", "the\nand\nof\na\nto\nin\nis\nfor\non\nwith\n");
  write_options("COMPRESS GZIP /usr/bin/gzip\nUNCOMPRESS GZIP /usr/bin/gunzip\n");
}

std::vector<std::string> scratch_home::work_files() const {
  std::vector<std::string> names;
  // directory_iterator returns names in no fixed order, hence the sort; a missing work/ throws.
  for (const auto &entry : fs::directory_iterator(work())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

run_result run_tool(const std::string &name, const std::vector<std::string> &args, const std::string &cwd,
                    const run_limits &limits) {
  std::vector<std::string> argv{built_program(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  run_options options;
  options.cwd = cwd;
  // This value replaces any ZIND_USER in the test's environment, because child_environment drops
  // inherited entries of names given here.
  options.env = {{"ZIND_USER", kNoSuchUser}};
  options.limits = limits;
  return run_program(argv, options);
}

run_result run_pagesift(const scratch_home &home, const std::string &input, const run_limits &limits,
                        const std::vector<std::string> &extra) {
  std::vector<std::string> args{"-i", input, "-o", home.work() + "/site", "-L", home.path("logs/run.log")};
  args.insert(args.end(), extra.begin(), extra.end());
  run_result r = run_tool("pagesift", args, home.root(), limits);
  // The log holds the program's reports; tests look at both.
  if (file_exists(home.path("logs/run.log"))) r.output += read_file(home.path("logs/run.log"));
  return r;
}

std::string only_result(const scratch_home &home, const std::string &suffix) {
  std::string found;
  for (const std::string &name : home.work_files()) {
    // With suffix ".x", the names "a.x" and "b.x" give "", and "a.x" alone gives the full path
    // home/work/a.x.
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      if (!found.empty()) return "";
      found = home.work() + "/" + name;
    }
  }
  return found;
}

}  // namespace testsupport
