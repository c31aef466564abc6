// The web-index database check. Stored sites are recognised by their names, a dotted address
// with an optional ":PORT"; names of the string index, the loader's lock and temporaries, and
// anything else are not examined.
#include "db_check.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "db_commit.h"
#include "keyword_index.h"
#include "keyword_index_update.h"
#include "mapped_file.h"
#include "start_db_scan.h"
#include "start_db_session.h"
#include "stored_entry.h"
#include "stored_site.h"
#include "site_loader.h"
#include "wfiles_db.h"

namespace {

struct site_name {
  std::string file;  // name in the directory
  ip_addr_t ip = 0;
  int port = 0;
};

// "A.B.C.D" or "A.B.C.D:PORT" with PORT > 0.
bool parse_site_name(const std::string &name, site_name *out) {
  // Without a colon, find gives npos and substr takes the whole name, so the whole name must be a
  // dotted address and the port stays 0.
  const auto colon = name.find(':');
  const std::string addr = name.substr(0, colon);
  struct in_addr in;
  if (inet_pton(AF_INET, addr.c_str(), &in) != 1) return false;
  int port = 0;
  if (colon != std::string::npos) {
    const std::string digits = name.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::stoi(digits);
    if (port <= 0) return false;
  }
  // *out is written only when the whole name parses, so a rejected name leaves it as it was.
  out->file = name;
  out->ip = inet_to_ipaddr(&in);
  out->port = port;
  return true;
}

// Gives the key at `start` up to its newline, cut to 60 characters for messages. Offsets of 0 or
// past the end give "?", and a key with no newline after it gives an empty text.
std::string key_text(const mapped_file &strings, std::int32_t start) {
  if (start <= 0 || static_cast<std::size_t>(start) >= strings.size()) return "?";
  const char *b = strings.data() + start;
  const void *nl = std::memchr(b, '\n', strings.size() - static_cast<std::size_t>(start));
  const std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - b) : 0;
  return std::string(b, std::min<std::size_t>(len, 60));
}

// An offset starts a key only when the byte before it is a newline and the byte itself is not. So
// offset 0 never qualifies, and neither does an empty line.
bool starts_key(const mapped_file &strings, std::int32_t start) {
  if (start <= 0 || static_cast<std::size_t>(start) >= strings.size()) return false;
  return strings.data()[start - 1] == '\n' && strings.data()[start] != '\n';
}

// What a site's postings and entries in the keyword index add up to: counts, and sums of a
// hash of each (the order in which they come does not matter).
struct index_tally {
  std::uint64_t postings = 0;
  std::uint64_t posting_hash = 0;
  std::uint64_t entries = 0;
  std::uint64_t entry_hash = 0;
  // Compares all four fields.
  bool operator==(const index_tally &) const = default;
};

