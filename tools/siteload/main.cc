// siteload: takes a pagesift result into the web-index database of the installation.
//
//   siteload [-M master_db_dir] [-h host_db_dir] [-b] [-r] [-m MB] [-f LIST] UPDATE_FILE...
//   siteload [-M master_db_dir] [-h host_db_dir] [-b] [-r] UPDATE_FILE EXCERPT_FILE
//   siteload [-M master_db_dir] [-h host_db_dir] -d ADDRESS:PORT
//   siteload [-M master_db_dir] [-h host_db_dir] --check
//
// Exit status 0 when done, 1 when a load, removal or check failed or refused its input, 2 for
// a usage error. What was done goes to standard output, failures to standard error.
#include <arpa/inet.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "db_check.h"
#include "host_db_dir.h"
#include "load_lock.h"
#include "site_loader.h"
#include "start_db_dir.h"
#include "tool_main.h"
#include "wfiles_db.h"
#include "zindle.h"

namespace {

const char kUsage[] =
    "usage: siteload [-M master_db_dir] [-h host_db_dir] [-b] [-r] [-m MB] [-f LIST] UPDATE_FILE...\n"
    "       siteload [-M master_db_dir] [-h host_db_dir] [-b] [-r] UPDATE_FILE EXCERPT_FILE\n"
    "       siteload [-M master_db_dir] [-h host_db_dir] -d ADDRESS:PORT\n"
    "       siteload [-M master_db_dir] [-h host_db_dir] --check\n"
    "  loads pagesift results (PREFIX_N.update and PREFIX_N.excerpt) into the web-index\n"
    "  database in one commit, removes a site (-d), or verifies the whole database (--check).\n"
    "  A second file ending in .excerpt is the excerpt file of the first.\n"
    "  -b       build the string index after loading\n"
    "  -r       remove the input files of the loaded update files after the commit\n"
    "  -f LIST  also load the update files named in LIST, one a line (- for standard input)\n"
    "  -m MB    memory for the keyword list changes before they are sorted on files, a quarter of it\n"
    "           the start database's cache while they are applied (default 128)\n"
    "exit status: 0 done, 1 failed or refused, 2 usage error\n";

int print(const load_outcome &out) {
  for (const std::string &n : out.notes) std::printf("%s: %s\n", tool_name(), n.c_str());
  std::fflush(stdout);
  for (const std::string &e : out.errors) tool_message("%s", e.c_str());
  return out.status;
}

bool parse_site(const std::string &text, ip_addr_t *ip, int *port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  struct in_addr in;
  if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &in) != 1) return false;
  const std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *port = std::stoi(digits);
  *ip = inet_to_ipaddr(&in);
  return *port > 0 && *port <= 65535 && *ip != 0;
}

// The master and host database directories; the web-index directory is a loader's own (each
// load, removal and check sets it to the generation it works on).
outcome use_directories(const std::string &master, const std::string &host_dir, bool check) {
  if (set_master_db_dir(master.c_str()) == nullptr)
    return outcome::failure(string_printf("can't use the master database directory %s", get_master_db_dir()));
  // The host database directory only holds the optional domain database.
  if (!check && host_dir.empty()) ::mkdir((std::string(get_master_db_dir()) + "/host_db").c_str(), 0775);
  if (set_host_db_dir(host_dir.c_str()) == nullptr && !host_dir.empty())
    return outcome::failure("can't use the host database directory " + host_dir);
  return outcome::success();
}

// Appends the update files named in `list` (one a line, "-" for standard input) to *files.
outcome read_list(const std::string &list, std::vector<std::string> *files) {
  std::ifstream in;
  if (list != "-") {
    in.open(list);
    if (!in) return outcome::system_failure("can't read the list of update files " + list);
  }
  std::istream &src = list == "-" ? std::cin : in;
  std::string line;
  while (std::getline(src, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) files->push_back(line);
  }
  if (src.bad()) return outcome::system_failure("can't read the list of update files " + list);
  return outcome::success();
}

// Progress of a batch on a terminal: sites taken of the total, records per second.
class progress_line {
 public:
  explicit progress_line(bool on) : on_(on), start_(std::chrono::steady_clock::now()) {}
  void show(const batch_progress &p) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (p.done + p.refused < p.total && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    std::fprintf(stderr, "\r%s: %zu of %zu sites, %zu refused, %.0f records/s ", tool_name(), p.done, p.total,
                 p.refused, static_cast<double>(p.records) / seconds());
    shown_ = true;
  }
  void end() {
    if (shown_) std::fputc('\n', stderr);
    shown_ = false;
  }
  double seconds() const {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return s > 1e-6 ? s : 1e-6;
  }

