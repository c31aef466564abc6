// siteload: takes a pagesift result into the web-index database of the installation.
//
//   siteload [-M master_db_dir] [-h host_db_dir] [-b] [-r] UPDATE_FILE [EXCERPT_FILE]
//   siteload [-M master_db_dir] [-h host_db_dir] -d ADDRESS:PORT
//   siteload [-M master_db_dir] [-h host_db_dir] --check
//
// Exit status 0 when done, 1 when a load, removal or check failed or refused its input, 2 for
// a usage error. What was done goes to standard output, failures to standard error.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdio>
#include <cstring>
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
    "usage: siteload [-M master_db_dir] [-h host_db_dir] [-b] [-r] UPDATE_FILE [EXCERPT_FILE]\n"
    "       siteload [-M master_db_dir] [-h host_db_dir] -d ADDRESS:PORT\n"
    "       siteload [-M master_db_dir] [-h host_db_dir] --check\n"
    "  loads a pagesift result (PREFIX_N.update and PREFIX_N.excerpt) into the web-index\n"
    "  database, removes a site (-d), or verifies the whole database (--check).\n"
    "  -b  build the string index after loading    -r  remove the input files after loading\n"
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
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option %s", a.c_str());
    } else {
      files.push_back(a);
    }
  }
  const int modes = (check ? 1 : 0) + (remove_target.empty() ? 0 : 1) + (files.empty() ? 0 : 1);
  if (modes != 1 || files.size() > 2 || ((check || !remove_target.empty()) && (opts.build_index || opts.remove_inputs))) {
    return usage_error();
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
  opts.update_path = files[0];
  if (files.size() == 2) opts.excerpt_path = files[1];
  return print(load_site(opts));
}
