// siteload end to end: what it refuses, load, idempotent reload, removal, failed writes,
// killed loads and two loaders at once, each followed by the database check.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "load_test_util.h"
#include "parser_entry.h"
#include "keyword_index.h"
#include "start_db_scan.h"
#include "startdb.h"
#include "stored_site.h"

namespace {

namespace fs = std::filesystem;
using namespace load_test;
using testsupport::run_limits;

const site_spec kHarbour = {
    "192.0.2.1",
    "www.harbour.example",
    {{"/", "<html><head><title>Harbour</title></head><body>tides harbour quay ferry</body></html>"},
     {"/docs/tables.html", "<html><body>tides tables moon spring neap</body></html>"},
     {"/news.html", "<html><body>ferry timetable winter harbour</body></html>"}}};

// The harbour with one page more, the only one holding "lighthouse".
site_spec harbour_with_lighthouse() {
  // Copies kHarbour and adds one page, so a test can load one version, then the other, and see
  // "lighthouse" enter or leave the start database.
  site_spec v2 = kHarbour;
  v2.pages["/extra.html"] = "<html><body>lighthouse keeper</body></html>";
  return v2;
}

// An update file made by hand: header lines, then records.
struct hand_record {
  // The fields of parser_entry_t not listed here come out zero in the bytes record_bytes writes.
  std::uint16_t flags;
  std::int32_t parent;
  std::string name;
  std::uint16_t perms = 0;
  std::uint32_t size = 0;
};

// Each record is a zeroed parser_entry_t with flags, parent, perms, size and name length set, then
// the name's bytes, then spaces up to the next multiple of 4 of the whole output. So every record
// begins on a 4-byte boundary. If the struct ends at offset 4k, "alpha" ends at 4k+5 and three
// spaces follow.
std::string record_bytes(const std::vector<hand_record> &recs) {
  std::string out;
  for (const hand_record &r : recs) {
    parser_entry_t p;
    // Zeroes every byte, padding included, so unset fields are 0 and the bytes written are the
    // same on every run.
    std::memset(&p, 0, sizeof p);
    p.core.flags = r.flags;
    p.core.parent_idx = r.parent;
    p.core.perms = r.perms;
    p.core.size = r.size;
    p.slen = static_cast<std::uint16_t>(r.name.size());
    // The struct goes out as raw bytes, so the file carries this host's layout and byte order of
    // parser_entry_t.
    out.append(reinterpret_cast<const char *>(&p), sizeof p);
    out += r.name;
    while (out.size() % 4 != 0) out += ' ';
  }
  return out;
}

std::string header_text(const std::string &extra_lines) {
  return "@header_begin\nprimary_hostname www.hand.example\nprimary_ipaddr 192.0.2.77\naccess_command 80\n" +
         extra_lines + "@header_end\n";
}

// One server, port 80 as the root page with two keywords, one page below it.
const std::vector<hand_record> kHandTree = {
    {0x1, -1, "www.hand.example"}, {0x20, 0, "www.hand.example"}, {0x41, 0, "80", 0},
    {0x8, 0, "alpha", 0, 100},     {0x8, 0, "beta", 0, 50},       {0x10, 2, "80"},
    {0x40, 2, "page.html", 1},     {0x8, 0, "gamma", 0, 10}};

// n excerpt records of 640 'x' bytes each: excerpts(2) is 1280 bytes, the count that kHandTree's
// two page entries need.
std::string excerpts(int n) { return std::string(static_cast<std::size_t>(n) * 640, 'x'); }


// Each case writes a hand-made update and excerpt into a fresh home. It expects siteload to exit 1
// with the case's message, store no site file, and leave the update file where it was.
TEST(SiteloadTest, RefusesWhatIsNotAParsedSite) {
  struct Case {
    const char *what;
    std::string header;
    std::vector<hand_record> recs;
    // How many 640-byte records the excerpt file gets.
    int excerpt_records;
    const char *message;
  };
  const std::string ok = "generated_by parser\nupdate_status succeed\n";
  // Returns a copy with x inserted before index at. Inserting at 6 puts a keyword between record 5
  // and the entry at 6, giving 9 records, so no_recs says 9 to get past the count check.
  auto with = [](std::vector<hand_record> r, std::size_t at, hand_record x) {
    r.insert(r.begin() + static_cast<long>(at), x);
    return r;
  };
  // Returns a copy with only the parent of record at replaced.
  auto changed = [](std::vector<hand_record> r, std::size_t at, std::int32_t parent) {
    r[at].parent = parent;
    return r;
  };
  // Apart from "record count", each header's no_recs matches the records written, so only the
  // fault the case names stands out. "excerpt count" writes three excerpt records for two page
  // entries.
  const std::vector<Case> cases = {
      {"raw file", "generated_by retrieve\nno_recs 8\nupdate_status succeed\n", kHandTree, 2, "is not generated_by parser"},
      {"record count", ok + "no_recs 9\n", kHandTree, 2, "no_recs is 9 but the file holds 8 records"},
      {"keyword after listing", ok + "no_recs 9\n", with(kHandTree, 6, {0x8, 0, "delta"}), 2,
       "record 6: keyword record without a page entry"},
      {"entry in the wrong listing", ok + "no_recs 8\n", changed(kHandTree, 6, 0), 2, "record 6: entry has parent 0"},
      {"listing of a keyword", ok + "no_recs 8\n", changed(kHandTree, 5, 3), 2, "record 5: listing start names 3"},
      {"excerpt count", ok + "no_recs 8\n", kHandTree, 3, "not one 640-byte record for each of the 2 page entries"},
      {"no update status", "generated_by parser\nno_recs 8\n", kHandTree, 2, "has no update_status"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_home home;
    const std::string up = home.work() + "/hand.update";
    write_file(up, header_text(c.header) + record_bytes(c.recs));
    write_file(home.work() + "/hand.excerpt", header_text("") + excerpts(c.excerpt_records));
    const run_result r = siteload(home, {up});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The stored name comes from the header's address and port, so its absence shows that nothing
    // was stored.
    EXPECT_FALSE(fs::exists(home.wfiles_dir() + "/192.0.2.77:80")) << r.output;
    EXPECT_TRUE(fs::exists(up));
  }
}

// An update whose status is fail exits 0 yet stores nothing. The same records with status succeed
// then load and pass the check. An update with action_status delete and no records then takes the
// site out.
TEST(SiteloadTest, FailedParseLoadsNothingAndHandTreeLoads) {
  scratch_home home;
  const std::string up = home.work() + "/hand.update";
  write_file(home.work() + "/hand.excerpt", header_text("") + excerpts(2));
  write_file(up, header_text("generated_by parser\nno_recs 8\nupdate_status fail\n") + record_bytes(kHandTree));
  run_result r = siteload(home, {up});
  EXPECT_EQ(r.status, 0) << r.output;
  // The loader names the fail status in its output.
  EXPECT_NE(r.output.find("update_status fail"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(home.wfiles_dir() + "/192.0.2.77:80"));

  write_file(up, header_text("generated_by parser\nno_recs 8\nupdate_status succeed\n") + record_bytes(kHandTree));
  r = siteload(home, {up});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(sites_holding(home, "alpha"), 1);
  EXPECT_EQ(sites_holding(home, "gamma"), 1);
  r = siteload(home, {"--check"});
  EXPECT_EQ(r.status, 0) << r.output;
  // The stored file, record by record: the listing start of the port names the port entry.
  const std::string stored = read_file(home.wfiles_dir() + "/192.0.2.77:80");
  // One full_site_entry_t per update record, so kHandTree's 8 records give 8 stored records.
  ASSERT_EQ(stored.size(), 8 * sizeof(full_site_entry_t));
  full_site_entry_t port_list;
  // Copies record 5 out with memcpy rather than through a cast pointer, which needs no alignment
  // of the string's data.
  std::memcpy(&port_list, stored.data() + 5 * sizeof port_list, sizeof port_list);
  EXPECT_EQ(port_list.flags, 0x10);
  // In the update, record 5 had parent 2, and the stored record carries that same index 2.
  EXPECT_EQ(port_list.core.prnt_entry.strt_2, 2);

  // action_status delete removes the site.
  write_file(up, header_text("generated_by parser\nno_recs 0\nupdate_status succeed\naction_status delete\n"));
  r = siteload(home, {up});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(home.wfiles_dir() + "/192.0.2.77:80"));
  // With the site gone, "alpha" drops from 1 site to 0.
  EXPECT_EQ(sites_holding(home, "alpha"), 0);
}

// The segment of the database's keyword index that holds the postings of host table slot
// `slot` (0: none; -1: no index).
long long keyword_segment_of(const scratch_home &home, int slot) {
  // The reload test compares two results of this, expecting the number to grow when a reload
  // writes its postings.
  keyword_index index;
  if (!index.open(home.wfiles_dir()).ok()) return -1;
  return static_cast<long long>(index.segment_of(slot));
}

// Loads the harbour, then loads the same update again and expects byte-equal stored files and
// start database. It then removes the site and expects every trace gone. Finally it reloads with
// -r and expects the first stored file again.
TEST(SiteloadTest, ReloadIsIdempotentAndRemovalUndoesTheLoad) {
  scratch_home home;
  const parse_result p = parse_site(home, kHarbour, "harbour");
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  ASSERT_FALSE(p.update.empty());
  run_result r = siteload(home, {p.update});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string site = stored_path(home, "192.0.2.1");
  const std::string first = read_file(site);
  const std::string first_ex = read_file(site + ".excerpt");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first_ex.size(), 4 * 640u);  // "/" and "/index.html" are both pages
  EXPECT_EQ(sites_holding(home, "harbour"), 1);
  EXPECT_EQ(sites_holding(home, "neap"), 1);
  // Slot 0 is taken as the harbour's, the only site this fresh home has loaded. A positive segment
  // shows that its postings are present.
  const long long segment = keyword_segment_of(home, 0);
  EXPECT_GT(segment, 0);
  // Snapshot compared after the reload: a second load of the same update must leave the start
  // database byte-equal.
  const std::string db_before = read_file(home.wfiles_dir() + "/start_db/start-db.db");

  r = siteload(home, {p.update});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(site), first);
  EXPECT_EQ(read_file(site + ".excerpt"), first_ex);
  EXPECT_EQ(read_file(home.wfiles_dir() + "/start_db/start-db.db"), db_before);
  EXPECT_GT(keyword_segment_of(home, 0), segment) << "the reload's postings are in a new segment";
  EXPECT_EQ(siteload(home, {"--check"}).status, 0);