 private:
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int main(int argc, char **argv) {
  tool_start(argc, argv, kUsage);
  // A write beyond the file size limit fails with EFBIG and ends the run with a message instead
  // of killing it.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string master;
  std::string host_dir;
  std::string remove_target;
  bool check = false;
  load_options opts;
  std::vector<std::string> files;
  std::vector<std::string> lists;
  std::size_t sort_memory = kDefaultSortMemory;
  if (argc < 2) return usage_error();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string *out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (a == "--help") {
      return show_help();
    } else if (a == "--check") {
      check = true;
    } else if (a == "-M") {
      if (!value(&master)) return usage_error();
    } else if (a == "-h") {
      if (!value(&host_dir)) return usage_error();
    } else if (a == "-d") {
      if (!value(&remove_target)) return usage_error();
    } else if (a == "-b") {
      opts.build_index = true;
    } else if (a == "-r") {
      opts.remove_inputs = true;
    } else if (a == "-m") {
      std::string mb;
      if (!value(&mb)) return usage_error();
      char *end = nullptr;
      const double v = std::strtod(mb.c_str(), &end);
      if (mb.empty() || *end != '\0' || !(v > 0) || v > 1024.0 * 1024.0)
        return usage_error("-m %s is not a size in megabytes", mb.c_str());
      sort_memory = static_cast<std::size_t>(v * 1024.0 * 1024.0);
    } else if (a == "-f") {
      std::string list;
      if (!value(&list)) return usage_error();
      lists.push_back(list);
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option %s", a.c_str());
    } else {
      files.push_back(a);
    }
  }
  const bool loading = !files.empty() || !lists.empty();
  const int modes = (check ? 1 : 0) + (remove_target.empty() ? 0 : 1) + (loading ? 1 : 0);
  if (modes != 1 || ((check || !remove_target.empty()) && (opts.build_index || opts.remove_inputs))) {
    return usage_error();
  }
  // UPDATE_FILE EXCERPT_FILE: a second file ending in .excerpt goes with the first.
  static const std::string kExcerpt = ".excerpt";
  const bool pair = lists.empty() && files.size() == 2 && files[1].size() > kExcerpt.size() &&
                    files[1].compare(files[1].size() - kExcerpt.size(), kExcerpt.size(), kExcerpt) == 0;
  for (const std::string &list : lists) {
    if (outcome o = read_list(list, &files); !o.ok()) return exit_with(o);
  }

  if (outcome o = use_directories(master, host_dir, check); !o.ok()) {
    const int status = exit_with(o);
    hint_missing_home({get_master_db_dir(), std::string(get_master_db_dir()) + "/vidodeza_db"});
    return status;
  }

  if (check) {
    load_lock lock;
    if (outcome o = open_current_generation(&lock); !o.ok()) return exit_with(o);
    const std::vector<std::string> problems = check_web_index();
    // The database by its name, and the generation the check read.
    const std::string link = std::string(get_master_db_dir()) + "/vidodeza_db";
    const std::string generation = get_wfiles_db_dir();
    const std::string checked = generation == link ? link : link + " (" + generation + ")";
    for (const std::string &p : problems) std::printf("%s\n", p.c_str());
    if (!problems.empty()) {
      return exit_with(outcome::failure(string_printf("check: %zu problems in %s", problems.size(), checked.c_str())));
    }
    std::printf("%s: check: %s is sound\n", tool_name(), checked.c_str());
    return kExitOk;
  }
  if (!remove_target.empty()) {
    ip_addr_t ip = 0;
    int port = 0;
    if (!parse_site(remove_target, &ip, &port)) return usage_error("%s is not ADDRESS:PORT", remove_target.c_str());
    return print(remove_site(ip, port));
  }
  batch_options batch;
  batch.build_index = opts.build_index;
  batch.remove_inputs = opts.remove_inputs;
  batch.sort_memory = sort_memory;
  if (pair) {
    batch.inputs.push_back({files[0], files[1]});
  } else {
    for (const std::string &f : files) batch.inputs.push_back({f, ""});
  }
  progress_line progress(::isatty(STDERR_FILENO) == 1 && batch.inputs.size() > 1);
  batch.progress = [&](const batch_progress &p) { progress.show(p); };
  // A batch takes and gives back buffers of about the same sizes for every site. Kept in the
  // heap instead of being mapped anew each time, their pages are not faulted in again for each
  // site; the sort memory and the sites' sizes bound what the heap keeps.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const load_outcome out = load_batch(batch);
  progress.end();
  const int status = print(out);
  if (batch.inputs.size() > 1 || !lists.empty()) {
    std::printf("%s: %zu of %zu update files taken, %zu refused, %llu records, %.2f s\n", tool_name(), out.loaded,
                batch.inputs.size(), out.refused, static_cast<unsigned long long>(out.records), progress.seconds());
  }
  return status;
}