// Folds a posting's or entry's three values into one 64-bit hash. The tallies add these hashes, so
// a sum does not depend on the order in which the records are met.
std::uint64_t mix(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t h = a * 0x9e3779b97f4a7c15ULL ^ (b + 0x632be59bd9b4e019ULL) * 0xbf58476d1ce4e5b9ULL;
  h ^= c + (h << 6) + (h >> 2);
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

// The raw bit pattern of the weight, so tallies compare weights exactly rather than after
// rounding.
std::uint64_t weight_bits(double w) {
  std::uint64_t b;
  std::memcpy(&b, &w, sizeof b);
  return b;
}

// What the keyword index must hold for a stored site (in `slot`) that passed validate.
index_tally tally_of(const stored_site &site, int slot) {
  // site_index_records gives what an index update would write for this site at `slot`. Each
  // posting and entry is hashed exactly as check_keyword_index hashes what it reads back (entries
  // with 1 as the third value), so equal contents give equal sums.
  std::vector<site_posting> postings;
  std::vector<keyword_entry_t> entries;
  site_index_records(site, slot, &postings, &entries);
  index_tally t;
  for (const site_posting &p : postings) {
    ++t.postings;
    t.posting_hash += mix(static_cast<std::uint32_t>(p.start), p.recno, weight_bits(p.weight));
  }
  for (const keyword_entry_t &e : entries) {
    ++t.entries;
    t.entry_hash += mix(e.recno, static_cast<std::uint32_t>(e.parent), 1);
  }
  return t;
}

// The keyword index against the stored sites (`want`: slot -> tally of its stored site).
void check_keyword_index(const std::string &dir, const std::map<int, index_tally> &want,
                         const std::function<std::string(int)> &site_of, std::vector<std::string> *problems) {
  keyword_index index;
  bool absent = false;
  // An index that `open` reports as absent is no problem. Any other failure is reported, and
  // either way nothing more of the index is checked.
  if (outcome o = index.open(dir, &absent); !o.ok()) {
    // A database loaded before there was a keyword index (or before its format) is searched
    // without one until the next load writes it.
    if (!absent) problems->push_back("keyword index: " + o.message() + "; sitesearch --index writes it anew");
    return;
  }
  std::map<int, index_tally> got;
  for (const keyword_index::segment &seg : index.segments()) {
    // Keys of a segment must rise strictly by start. `previous` holds the last key's start, and a
    // key out of order is reported without being skipped.
    std::int32_t previous = 0;
    for (std::uint64_t k = 0; k < seg.key_count; ++k) {
      const keyword_segment_key_t key = seg.key(k);
      if (k > 0 && key.start <= previous)
        problems->push_back("keyword index: segment " + std::to_string(seg.number) + ": keys out of order");
      previous = key.start;
      // The count is compared with the room left after first_posting instead of adding the two, so
      // a huge posting_count cannot wrap the sum. The first test keeps that subtraction from going
      // below zero. A key that fails either test has its postings left out of the tallies.
      if (key.first_posting > seg.posting_count || key.posting_count > seg.posting_count - key.first_posting) {
        problems->push_back("keyword index: segment " + std::to_string(seg.number) + ": keyword " +
                            std::to_string(key.start) + " has postings outside the segment");
        continue;
      }
      for (std::uint64_t i = key.first_posting; i < key.first_posting + key.posting_count; ++i) {
        const keyword_posting_t p = seg.posting(i);
        // Only the segment that the index assigns to a site counts toward that site's tally.
        // Postings naming the site in any other segment are passed over.
        if (index.segment_of(p.site) != seg.number) continue;
        index_tally &t = got[p.site];
        ++t.postings;
        t.posting_hash += mix(static_cast<std::uint32_t>(key.start), p.recno, weight_bits(p.weight));
      }
    }
    // A block maximum below a posting's weight would hide the posting from searches.
    for (std::uint64_t j = 0; j < seg.block_count; ++j) {
      double most = 0;
      const std::uint64_t end = std::min(seg.posting_count, (j + 1) * kKeywordBlockPostings);
      for (std::uint64_t i = j * kKeywordBlockPostings; i < end; ++i) most = std::max(most, search_weight(seg.posting(i).weight));
      if (seg.block_max(j) != most) {
        problems->push_back("keyword index: segment " + std::to_string(seg.number) + ": the largest weight of block " +
                            std::to_string(j) + " of its postings is not the one it holds");
        break;
      }
    }
    for (std::uint64_t i = 0; i < seg.entry_count; ++i) {
      const keyword_entry_t e = seg.entry(i);
      if (index.segment_of(e.site) != seg.number) continue;
      index_tally &t = got[e.site];
      ++t.entries;
      t.entry_hash += mix(e.recno, static_cast<std::uint32_t>(e.parent), 1);
    }
  }
  // A slot that the index places in a segment (not 0) but that no validated stored site holds is
  // reported. This includes a site whose stored file failed to open or validate.
  for (std::size_t slot = 0; slot < index.slot_count(); ++slot) {
    const int v = static_cast<int>(slot);
    if (index.segment_of(v) != 0 && want.count(v) == 0)
      problems->push_back("keyword index: names " + site_of(v) + ", which holds no stored site");
  }
  for (const auto &[v, t] : want) {
    // Segment 0 stands for a slot that the index does not hold.
    if (index.segment_of(v) == 0) {
      problems->push_back(site_of(v) + ": not in the keyword index");
      continue;
    }
    // A site the index holds but for which no posting or entry was read counts as zero. It is
    // reported unless its stored file also yields nothing.
    const index_tally g = got.count(v) ? got.at(v) : index_tally{};
    if (g.postings != t.postings || g.posting_hash != t.posting_hash)
      problems->push_back(site_of(v) + ": the keyword index holds " + std::to_string(g.postings) +
                          " postings of it that differ from the " + std::to_string(t.postings) +
                          " of its stored site file");
    if (g.entries != t.entries || g.entry_hash != t.entry_hash)
      problems->push_back(site_of(v) + ": the keyword index holds " + std::to_string(g.entries) +
                          " entries of it that differ from the " + std::to_string(t.entries) +
                          " of its stored site file");
  }
}

}  // namespace

