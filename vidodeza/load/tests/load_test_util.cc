/*
 * Test helpers that drive the real tools in a scratch home: parse_site turns a site spec into
 * update and excerpt files through siteraw and pagesift, siteload and siteload_traced run the
 * loader plainly or under strace, and the others read the database back, either through library
 * calls after use_home points the library at the home, or by dumping a whole generation into one
 * comparable text (reader_state).
 */
#include "load_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "generation_pin.h"
#include "host_db_dir.h"
#include "keyword_index.h"
#include "start_db_scan.h"
#include "start_db_dir.h"
#include "startdb.h"
#include "stored_site.h"
#include "stridx_handle.h"
#include "wfiles_db.h"
#include "zindle.h"
#include "zindstridx.h"

namespace load_test {

namespace fs = std::filesystem;

// `old` maps URLs to record numbers of an earlier parse (as stored_pages returns them); those
// pages are not written but passed as -O url=recno, and only_old writes no page at all.
parse_result parse_site(const scratch_home &home, const site_spec &site, const std::string &name,
                        const std::map<std::string, int> &old, bool only_old) {
  const std::string dir = home.work() + "/pages-" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  bool root = false;
  for (const auto &[url, html] : site.pages) {
    if (old.count(url) || only_old) continue;
    std::string rel = url.substr(1);
    // "/" becomes index.html and "/docs/" becomes docs/index.html, while "/docs/tables.html" stays
    // docs/tables.html.
    if (rel.empty() || rel.back() == '/') rel += "index.html";
    if (url == "/") root = true;
    fs::create_directories(fs::path(dir + "/" + rel).parent_path());
    std::ofstream(dir + "/" + rel, std::ios::binary) << html;
  }
  std::vector<std::string> args = {"-o", home.work() + "/" + name + ".raw", "-s", site.server, "-a", site.address,
                                   "-p", "80", "-t", "20261201080000"};
  if (root) args.push_back("-R");
  for (const auto &[url, recno] : old) {
    args.push_back("-O");
    args.push_back(url + "=" + std::to_string(recno));
  }
  args.push_back(dir);
  parse_result out;
  const run_result raw = testsupport::run_tool("siteraw", args, home.root());
  EXPECT_EQ(raw.status, 0) << raw.output;
  const std::string prefix = home.work() + "/" + name;
  out.run = testsupport::run_tool("pagesift", {"-i", prefix + ".raw", "-o", prefix, "-L", "logs/run.log"}, home.root());
  // pagesift's outputs start with name + "_"; for name "a" the prefix "a_" does not match a2's
  // files. They are renamed to fixed paths, and when none is found `update` stays empty for the
  // caller to check.
  for (const auto &e : fs::directory_iterator(home.work())) {
    const std::string f = e.path().filename().string();
    if (f.rfind(name + "_", 0) != 0) continue;
    const std::string ext = e.path().extension().string();
    if (ext == ".update") {
      fs::rename(e.path(), prefix + ".update");
      out.update = prefix + ".update";
    } else if (ext == ".excerpt") {
      fs::rename(e.path(), prefix + ".excerpt");
      out.excerpt = prefix + ".excerpt";
    }
  }
  return out;
}

run_result siteload(const scratch_home &home, const std::vector<std::string> &args,
                    const testsupport::run_limits &limits) {
  return testsupport::run_tool("siteload", args, home.root(), limits);
}

bool have_strace() { return testsupport::run_program({"strace", "-V"}).status == 0; }

run_result siteload_traced(const scratch_home &home, const std::vector<std::string> &strace_args,
                           const std::vector<std::string> &args) {
  // -f follows the loader's threads and children and -qq drops strace's own messages; the caller's
  // strace options come before the traced program.
  std::vector<std::string> argv = {"strace", "-f", "-qq"};
  argv.insert(argv.end(), strace_args.begin(), strace_args.end());
  argv.push_back(testsupport::built_program("siteload"));
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::run_options o;
  o.cwd = home.root();
  const char *asan = std::getenv("ASAN_OPTIONS");
  // Leak detection is turned off in the traced program, keeping any sanitizer options already set
  // in the environment.
  o.env = {{"ZIND_USER", testsupport::kNoSuchUser},
           {"ASAN_OPTIONS", asan != nullptr && *asan != '\0' ? std::string(asan) + ":detect_leaks=0" : "detect_leaks=0"}};
  return testsupport::run_program(argv, o);
}

std::string stored_path(const scratch_home &home, const std::string &address) {
  // Port 80 because parse_site always passes -p 80.
  return home.wfiles_dir() + "/" + address + ":80";
}

void use_home(const scratch_home &home) {
  // Pins are released before the directories are set, so the reads that follow use the generation
  // current after the latest load.
  release_generation_pins();  // the generation current now
  ASSERT_NE(set_master_db_dir((home.root() + "/db").c_str()), nullptr);
  ASSERT_NE(set_start_db_dir("", const_cast<char *>("vidodeza")), nullptr);
  set_host_db_dir("");
  ASSERT_NE(set_wfiles_db_dir(""), nullptr);
}

long key_start(const scratch_home &home, const std::string &key) {
  // The exact spelling: the loader lists a keyword under the start of that spelling.
  const unique_stridx h(zindNewStrIdx());
  unsigned long start = 0;
  unsigned long nhits = 0;
  // A start is returned only for exactly one case-exact hit; otherwise -1.
  const bool found = zindOpenStrIdx(h.get(), home.wfiles_dir().c_str(), STRIDX_SEARCH) != 0 &&
                     zindSearchExact(h.get(), key.c_str(), STRIDX_CSAS, 1, &nhits, &start) != 0 && nhits == 1;
  return found ? static_cast<long>(start) : -1;
}

// Gives -1 when the key is not in the strings file at all and 0 when the start databases cannot be
// opened, so a missing key and no hits read differently.
int sites_holding(const scratch_home &home, const std::string &key) {
  use_home(home);
  const long start = key_start(home, key);
  if (start < 0) return -1;
  file_info_t db{};
  db.offset = -1;
  if (open_start_dbs(&db, nullptr, 0) != A_OK) return 0;
  int count = 0;
  count_index_start_dbs(&db, static_cast<int>(start), &count);
  file_info_t none{};
  close_start_dbs(&db, &none);
  return count;
}

// Maps each stored page's path to its record number, in the form parse_site takes as `old`.
std::map<std::string, int> stored_pages(const scratch_home &home, const std::string &address) {
  std::map<std::string, int> out;
  stored_site site;
  const outcome site_open = site.open(stored_path(home, address));
  EXPECT_TRUE(site_open.ok()) << site_open.message();
  stridx_names names;
  const outcome names_open = names.open(home.wfiles_dir());
  EXPECT_TRUE(names_open.ok()) << names_open.message();
  for (const stored_page &p : site.pages()) {
    site_url url;
    const outcome found = site.url_of(p.recno, names, &url);
    EXPECT_TRUE(found.ok()) << found.message();
    out[url.path] = static_cast<int>(p.recno);
  }
  return out;
}

// The key of the strings file at `start`.
static std::string key_at(const std::string &strings, std::int32_t start) {
  // Start 0 or past the end gives "?N", so a bad start shows in the dump; a key runs to the next
  // newline, so in "\nmoon\ntides\n" start 1 gives "moon".
  if (start <= 0 || static_cast<std::size_t>(start) >= strings.size()) return "?" + std::to_string(start);
  const std::size_t end = strings.find('\n', static_cast<std::size_t>(start));
  return strings.substr(static_cast<std::size_t>(start), end == std::string::npos ? std::string::npos : end - start);
}

static bool is_site_name(const std::string &n) {
  return !n.empty() && n.find_first_not_of("0123456789.:") == std::string::npos && n.find(':') != std::string::npos;
}

// Everything is gathered into sorted sets and maps before printing, so two databases with the same
// contents give the same text whatever their directory or scan order.
std::string reader_state(const scratch_home &home, const std::vector<std::string> &search_words) {
  std::error_code ec;
  const fs::path gen = fs::canonical(home.wfiles_dir(), ec);
  if (ec) return "no database\n";
  std::ostringstream out;
  std::set<std::string> sites;
  for (const auto &e : fs::directory_iterator(gen))
    if (is_site_name(e.path().filename().string())) sites.insert(e.path().filename().string());
  for (const std::string &s : sites) {
    out << "== " << s << "\n" << testsupport::run_tool("sitedump", {"-t", "-w", (gen / s).string()}, home.root()).output;
    out << "excerpts " << read_file((gen / (s + ".excerpt")).string()).size() << "\n";
  }
  const std::string strings = fs::exists(gen / "Stridx.Strings") ? read_file((gen / "Stridx.Strings").string()) : "";
  const std::string table = fs::exists(gen / "start_db/start-table") ? read_file((gen / "start_db/start-table").string()) : "";
  auto host = [&](int slot) {
    // A slot outside the host table prints as "slot?N"; otherwise the slot's host_table_t is
    // copied out of the table bytes at slot times its size.
    if (slot < 0 || static_cast<std::size_t>(slot + 1) * sizeof(host_table_t) > table.size()) return "slot?" + std::to_string(slot);
    host_table_t h;
    std::memcpy(&h, table.data() + static_cast<std::size_t>(slot) * sizeof h, sizeof h);
    return std::string(h.hostname) + ":" + std::to_string(h.port);
  };
  std::map<std::string, std::string> lists;
  const outcome scanned = scan_start_db((gen / "start_db/start-db").string(), [&](const start_db_record &r) {
    std::string l;
    for (int v : r.sites) l += " " + host(v);
    // Lists are keyed by key text, and lists found for the same key are appended to one line.
    lists[key_at(strings, r.start)] += l + (r.terminated ? "" : " (no terminator)");
  });
  out << "start database" << (scanned.ok() ? "" : " unreadable: " + scanned.message()) << "\n";
  for (const auto &[k, l] : lists) out << k << ":" << l << "\n";
  // The keyword index: the live postings of every keyword and the parents of every entry.
  keyword_index index;
  bool absent = false;
  if (outcome o = index.open(gen.string(), &absent); !o.ok()) {
    out << "keyword index " << (absent ? "absent" : "unreadable: " + o.message()) << "\n";
  } else {
    // A set, so a key present in several segments has its postings gathered once.
    std::set<std::int32_t> starts;  // every key of every segment, once
    std::set<std::string> entries;
    for (const keyword_index::segment &seg : index.segments()) {
      for (std::uint64_t k = 0; k < seg.key_count; ++k) starts.insert(seg.key(k).start);
      for (std::uint64_t e = 0; e < seg.entry_count; ++e) {
        const keyword_entry_t entry = seg.entry(e);
        // An entry is listed only from the segment that segment_of gives for its site; entries of
        // that site in any other segment are skipped.
        if (index.segment_of(entry.site) == seg.number)
          entries.insert(host(entry.site) + "#" + std::to_string(entry.recno) + "<" + std::to_string(entry.parent));
      }
    }
    std::map<std::string, std::set<std::string>> postings;
    for (const std::int32_t start : starts) {
      index.for_each_posting(start, [&](const keyword_posting_t &p) {
        postings[key_at(strings, start)].insert(host(p.site) + "#" + std::to_string(p.recno) + "=" +
                                                std::to_string(p.weight));
      });
    }
    out << "keyword index\n";
    for (const auto &[k, l] : postings) {
      out << k << ":";
      for (const std::string &p : l) out << " " << p;
      out << "\n";
    }
    for (const std::string &e : entries) out << e << "\n";
  }
  for (const std::string &w : search_words) {
    // Each search word runs through sitesearch on the home's database with at most 20 results, so
    // the dump also shows what a reader finds.
    out << "search " << w << "\n"
        << testsupport::run_tool("sitesearch", {"-M", home.root() + "/db", "-n", "20", w}, home.root()).output;
  }
  return out.str();
}

}  // namespace load_test