  r = siteload(home, {"-d", "192.0.2.1:80"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(site));
  EXPECT_FALSE(fs::exists(site + ".excerpt"));
  EXPECT_EQ(keyword_segment_of(home, 0), 0) << "the removed site's postings are hidden";
  EXPECT_EQ(sites_holding(home, "harbour"), 0);
  // Counts every record the scan visits. With the only site removed, the start database must list
  // nothing.
  int records = 0;
  const outcome scanned =
      scan_start_db(home.wfiles_dir() + "/start_db/start-db", [&](const start_db_record &) { ++records; });
  ASSERT_TRUE(scanned.ok()) << scanned.message();
  EXPECT_EQ(records, 0);
  r = siteload(home, {"--check"});
  EXPECT_EQ(r.status, 0) << r.output;
  // Removing it again is no failure; -r removes the inputs of a load.
  EXPECT_EQ(siteload(home, {"-d", "192.0.2.1:80"}).status, 0);
  // After this load, both inputs are gone and the stored file equals the first load's byte for
  // byte.
  r = siteload(home, {"-r", "-b", p.update});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(p.update));
  EXPECT_FALSE(fs::exists(p.excerpt));
  EXPECT_EQ(read_file(site), first);
  EXPECT_EQ(siteload(home, {"--check"}).status, 0);
}

