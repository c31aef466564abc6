// startdb: look after the start database of a database kind by hand.
//
//   startdb [-M master] [-s startdir] [-H hostdir] [-d database] COMMAND ARGS
//
//   add START ADDRESS HOSTNAME PORT     list the site for keyword START
//   remove START ADDRESS HOSTNAME PORT  take the site off the list of keyword START
//   count START                         number of sites that hold keyword START
//   list START                          the sites of keyword START, in list order
//   hosts                               the start host table with priorities
//   group NAME                          the names domain group NAME expands to
//
// START is a keyword's start (its offset in the string index). Exit status 0 on
// success, 1 on failure, 2 on a usage error; reports go to standard error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbm_handle.h"
#include "host_db_dir.h"
#include "start_db_dir.h"
#include "startdb.h"
#include "tool_main.h"

namespace {

const char kUsage[] =
    "usage: startdb [-M master_dir] [-s start_db_dir] [-H host_db_dir] [-d database] command [args]\n"
    "commands:\n"
    "  add START ADDRESS HOSTNAME PORT     add the site to the list of keyword START\n"
    "  remove START ADDRESS HOSTNAME PORT  remove the site from the list of keyword START\n"
    "  count START                         print the number of sites of keyword START\n"
    "  list START                          print the sites of keyword START\n"
    "  hosts                               print the start host table with priorities\n"
    "  group NAME                          print the names domain group NAME expands to\n"
    "START is a keyword's start in the string index; ADDRESS a dotted quad; PORT 1 to 65535.\n"
    "The database defaults to \"vidodeza\", the directories to those below the master directory.\n";

bool parse_int(const char *text, long lo, long hi, long *out) {
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

std::string dotted(ip_addr_t addr) {
  char buf[INET_ADDRSTRLEN];
  struct in_addr in = ipaddr_to_inet(addr);
  if (inet_ntop(AF_INET, &in, buf, sizeof buf) == nullptr) return "?";
  return buf;
}

// A site given on the command line.
struct site_args {
  ip_addr_t ipaddr = 0;
  std::string hostname;
  int port = 0;
};

outcome parse_site(char **argv, site_args *site) {
  struct in_addr in;
  if (inet_pton(AF_INET, argv[0], &in) != 1) return outcome::bad_input(string_printf("invalid address %s", argv[0]));
  site->ipaddr = inet_to_ipaddr(&in);
  site->hostname = argv[1];
  if (site->hostname.empty() || site->hostname.size() >= sizeof(hostname_t))
    return outcome::bad_input(string_printf("host name must have 1 to %zu characters", sizeof(hostname_t) - 1));
  long port = 0;
  if (!parse_int(argv[2], 1, 65535, &port)) return outcome::bad_input(string_printf("invalid port %s", argv[2]));
  site->port = static_cast<int>(port);
  return outcome::success();
}

// The two database handles of one run, closed (and the host table written back
// when opened for writing) on every way out.
class databases {
 public:
  databases() {
    start_.offset = -1;
    domain_.offset = -1;
  }
  ~databases() {
    if (open_) (void)close();
  }
  databases(const databases &) = delete;
  databases &operator=(const databases &) = delete;

  // Which databases exist; fails when that cannot be told.
  outcome probe() {
    if (exist_start_dbs(&start_, &domain_, &start_exists_, &domain_exists_) != A_OK)
      return outcome::failure("can't stat the start or domain database");
    return outcome::success();
  }
  bool start_exists() const { return start_exists_ != 0; }

  // Opens the start database (mode 0 read-only, else for writing) and the domain
  // database when it exists, and loads the tables.
  // Writing opens (and creates) the domain database too, so that new sites take
  // their place in the domain order.
  outcome open(int mode) {
    open_ = true;
    const bool with_domain = mode != 0 || domain_exists_;
    if (open_start_dbs(&start_, with_domain ? &domain_ : nullptr, mode) != A_OK)
      return outcome::failure(string_printf("can't open the start database %s", start_.filename));
    return with_domain ? outcome::success() : load_domain_order();
  }
  // Without a domain database the domain order file still ranks the hosts; its
  // names are then all plain domain names.
  outcome load_domain_order() {
    if (read_domain_table(&domain_) != A_OK) return outcome::failure("can't read the domain order file");
    host_table_priority();
    return outcome::success();
  }
  outcome close() {
    open_ = false;
    if (close_start_dbs(&start_, &domain_) != A_OK) return outcome::failure("can't write the start host table");
    return outcome::success();
  }
  file_info_t *start() { return &start_; }

 private:
  file_info_t start_{};
  file_info_t domain_{};
  int start_exists_ = 0;
  int domain_exists_ = 0;
  bool open_ = false;
};

void print_site(int index) {
  const host_table_t *e = host_table_entry(index);
  if (e == nullptr) {
    std::printf("%d\t(not in the host table)\n", index);
    return;
  }
  if (e->ipaddr == 0) {
    std::printf("%d\t(free)\n", index);
    return;
  }
  std::printf("%d\t%s\t%s\t%d\t%d\n", index, dotted(e->ipaddr).c_str(), e->hostname, e->port,
              host_table_entry_priority(index));
}

outcome cmd_update(long start, const site_args &site, bool adding) {
  databases dbs;
  if (outcome o = dbs.probe(); !o.ok()) return o;
  if (!adding && !dbs.start_exists())
    return outcome::failure(string_printf("the start database %s does not exist", dbs.start()->filename));
  if (outcome o = dbs.open(O_RDWR); !o.ok()) return o;

  host_table_index_t index = -1;
  if (adding) {
    if (host_table_add(site.ipaddr, site.hostname.c_str(), site.port, &index) != A_OK)
      return outcome::failure(string_printf("can't add %s to the host table", site.hostname.c_str()));
  } else {
    ip_addr_t addr = site.ipaddr;
    std::string name = site.hostname;
    int port = site.port;
    if (host_table_find(&addr, name.data(), &port, &index) != A_OK)
      return outcome::failure(string_printf("%s (%s) port %d is not in the host table", site.hostname.c_str(),
                                            dotted(site.ipaddr).c_str(), site.port));
  }
  if (update_start_dbs(dbs.start(), static_cast<int>(start), index, adding ? 1 : 2) != A_OK)
    return outcome::failure(string_printf("can't update the sites of keyword %ld", start));
  if (outcome o = dbs.close(); !o.ok()) return o;
  std::printf("%s site %d %s keyword %ld\n", adding ? "added" : "removed", index, adding ? "to" : "from", start);
  return outcome::success();
}

outcome cmd_count_or_list(long start, bool listing) {
  databases dbs;
  if (outcome o = dbs.probe(); !o.ok()) return o;
  if (!dbs.start_exists()) {  // no database: no keyword has a site
    if (!listing) std::printf("0\n");
    return outcome::success();
  }
  if (outcome o = dbs.open(0); !o.ok()) return o;
  if (!listing) {
    int n = 0;
    count_index_start_dbs(dbs.start(), static_cast<int>(start), &n);
    std::printf("%d\n", n);
    return outcome::success();
  }
  std::vector<host_table_index_t> list(kIndexListSize);
  int n = 0;
  get_index_start_dbs(dbs.start(), static_cast<int>(start), list.data(), &n);
  for (int i = 0; i < n; ++i) print_site(list[static_cast<std::size_t>(i)]);
  return outcome::success();
}

outcome cmd_hosts() {
  databases dbs;
  if (outcome o = dbs.probe(); !o.ok()) return o;
  if (!dbs.start_exists()) {
    // The host table may exist without the database: read it alone.
    if (read_host_table() != A_OK) return outcome::failure("can't read the start host table");
    if (outcome o = dbs.load_domain_order(); !o.ok()) return o;
  } else if (outcome o = dbs.open(0); !o.ok()) {
    return o;
  }
  for (int i = 0; i < host_table_count(); ++i) print_site(i);
  return outcome::success();
}

outcome cmd_group(const char *name) {
  file_info_t domain{};
  domain.offset = -1;
  int d_exist = 0;
  if (exist_start_dbs(nullptr, &domain, nullptr, &d_exist) != A_OK || !d_exist)
    return outcome::failure(string_printf("the domain database %s does not exist", domain.filename));
  domain.fp_or_dbm.dbm = hostdb::dbm_open_path(domain.filename, O_RDONLY, 0);
  if (domain.fp_or_dbm.dbm == nullptr)
    return outcome::failure(string_printf("can't open the domain database %s", domain.filename));
  struct closer {
    file_info_t *db;
    ~closer() { hostdb::dbm_close_handle(db->fp_or_dbm.dbm); }
  } close_domain{&domain};

  domain_struct group{};
  int length = 0;
  const auto found = hostdb::dbm_fetch_bounded(domain.fp_or_dbm.dbm, name, static_cast<int>(std::strlen(name)) + 1,
                                               &group, static_cast<int>(sizeof group), &length);
  if (found != hostdb::fetch_status::found)
    return outcome::failure(string_printf("%s is not a group of the domain database", name));

  auto names = std::make_unique<domain_t[]>(kDomainListMax);
  int count = 0;
  if (compile_domains(name, names.get(), &domain, &count) != A_OK)
    return outcome::failure(string_printf("group %s refers to itself or can't be expanded", name));
  for (int i = 0; i < count; ++i) std::printf("%s\n", names[static_cast<std::size_t>(i)]);
  return outcome::success();
}

// Runs `command` once the database directories are set.
outcome run_command(const std::string &command, long start, const site_args &site, const char *name) {
  if (command == "add") return cmd_update(start, site, true);
  if (command == "remove") return cmd_update(start, site, false);
  if (command == "count") return cmd_count_or_list(start, false);
  if (command == "list") return cmd_count_or_list(start, true);
  if (command == "hosts") return cmd_hosts();
  return cmd_group(name);
}

// The start and host directories default to those below the master directory.
outcome use_directories(const char *master, const char *start_dir, const char *host_dir, const char *database) {
  if ((start_dir == nullptr || host_dir == nullptr) && set_master_db_dir(master ? master : "") == nullptr)
    return outcome::failure("can't use the master database directory");
  if (set_start_db_dir(start_dir ? start_dir : "", database) == nullptr)
    return outcome::failure("can't use the start database directory");
  if (set_host_db_dir(host_dir ? host_dir : "") == nullptr)
    return outcome::failure("can't use the host database directory");
  return outcome::success();
}

}  // namespace

int main(int argc, char **argv) {
  tool_start(argc, argv, kUsage);
  const char *master = nullptr;
  const char *start_dir = nullptr;
  const char *host_dir = nullptr;
  const char *database = "vidodeza";
  int opt;
  while ((opt = getopt(argc, argv, "M:s:H:d:h")) != -1) {
    switch (opt) {
      case 'M': master = optarg; break;
      case 's': start_dir = optarg; break;
      case 'H': host_dir = optarg; break;
      case 'd': database = optarg; break;
      case 'h': return show_help();
      default: return usage_error();
    }
  }
  argc -= optind;
  argv += optind;
  if (argc < 1) return usage_error();
  const std::string command = argv[0];
  struct arity {
    const char *name;
    int args;
  };
  const arity commands[] = {{"add", 4}, {"remove", 4}, {"count", 1}, {"list", 1}, {"hosts", 0}, {"group", 1}};
  bool known = false;
  for (const arity &a : commands) {
    if (command == a.name) {
      known = true;
      if (argc - 1 != a.args) return usage_error("%s takes %d argument%s", a.name, a.args, a.args == 1 ? "" : "s");
    }
  }
  if (!known) return usage_error("unknown command %s", command.c_str());

  long start = 0;
  site_args site;
  if (command == "add" || command == "remove" || command == "count" || command == "list") {
    if (!parse_int(argv[1], INT32_MIN, INT32_MAX, &start))
      return exit_with(outcome::bad_input(string_printf("invalid keyword start %s", argv[1])));
  }
  if (command == "add" || command == "remove") {
    if (outcome o = parse_site(argv + 2, &site); !o.ok()) return exit_with(o);
  }
  if (outcome o = use_directories(master, start_dir, host_dir, database); !o.ok()) return exit_with(o);
  return exit_with(run_command(command, start, site, argv[1]));
}