std::vector<std::string> check_web_index() {
  const std::string dir = get_wfiles_db_dir();
  // The files that the last commit summed, as it left them.
  std::vector<std::string> problems = check_generation_sums(dir);
  // The host table's readers take whole records only.
  struct stat table;
  const std::string table_path = dir + "/start_db/start-table";
  // A host table that cannot be stat'ed is not reported here.
  if (::stat(table_path.c_str(), &table) == 0 && table.st_size % sizeof(host_table_t) != 0)
    problems.push_back("start_db/start-table: " + std::to_string(table.st_size) + " bytes, not whole " +
                       std::to_string(sizeof(host_table_t)) + "-byte records");

  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) {
    problems.push_back("can't read the web-index directory " + dir + ": " + std::strerror(errno));
    return problems;
  }
  // The names are collected into a set first so that excerpt files can be matched against their
  // site file by name.
  std::set<std::string> names;
  while (const struct dirent *e = ::readdir(d)) names.insert(e->d_name);
  ::closedir(d);

  std::vector<site_name> sites;
  for (const std::string &n : names) {
    site_name s;
    const std::string suffix = WFILES_EXCERPT_SUFFIX;
    // An excerpt file is never taken for a site itself. It is reported only when its base is a
    // site name whose file is absent.
    if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
      const std::string base = n.substr(0, n.size() - suffix.size());
      if (parse_site_name(base, &s) && names.count(base) == 0)
        problems.push_back(n + ": stored excerpt file without its stored site file");
      continue;
    }
    const std::string incoming = SITELOAD_INCOMING_SUFFIX;
    if (n.size() > incoming.size() && n.compare(n.size() - incoming.size(), incoming.size(), incoming) == 0 &&
        parse_site_name(n.substr(0, n.size() - incoming.size()), &s)) {
      problems.push_back(n + ": a load of the site did not finish; run it again");
      continue;
    }
    // Names that parse as no site (the string index, the lock, temporaries and others) are passed
    // over.
    if (parse_site_name(n, &s)) sites.push_back(s);
  }

  mapped_file strings;
  // An unreadable string index matters only when there are sites whose offsets depend on it.
  if (outcome o = strings.open(dir + "/Stridx.Strings"); !o.ok() && !sites.empty())
    problems.push_back("the string index can't be read: " + o.message());

  start_db_session session;
  bool db_exists = false;
  if (outcome o = session.open(false, &db_exists); !o.ok()) {
    problems.push_back(o.message());
    return problems;
  }
  // The path is kept because the session is closed before the scan.
  const std::string db_path = session.path();

  // What the stored sites say: keyword start -> host table slots of the sites holding it.
  std::map<std::int32_t, std::set<int>> expected;
  std::map<int, std::string> slot_site;
  std::map<int, index_tally> tallies;  // what the keyword index must hold, by slot
  for (const site_name &s : sites) {
    const std::string path = dir + "/" + s.file;
    stored_site site;
    outcome o = site.open(path);
    // validate runs only if `open` succeeded. A site failing either is reported and left out
    // entirely: none of its keywords are expected and it has no tally.
    if (o.ok()) o = site.validate(static_cast<long>(strings.size()));
    if (!o.ok()) {
      problems.push_back(s.file + ": " + o.message());
      continue;
    }
    std::vector<std::int32_t> kws;
    for (std::size_t n = 0; n < site.record_count(); ++n) {
      const full_site_entry_t r = site.record(n);
      // A listing record with offset 0 is not checked against the strings file; an empty name is
      // allowed for listing starts.
      if (r.strt_1 == 0 && stored_kind_is_listing(r.flags)) continue;
      // A bad offset is reported, but the record's keyword is still expected in the start
      // database.
      if (!starts_key(strings, r.strt_1))
        problems.push_back(s.file + ": record " + std::to_string(n) + ": offset " + std::to_string(r.strt_1) +
                           " does not start a key of the strings file");
      if (stored_kind_is_keyword(r.flags)) kws.push_back(r.strt_1);
    }
    ip_addr_t ip = s.ip;
    int port = s.port;
    host_table_index_t index = -1;
    // A site without a host table slot is reported and dropped, so nothing about it is expected
    // from either database.
    if (host_table_find(&ip, const_cast<char *>(""), &port, &index) != A_OK) {
      problems.push_back(s.file + ": the site has no slot in the start host table");
      continue;
    }
    slot_site[index] = s.file;
    tallies[index] = tally_of(site, index);
    for (std::int32_t k : kws) expected[k].insert(index);
  }

  const int slots = host_table_count();
  // A slot is in use when it lies inside the host table and its entry has a nonzero address.
  auto used_slot = [&](int v) { return v >= 0 && v < slots && host_table_entry(v)->ipaddr != 0; };
  // Messages name a site by its file when the slot holds a validated stored site, and otherwise as
  // "slot N".
  auto site_of = [&](int v) {
    const auto it = slot_site.find(v);
    return it != slot_site.end() ? it->second : "slot " + std::to_string(v);
  };
  session.close();
  const outcome scanned = scan_start_db(
      db_path,
      [&](const start_db_record &r) {
        // A malformed key ends the check of that record, since its start cannot be trusted for any
        // further message.
        if (r.bad_key) {
          problems.push_back("start database: a key that is not 4 bytes long");
          return;
        }
        const std::string kw = "keyword " + std::to_string(r.start) + " \"" + key_text(strings, r.start) + "\"";
        if (!r.terminated) problems.push_back("start database: the list of " + kw + " has no terminator");
        if (r.extra != 0) problems.push_back("start database: the list of " + kw + " has bytes after its terminator");
        if (r.sites.empty()) problems.push_back("start database: the list of " + kw + " is empty");
        std::set<int> seen;
        for (std::size_t i = 0; i < r.sites.size(); ++i) {
          const int v = r.sites[i];
          if (!used_slot(v)) problems.push_back("start database: the list of " + kw + " names unused slot " + std::to_string(v));
          if (!seen.insert(v).second)
            problems.push_back("start database: the list of " + kw + " names " + site_of(v) + " twice");
          // Each neighbouring pair must satisfy host_table_cmp(previous, current) <= 0. For a list
          // [a, b] with cmp(a, b) > 0, the fault is reported at b.
          if (i > 0 && host_table_cmp(r.sites[i - 1], v) > 0)
            problems.push_back("start database: the list of " + kw + " is out of priority order at " + site_of(v));
        }
        std::set<int> want;
        // The expected sites for this keyword are moved out and the entry erased. If a keyword
        // came up a second time, it would then be compared with an empty set.
        if (auto it = expected.find(r.start); it != expected.end()) {
          want = std::move(it->second);
          expected.erase(it);
        }
        // Unused slots were already reported above, so only used ones are checked for not holding
        // the keyword.
        for (int v : seen)
          if (used_slot(v) && want.count(v) == 0)
            problems.push_back("start database: the list of " + kw + " names " + site_of(v) + ", which does not hold it");
        for (int v : want)
          if (seen.count(v) == 0)
            problems.push_back(site_of(v) + ": holds " + kw + " but is not in its list");
      });
  if (!scanned.ok()) problems.push_back(scanned.message());
  check_keyword_index(dir, tallies, site_of, &problems);
  // Keywords that no list of the start database covered are reported once for each site that holds
  // them.
  for (const auto &[start, want] : expected)
    for (int v : want)
      problems.push_back(site_of(v) + ": holds keyword " + std::to_string(start) + " \"" + key_text(strings, start) +
                         "\" but is not in its list");
  return problems;
}