// Spoils one file at a time and expects --check to exit 1 naming the damage. For files whose sums
// the last commit recorded, a load must also refuse, and the test then restores the shared files.
// Either way, a fresh load and check must then pass, so each case starts from a sound database.
TEST(SiteloadTest, CheckReportsDamage) {
  scratch_home home;
  const parse_result p = parse_site(home, kHarbour, "harbour");
  ASSERT_EQ(siteload(home, {p.update}).status, 0);
  const std::string site = stored_path(home, "192.0.2.1");
  struct Case {
    const char *what;
    std::function<void()> spoil;
    const char *message;
    bool load_refused;  // a file whose sums the last commit recorded was changed
  };
  // The undamaged stored site, which the offset case edits.
  const std::string saved = read_file(site);
  const std::string start_db = home.wfiles_dir() + "/start_db/start-db.db";
  const std::string strings_file = home.wfiles_dir() + "/Stridx.Strings";
  const std::string host_table = home.wfiles_dir() + "/start_db/start-table";
  // The keyword index's segment file (one site loaded once: one segment).
  auto keyword_segment = [&] {
    std::string segment;
    for (const auto &e : fs::directory_iterator(home.wfiles_dir() + "/Keywords"))
      if (e.path().extension() == ".seg") segment = e.path().string();
    return segment;
  };
  const std::vector<Case> cases = {
      {"excerpt file gone", [&] { fs::remove(site + ".excerpt"); }, "192.0.2.1:80: ", false},
      {"orphan excerpt", [&] { write_file(home.wfiles_dir() + "/192.0.2.9:80.excerpt", ""); },
       "192.0.2.9:80.excerpt: stored excerpt file without its stored site file", false},
      {"offset inside a key",
       [&] {
         std::string b = saved;
         full_site_entry_t e;
         std::memcpy(&e, b.data(), sizeof e);
         // Moves record 0's offset one byte on, so it no longer points at the start of a key.
         e.strt_1 += 1;
         std::memcpy(b.data(), &e, sizeof e);
         write_file(site, b);
       },
       "record 0: offset", false},
      {"site withdrawn from a list",
       [&] {
         // Changes only the start database, through the library calls, so the stored file still
         // holds "neap" while the list for it disagrees.
         const long start = key_start(home, "neap");
         ASSERT_GE(start, 0);
         // The in-process calls below read this process's directory settings, so those must point
         // at this home first.
         use_home(home);
         file_info_t db{};
         db.offset = -1;
         ASSERT_EQ(open_start_dbs(&db, nullptr, O_RDWR), A_OK);
         ip_addr_t ip = inet_addr("192.0.2.1");
         int port = 80;
         host_table_index_t index = -1;
         // An empty host name with the address and port 80 looks up the harbour's host table
         // index.
         ASSERT_EQ(host_table_find(&ip, const_cast<char *>(""), &port, &index), A_OK);
         EXPECT_EQ(update_start_dbs(&db, static_cast<int>(start), index, 2), A_OK);
         file_info_t none{};
         close_start_dbs(&db, &none);
       },
       "holds keyword", true},
      {"strings file cut short inside a key",
       [&] {
         const std::string strings = read_file(strings_file);
         // Dropping three bytes cuts the last key off inside.
         write_file(strings_file, strings.substr(0, strings.size() - 3));
       },
       "Stridx.Strings: ", true},
      {"host table of part records", [&] { write_file(host_table, read_file(host_table) + "xyz"); },
       "not whole 264-byte records", true},
      {"a weight in the keyword index",
       [&] {
         const std::string segment = keyword_segment();
         ASSERT_FALSE(segment.empty());
         std::string b = read_file(segment);
         b[15] ^= 0x10;  // the high byte of the first posting's weight
         write_file(segment, b);
       },
       "postings of it that differ from the", false},
      {"a block maximum in the keyword index",
       [&] {
         const std::string segment = keyword_segment();
         ASSERT_FALSE(segment.empty());
         std::string b = read_file(segment);
         std::uint64_t postings = 0;
         // Reads a 64-bit value 16 bytes into the segment's last 64 bytes and multiplies it by 16
         // to find where to write a zero double. A value of 10 would place it at byte 160.
         std::memcpy(&postings, b.data() + b.size() - 64 + 16, sizeof postings);
         const double zero = 0;  // below the weights of the first block's postings
         std::memcpy(b.data() + postings * 16, &zero, sizeof zero);
         write_file(segment, b);
       },
       "the largest weight of block 0", false},
      {"keyword index map cut short",
       [&] {
         const std::string map = home.wfiles_dir() + "/Keywords/map";
         // Keeps only the map's first 40 bytes.
         write_file(map, read_file(map).substr(0, 40));
       },
       "keyword index: ", true},
  };

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Copies taken before each spoil, so a refused case can put the shared files back. The stored
    // site and keyword segment are not restored: the reload below must mend them.
    const std::string saved_start_db = read_file(start_db);
    const std::string saved_strings = read_file(strings_file);
    const std::string saved_table = read_file(host_table);
    const std::string keyword_map = home.wfiles_dir() + "/Keywords/map";
    const std::string saved_map = read_file(keyword_map);
    c.spoil();
    const run_result r = siteload(home, {"--check"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    if (c.load_refused) {
      // A load refuses the damaged database and changes nothing.
      const std::string strings = read_file(strings_file);
      const run_result l = siteload(home, {p.update});
      EXPECT_EQ(l.status, 1) << l.output;
      EXPECT_NE(l.output.find("run siteload --check"), std::string::npos) << l.output;
      EXPECT_EQ(read_file(strings_file), strings);
      write_file(start_db, saved_start_db);
      write_file(strings_file, saved_strings);
      write_file(host_table, saved_table);
      write_file(keyword_map, saved_map);
    }
    // Loading again mends what a load owns.
    fs::remove(home.wfiles_dir() + "/192.0.2.9:80.excerpt");
    ASSERT_EQ(siteload(home, {p.update}).status, 0);
    EXPECT_EQ(siteload(home, {"--check"}).status, 0);
  }
}

// A load stopped by a file size limit must exit 1 and keep both inputs and the old stored file. It
// must leave no name containing .siteload-, and the database must still check. Without the limit,
// the same update loads.
TEST(SiteloadTest, FailedWriteKeepsInputsAndOldState) {
  scratch_home home;
  site_spec big = kHarbour;
  const parse_result p1 = parse_site(home, kHarbour, "harbour");
  ASSERT_EQ(siteload(home, {p1.update}).status, 0);
  const std::string site = stored_path(home, "192.0.2.1");
  const std::string old = read_file(site);
  // A second version with many more pages: its stored file outgrows the limit.
  for (int i = 0; i < 40; ++i) {
    std::string words;
    for (int w = 0; w < 40; ++w) words += " word" + std::to_string(i * 40 + w);
    big.pages["/more/p" + std::to_string(i) + ".html"] = "<html><body>" + words + "</body></html>";
  }
  const parse_result p2 = parse_site(home, big, "harbour2");
  ASSERT_EQ(p2.run.status, 0) << p2.run.output;
  run_limits lim;
  // 4096 bytes above the old stored file's size, too little for the bigger version.
  lim.file_size = static_cast<long>(old.size()) + 4096;
  run_result r = siteload(home, {p2.update}, lim);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("siteload: "), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(p2.update));
  EXPECT_TRUE(fs::exists(p2.excerpt));
  EXPECT_EQ(read_file(site), old);
  // No temporary file of the failed load may remain in the stored directory.
  for (const auto &e : fs::directory_iterator(home.wfiles_dir()))
    EXPECT_EQ(e.path().filename().string().find(".siteload-"), std::string::npos) << e.path();
  r = siteload(home, {"--check"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(sites_holding(home, "neap"), 1);
  // Without the limit the same load goes through.
  r = siteload(home, {p2.update});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(sites_holding(home, "word1599"), 1);
  EXPECT_EQ(siteload(home, {"--check"}).status, 0);
}

// Kills a load of a larger version after 1, 5, 15 and 40 ms, completes it by running it again,
// then goes back to the small version. So each round starts from the same state.
TEST(SiteloadTest, KilledLoadIsCompletedByRunningItAgain) {
  scratch_home home;
  site_spec big = kHarbour;
  // 60 pages of 60 words give k0 to k3599. k100 is page 1's word at w=40 (1*60+40), present only
  // in the big version.
  for (int i = 0; i < 60; ++i) {
    std::string words;
    for (int w = 0; w < 60; ++w) words += " k" + std::to_string(i * 60 + w);
    big.pages["/p" + std::to_string(i) + ".html"] = "<html><body>" + words + "</body></html>";
  }
  const parse_result p1 = parse_site(home, kHarbour, "small");
  const parse_result p2 = parse_site(home, big, "big");
  ASSERT_EQ(siteload(home, {p1.update}).status, 0);
  const std::string site = stored_path(home, "192.0.2.1");
  const std::string small = read_file(site);
  for (long after_us : {1000L, 5000L, 15000L, 40000L}) {
    SCOPED_TRACE(after_us);
    run_limits lim;
    lim.kill_after_us = after_us;
    // The killed run's own result is not checked; only the files it leaves are.
    siteload(home, {p2.update}, lim);
    // Every final name holds a whole old or new file.
    const std::string now = read_file(site);
    // The big version has 60 more pages, so a whole new file is longer than the small one.
    EXPECT_TRUE(now == small || now.size() > small.size());
    ASSERT_EQ(siteload(home, {p2.update}).status, 0);
    EXPECT_EQ(siteload(home, {"--check"}).status, 0);
    // Back to the small version: its stored file must come out byte-equal to before, and "k100"
    // must leave the start database.
    ASSERT_EQ(siteload(home, {p1.update}).status, 0);
    EXPECT_EQ(read_file(site), small);
    EXPECT_EQ(sites_holding(home, "k100"), 0);
  }
}

TEST(SiteloadTest, UnfinishedLoadIsTakenIntoAccount) {
  // A load killed after it listed the site under its new keywords but before its stored file
  // took the final name leaves ADDRESS:PORT.incoming. The next load, of any version, withdraws
  // the site from what that file lists.
  scratch_home home;
  const parse_result p1 = parse_site(home, kHarbour, "v1");
  const parse_result p2 = parse_site(home, harbour_with_lighthouse(), "v2");
  const std::string site = stored_path(home, "192.0.2.1");
  // v2 is loaded and then v1, so "lighthouse" no longer lists the site. v2's stored bytes are kept
  // to play the incoming file.
  ASSERT_EQ(siteload(home, {p2.update}).status, 0);
  const std::string v2_stored = read_file(site);
  ASSERT_EQ(siteload(home, {p1.update}).status, 0);
  EXPECT_EQ(sites_holding(home, "lighthouse"), 0);
  // The state of a load of the earlier design killed before its last renames: v2's file as the
  // incoming one, the site listed again, and no sums (that design kept none).
  write_file(site + ".incoming", v2_stored);
  fs::remove(home.wfiles_dir() + "/siteload.sums");
  {
    use_home(home);
    file_info_t db{};
    db.offset = -1;
    ASSERT_EQ(open_start_dbs(&db, nullptr, O_RDWR), A_OK);
    ip_addr_t ip = inet_addr("192.0.2.1");
    int port = 80;
    host_table_index_t index = -1;
    ASSERT_EQ(host_table_find(&ip, const_cast<char *>(""), &port, &index), A_OK);
    // Lists the site again under "lighthouse", a keyword only the incoming file holds.
    ASSERT_EQ(update_start_dbs(&db, static_cast<int>(key_start(home, "lighthouse")), index, 1), A_OK);
    file_info_t none{};
    close_start_dbs(&db, &none);
  }
  EXPECT_EQ(sites_holding(home, "lighthouse"), 1);
  run_result r = siteload(home, {"--check"});
  // --check reports the leftover incoming file as an unfinished load.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("192.0.2.1:80.incoming: a load of the site did not finish"), std::string::npos) << r.output;

  // Loading v1 withdraws the site from "lighthouse", which only the incoming file listed, and
  // removes that file.
  ASSERT_EQ(siteload(home, {p1.update}).status, 0);
  EXPECT_EQ(sites_holding(home, "lighthouse"), 0);
  EXPECT_FALSE(fs::exists(site + ".incoming"));
  r = siteload(home, {"--check"});
  EXPECT_EQ(r.status, 0) << r.output;

  // Removal takes it into account as well.
  write_file(site + ".incoming", v2_stored);
  // Removal also clears a leftover incoming file, after which the check passes.
  ASSERT_EQ(siteload(home, {"-d", "192.0.2.1:80"}).status, 0);
  EXPECT_FALSE(fs::exists(site + ".incoming"));
  EXPECT_EQ(siteload(home, {"--check"}).status, 0);
}

TEST(SiteloadTest, DamagedStoredSiteIsReplacedAndItsListsFoundByAScan) {
  // A stored site file that can't be read tells nothing of the lists naming the site: the next
  // load finds them by a scan of the start database, and withdraws the site from those whose
  // keyword it no longer holds.
  struct Case {
    const char *what;
    std::function<void(std::string *)> damage;
    const char *fault;
  };
  // Stored records are 24 bytes. Cutting 5 bytes leaves a size that is not a multiple of 24.
  // Writing the two bytes at 5*24 sets the flags of record 5 to a kind the loader does not know.
  const Case kCases[] = {
      {"cut short", [](std::string *f) { f->resize(f->size() - 5); }, "is not a multiple of 24"},
      {"unknown record kind",
       [](std::string *f) {
         (*f)[5 * 24] = 0x7f;  // the flags of record 5
         (*f)[5 * 24 + 1] = 0;
       },
       "record 5: unknown record kind"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    scratch_home home;
    const parse_result p1 = parse_site(home, kHarbour, "v1");
    const parse_result p2 = parse_site(home, harbour_with_lighthouse(), "v2");
    const std::string site = stored_path(home, "192.0.2.1");
    ASSERT_EQ(siteload(home, {p2.update}).status, 0);
    ASSERT_EQ(sites_holding(home, "lighthouse"), 1);
    std::string stored = read_file(site);
    c.damage(&stored);
    write_file(site, stored);
    // Only the output and the results are checked here, not the exit status. The output must name
    // the fault and the full scan, and "lighthouse" must lose the site.
    const run_result r = siteload(home, {p1.update});
    EXPECT_NE(r.output.find(c.fault), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the lists naming the site are found by a full scan"), std::string::npos) << r.output;
    EXPECT_EQ(sites_holding(home, "lighthouse"), 0);
    EXPECT_EQ(siteload(home, {"--check"}).status, 0);
  }
}

TEST(SiteloadTest, TwoLoadersAtOnce) {
  scratch_home home;
  std::vector<parse_result> parsed;
  for (int i = 0; i < 4; ++i) {
    site_spec s = kHarbour;
    s.address = "192.0.2." + std::to_string(20 + i);
    s.server = "www" + std::to_string(i) + ".example";
    s.pages["/own.html"] = "<html><body>own" + std::to_string(i) + " shared</body></html>";
    parsed.push_back(parse_site(home, s, "s" + std::to_string(i)));
    ASSERT_EQ(parsed.back().run.status, 0);
  }
  std::vector<run_result> results(parsed.size());
  std::vector<std::thread> loaders;
  for (std::size_t i = 0; i < parsed.size(); ++i)
    loaders.emplace_back([&, i] { results[i] = siteload(home, {parsed[i].update}); });
  for (std::thread &t : loaders) t.join();
  for (const run_result &r : results) EXPECT_EQ(r.status, 0) << r.output;
  // All four sites must be listed under "shared", so no concurrent load lost another's listing.
  EXPECT_EQ(sites_holding(home, "shared"), 4);
  EXPECT_EQ(sites_holding(home, "own2"), 1);
  const run_result r = siteload(home, {"--check"});
  EXPECT_EQ(r.status, 0) << r.output;
}

// Runs sitedump -t -w on the stored harbour. It compares the pages printed, as URL=record number,
// with stored_pages, and the keywords printed after the tables page with that page's words.
TEST(SiteloadTest, SitedumpPrintsTheStoredSite) {
  scratch_home home;
  const parse_result p = parse_site(home, kHarbour, "harbour");
  ASSERT_EQ(siteload(home, {p.update}).status, 0);
  const run_result r = testsupport::run_tool("sitedump", {"-t", "-w", stored_path(home, "192.0.2.1")}, home.root());
  ASSERT_EQ(r.status, 0) << r.output;
  // Pages with their URL and record number, and the keywords of the tables page.
  std::string pages;
  std::string keywords;
  bool in_tables = false;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    // Only tab-separated rows starting with "stored" with at least 11 fields count: field 1 is the
    // record number, 3 the kind, 4 the name, 10 the URL.
    if (f.size() < 11 || f[0] != "stored") continue;
    if (f[3] == "page" || f[3] == "dir+page") {
      pages += f[10] + "=" + f[1] + " ";
      // Keyword rows after the tables page belong to it until a row of another kind ends the run.
      in_tables = f[4] == "tables.html";
    } else if (f[3] == "keyword" && in_tables) {
      keywords += f[4] + " ";
    } else {
      in_tables = false;
    }
  }
  std::set<std::string> got;
  std::istringstream tokens(pages);
  for (std::string tok; tokens >> tok;) got.insert(tok);
  std::set<std::string> want;
  for (const auto &[path, recno] : stored_pages(home, "192.0.2.1"))
    want.insert("http://www.harbour.example:80" + path + "=" + std::to_string(recno));
  EXPECT_EQ(got, want);
  EXPECT_EQ(want.count("http://www.harbour.example:80/docs/tables.html=" +
                       std::to_string(stored_pages(home, "192.0.2.1").at("/docs/tables.html"))),
            1u);
  // Each word is sought with its trailing space, so it must end a keyword as collected.
  for (const char *kw : {"tides ", "tables ", "moon ", "spring ", "neap "})
    EXPECT_NE(keywords.find(kw), std::string::npos) << keywords;
}

// No arguments, --check with a file, -d with a value that is not ADDRESS:PORT, and -q each exit 2
// with the usage line. --help prints it and exits 0.
TEST(SiteloadTest, UsageAndHelp) {
  scratch_home home;
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{}, {"--check", "x.update"}, {"-d", "nonsense"}, {"-q"}}) {
    const run_result r = siteload(home, args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("usage: siteload"), std::string::npos) << r.output;
  }
  const run_result help = siteload(home, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: siteload"), std::string::npos);
}

}  // namespace
