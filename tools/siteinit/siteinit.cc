// siteinit: lays out a home of the suite, or checks one.
//
//   siteinit DIR            makes DIR and what a home holds (see home_layout.h)
//   siteinit --check DIR    makes nothing; reports what is missing or unusable
//
// Making prints one line per directory or file made and per file kept (an existing file is
// never overwritten), then the next step. Exit status: 0 done (a sound home for --check), 1
// failed (a home with problems for --check), 2 usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "home_layout.h"
#include "tool_main.h"

namespace {

const char kUsage[] =
    "usage: siteinit [--check] DIR\n"
    "  lays out a home of the suite in DIR: etc/stoplist, etc/options.cf, logs/, db/ with\n"
    "  tmp/, host_db/, vidodeza_db/ and vidodeza_db/start_db/, and a README; existing files\n"
    "  are kept\n"
    "  --check  make nothing; report what is missing or unusable (exit 1 when anything is)\n";

int check(const std::string &dir) {
  const std::vector<std::string> problems = check_home(dir);
  for (const std::string &p : problems) std::printf("%s\n", p.c_str());
  std::fflush(stdout);
  if (!problems.empty()) {
    return exit_with(outcome::failure(string_printf("check: %zu problems in %s", problems.size(), dir.c_str())));
  }
  std::printf("%s: check: %s is sound\n", tool_name(), dir.c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char **argv) {
  tool_start(argc, argv, kUsage);
  bool check_only = false;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") {
      check_only = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option %s", a.c_str());
    } else if (dir.empty() && !a.empty()) {
      dir = a;
    } else {
      return usage_error();
    }
  }
  if (dir.empty()) return usage_error();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (check_only) return check(dir);

  const char *path = std::getenv("PATH");
  const outcome made = lay_out_home(dir, path != nullptr ? path : "/usr/bin:/bin", [](const std::string &line) {
    std::printf("%s\n", line.c_str());
  });
  std::fflush(stdout);
  if (!made.ok()) return exit_with(made);
  // What the options file could not name, and what pagesift runs by a fixed path.
  const std::vector<std::string> problems = check_home(dir);
  for (const std::string &p : problems) tool_message("warning: %s", p.c_str());
  std::printf("%s: home %s is laid out; next: cd %s && siteindex FILE.warc.gz... (see %s/README)\n", tool_name(),
              dir.c_str(), dir.c_str(), dir.c_str());
  return kExitOk;
}
