// The keyword index of the whole database: after every commit of a long run of loads, reloads
// and removals (with merges along the way), its live postings and entries equal those read
// straight from the sites' stored files; a damaged map or segment is refused or answers
// nothing, never reads outside itself.
#include "keyword_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "keyword_index_update.h"
#include "outcome_assertions.h"
#include "stored_entry.h"
#include "stored_site.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::succeeded;

constexpr int kKeywords = 24;  // keyword starts 1..24

// Value-initialised, so every field not set here is zero; random_site passes a running excerpt
// number as `perms` for each page.
core_site_entry_t core(std::uint16_t flags, std::uint32_t size, std::uint16_t perms = 0) {
  core_site_entry_t c{};
  c.flags = flags;
  c.size = size;
  c.perms = perms;
  return c;
}

// A stored site: server, port, a directory, pages below the port and the directory, each with
// a few keywords (some repeated with other weights).
std::vector<full_site_entry_t> random_site(std::mt19937 &rng) {
  // Record order matters: expected() takes each entry's parent from the last listing record before
  // it, and counts keyword records only after a page entry.
  std::vector<full_site_entry_t> r;
  std::uniform_int_distribution<int> key(1, kKeywords);
  std::uniform_int_distribution<std::uint32_t> size(0, 3000);
  std::uniform_int_distribution<int> count(0, 5);
  std::uint16_t excerpt = 0;
  // Each page gets zero to five keyword records with starts in 1..kKeywords and sizes up to 3000;
  // a start may repeat within one page, which expected() folds into one posting with the largest
  // weight.
  auto page = [&](int name) {
    r.push_back(stored_entry_record(core(SITE_ENTRY_PAGE, 40, excerpt++), 100 + name));
    for (int k = count(rng); k > 0; --k) r.push_back(stored_keyword_record(SITE_ENTRY_KEYWORD, key(rng), size(rng)));
  };
  // Records 0 to 3: the server entry, its listing naming record 0, the port entry, and its listing
  // naming record 2.
  r.push_back(stored_entry_record(core(SITE_ENTRY_DIR, 10), 50));  // 0 server
  r.push_back(stored_listing_record(SITE_ENTRY_SERVER_LIST, 50, 0));
  r.push_back(stored_entry_record(core(SITE_ENTRY_DIR, 20), 51));  // 2 port
  r.push_back(stored_listing_record(SITE_ENTRY_PORT_LIST, 51, 2));
  // Index of the directory entry, so the directory listing pushed after the first pages can name
  // it as parent.
  const std::size_t dir = r.size();
  r.push_back(stored_entry_record(core(SITE_ENTRY_DIR, 30), 52));
  // Pages pushed here come before the directory listing, so they fall under the port listing;
  // those pushed after it fall under the directory.
  for (int p = count(rng); p > 0; --p) page(p);
  r.push_back(stored_listing_record(SITE_ENTRY_DIR_LIST, 52, static_cast<std::int32_t>(dir)));
  // The +1 makes every site hold at least one page below the directory.
  for (int p = count(rng) + 1; p > 0; --p) page(10 + p);
  return r;
}

// The raw records go out as they lie in memory, then an excerpt file of one zero-filled excerpt_t
// per page entry, counting pages the same way expected() recognises them.
void write_site(const std::string &path, const std::vector<full_site_entry_t> &recs) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(recs.data()), static_cast<std::streamsize>(recs.size() * sizeof recs[0]));
  std::size_t pages = 0;
  for (const full_site_entry_t &e : recs) pages += stored_kind_is_entry(e.flags) && (e.flags & SITE_ENTRY_PAGE);
  const std::string excerpts(pages * sizeof(excerpt_t), '\0');
  std::ofstream(path + ".excerpt", std::ios::binary | std::ios::trunc) << excerpts;
}

using posting = std::tuple<int, std::uint32_t, double>;  // site, recno, weight
using entry = std::tuple<int, std::uint32_t, std::int32_t>;  // site, recno, parent

// What the index must hold for the sites `files` (slot -> stored site file), read straight
// from the files.
void expected(const std::map<int, std::string> &files, std::map<std::int32_t, std::vector<posting>> *postings,
              std::vector<entry> *entries) {
  // Each site file is read in order with three pieces of state: the parent named by the last
  // listing, the record number of the current page, and whether keywords still belong to a page.
  // For example, page 7 holding start 3 at weight 0.2 and again at 0.4 gives one posting (slot, 7,
  // 0.4).
  for (const auto &[slot, path] : files) {
    stored_site s;
    ASSERT_TRUE(succeeded(s.open(path)));
    std::map<std::pair<std::int32_t, std::uint32_t>, double> best;
    std::uint32_t page = 0;
    bool in_page = false;
    // Entries read before any listing record get -1 as their parent.
    std::int32_t listing = -1;
    for (std::size_t n = 0; n < s.record_count(); ++n) {
      const full_site_entry_t r = s.record(n);
      if (stored_kind_is_listing(r.flags)) {
        listing = r.core.prnt_entry.strt_2;
        // A listing ends the current page, so keyword records after it belong to no page.
        in_page = false;
      } else if (stored_kind_is_entry(r.flags)) {
        entries->emplace_back(slot, static_cast<std::uint32_t>(n), listing);
        in_page = (r.flags & SITE_ENTRY_PAGE) != 0;
        page = static_cast<std::uint32_t>(n);
      } else if (in_page) {
        auto [it, fresh] = best.try_emplace({r.strt_1, page}, r.core.kwrd.weight);
        if (!fresh) it->second = std::max(it->second, r.core.kwrd.weight);
      }
    }
    // One posting per (start, page) pair, grouped by start; order does not matter because both
    // sides are sorted before comparing.
    for (const auto &[key, weight] : best) (*postings)[key.first].emplace_back(slot, key.second, weight);
  }
}

// Checks postings for every start from 0 to kKeywords + 1, so starts no site holds must answer
// nothing, then the parent of every entry, the block maxima of every segment, and that unused
// slots answer nothing.
void expect_index_holds(const std::string &dir, const std::map<int, std::string> &files) {
  std::map<std::int32_t, std::vector<posting>> want;
  std::vector<entry> want_entries;
  expected(files, &want, &want_entries);
  keyword_index idx;
  ASSERT_TRUE(succeeded(idx.open(dir)));
  // Merges must keep the number of segments within this bound at every commit.
  EXPECT_LE(idx.segments().size(), kMaxKeywordSegments);
  for (std::int32_t start = 0; start <= kKeywords + 1; ++start) {
    std::vector<posting> got;
    idx.for_each_posting(start, [&](const keyword_posting_t &p) { got.emplace_back(p.site, p.recno, p.weight); });
    std::sort(got.begin(), got.end());
    // operator[] yields an empty list for starts no site holds.
    std::vector<posting> w = want[start];
    std::sort(w.begin(), w.end());
    EXPECT_EQ(got, w) << "keyword " << start;
  }
  for (const auto &[site, recno, parent] : want_entries) {
    // -2 differs from every parent expected() gives, so a parent_of that returns true without
    // setting the value fails the check below.
    std::int32_t got = -2;
    EXPECT_TRUE(idx.parent_of(site, recno, &got)) << site << " " << recno;
    EXPECT_EQ(got, parent) << site << " " << recno;
  }
  // Each block's maximum is the largest weight of its postings, dead ones included.
  for (const keyword_index::segment &seg : idx.segments()) {
    // Blocks are the posting count divided by the block size, rounded up: with blocks of B
    // postings, B + 1 postings make two blocks.
    ASSERT_EQ(seg.block_count, (seg.posting_count + kKeywordBlockPostings - 1) / kKeywordBlockPostings);
    for (std::uint64_t j = 0; j < seg.block_count; ++j) {
      double most = 0;
      // The last block stops at posting_count, so it may hold fewer than kKeywordBlockPostings
      // postings.
      for (std::uint64_t i = j * kKeywordBlockPostings; i < std::min(seg.posting_count, (j + 1) * kKeywordBlockPostings); ++i)
        most = std::max(most, seg.posting(i).weight);
      EXPECT_EQ(seg.block_max(j), most) << "segment " << seg.number << " block " << j;
    }
  }
  // Slots that hold no site answer nothing.
  std::int32_t parent = 0;
  // The long run only uses slots 0 to 11 and other tests fewer, so slots up to 39 include many
  // that never held a site.
  for (int slot = 0; slot < 40; ++slot) {
    if (files.count(slot) == 0) {
      EXPECT_FALSE(idx.parent_of(slot, 0, &parent)) << slot;
    }
  }
}

// A fixed seed makes the thirty commits, and the merges among them, the same on every run. Each
// load writes a new file name, so the file of an earlier load of a slot stays on disk.
TEST(KeywordIndex, EveryCommitOfLoadsReloadsAndRemovalsEqualsTheStoredFiles) {
  testsupport::scratch_dir scratch;
  const std::string dir = scratch.path();
  std::mt19937 rng(7);
  std::map<int, std::string> files;  // the sites loaded: slot -> stored site file
  int version = 0;
  bool saw_merge = false;
  for (int commit = 0; commit < 30; ++commit) {
    SCOPED_TRACE("commit " + std::to_string(commit));
    keyword_index_update kw;
    ASSERT_TRUE(succeeded(kw.begin(dir)));
    // Only the first commit begins without an index.
    EXPECT_EQ(kw.had_index(), commit > 0);
    // One to three changes: loads of new or loaded slots, removals; a slot may change twice.
    for (int change = static_cast<int>(rng() % 3); change >= 0; --change) {
      const int slot = static_cast<int>(rng() % 12);
      // One change in four is a removal, which may name a slot never loaded; erasing an absent key
      // from `files` does nothing.
      if (rng() % 4 == 0) {
        kw.remove_site(slot);
        files.erase(slot);
      } else {
        const std::string path = dir + "/site-" + std::to_string(++version);
        write_site(path, random_site(rng));
        ASSERT_TRUE(succeeded(kw.set_site(slot, path)));
        files[slot] = path;
      }
    }
    ASSERT_TRUE(succeeded(kw.finish()));
    // At least one commit of the run must merge segments, so the merge path is checked against the
    // stored files.
    saw_merge = saw_merge || kw.merged();
    expect_index_holds(dir, files);
    // No run file or temporary is left, and only the segments in use stay.
    keyword_index idx;
    ASSERT_TRUE(succeeded(idx.open(dir)));
    std::size_t seg_files = 0;
    // Every segment file on disk must be one the index uses; segments replaced by a merge must be
    // gone.
    for (const auto &e : fs::directory_iterator(dir + "/Keywords"))
      seg_files += e.path().extension() == KEYWORD_SEGMENT_SUFFIX;
    EXPECT_EQ(seg_files, idx.segments().size());
    EXPECT_FALSE(fs::exists(dir + "/Keywords.siteload-runs"));
  }
  EXPECT_TRUE(saw_merge);
}

// The same seed in each case makes the good site identical, and the damaged site is the next one
// drawn.
TEST(KeywordIndex, DamagedStoredSiteIsRefusedAndLeavesNothingOfIt) {
  struct Case {
    const char *what;
    void (*damage)(std::vector<full_site_entry_t> *recs, std::string *tail);
    const char *message;
  };
  const Case cases[] = {
      {"a part record at the end", [](std::vector<full_site_entry_t> *, std::string *tail) { *tail = "xyz"; },
       "is not a multiple of 24"},
      {"an unknown kind in the last record",
       [](std::vector<full_site_entry_t> *r, std::string *) { r->back().flags = 0x7777; }, "unknown record kind"},
      {"a keyword start past the strings file",
       [](std::vector<full_site_entry_t> *r, std::string *) {
         r->push_back(stored_keyword_record(SITE_ENTRY_KEYWORD, 5000, 10));
       },
       "keyword offset 5000 lies outside the strings file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::scratch_dir scratch;
    std::mt19937 rng(11);
    const std::string good = scratch.path() + "/good";
    const std::string bad = scratch.path() + "/bad";
    write_site(good, random_site(rng));
    std::vector<full_site_entry_t> recs = random_site(rng);
    std::string tail;
    c.damage(&recs, &tail);
    write_site(bad, recs);
    // The tail is appended after write_site, so the excerpt file matches the whole records only.
    std::ofstream(bad, std::ios::binary | std::ios::app) << tail;

    keyword_index_update kw;
    ASSERT_TRUE(succeeded(kw.begin(scratch.path())));
    ASSERT_TRUE(succeeded(kw.set_site(1, good, 1000)));
    bool unreadable = false;
    // `unreadable` tells a fault in the site file apart from other failures; the message must name
    // the bad file and the fault.
    const outcome o = kw.set_site(2, bad, 1000, &unreadable);
    ASSERT_FALSE(o.ok());
    EXPECT_TRUE(unreadable);
    EXPECT_NE(o.message().find(bad), std::string::npos) << o.message();
    EXPECT_NE(o.message().find(c.message), std::string::npos) << o.message();
    // A refused site leaves its slot untouched in the update, so the same commit can still finish
    // with the good site.
    EXPECT_FALSE(kw.touched(2));
    // The commit holds the good site alone.
    ASSERT_TRUE(succeeded(kw.finish()));
    expect_index_holds(scratch.path(), {{1, good}});
  }
}

TEST(KeywordIndex, AbsentIndexIsToldApartFromADamagedOne) {
  testsupport::scratch_dir scratch;
  keyword_index idx;
  bool absent = false;
  // With no index in the directory, open fails and reports it as absent.
  EXPECT_FALSE(idx.open(scratch.path(), &absent).ok());
  EXPECT_TRUE(absent);

  keyword_index_update kw;
  ASSERT_TRUE(succeeded(kw.begin(scratch.path())));
  const std::string site = scratch.path() + "/site";
  std::mt19937 rng(3);
  write_site(site, random_site(rng));
  ASSERT_TRUE(succeeded(kw.set_site(2, site)));
  ASSERT_TRUE(succeeded(kw.finish()));
  ASSERT_TRUE(succeeded(idx.open(scratch.path(), &absent)));
  EXPECT_FALSE(absent);

  // A damaged map: refused by readers and by the next commit, which says to run the check.
  const std::string map = scratch.path() + "/" + KEYWORD_MAP_FILE;
  // Dropping one byte makes the map damaged rather than absent: readers and the next plain begin
  // both refuse it.
  fs::resize_file(map, fs::file_size(map) - 1);
  EXPECT_FALSE(idx.open(scratch.path(), &absent).ok());
  EXPECT_FALSE(absent);
  keyword_index_update next;
  const outcome o = next.begin(scratch.path());
  EXPECT_FALSE(o.ok());
  EXPECT_NE(o.message().find("--check"), std::string::npos) << o.message();

  // An index of the earlier format (no block maxima) counts as none: the next commit begins
  // one from nothing and takes the old segment files away.
  std::mt19937 again(4);
  write_site(site, random_site(again));
  keyword_index_update fresh;
  // With the second argument true, begin succeeds over the map the plain begin just refused.
  ASSERT_TRUE(succeeded(fresh.begin(scratch.path(), true)));
  ASSERT_TRUE(succeeded(fresh.set_site(2, site)));
  ASSERT_TRUE(succeeded(fresh.finish()));
  ASSERT_TRUE(succeeded(idx.open(scratch.path())));
  // The file of the last segment now in use, which must be gone once the upgrade commits.
  const std::string old_segment =
      scratch.path() + "/Keywords/" + std::to_string(idx.segment_numbers().back()) + KEYWORD_SEGMENT_SUFFIX;
  {
    // Opened for in and out so the file is not truncated; only its leading magic bytes are
    // overwritten.
    std::fstream f(map, std::ios::binary | std::ios::in | std::ios::out);
    f.write(KEYWORD_MAP_MAGIC_EARLIER, sizeof KEYWORD_MAP_MAGIC_EARLIER);
  }
  bool earlier = false;
  // The earlier format counts as absent and is also reported as earlier, so callers can tell the
  // two apart.
  EXPECT_FALSE(idx.open(scratch.path(), &absent, &earlier).ok());
  EXPECT_TRUE(absent);
  EXPECT_TRUE(earlier);
  keyword_index_update upgrade;
  ASSERT_TRUE(succeeded(upgrade.begin(scratch.path())));
  EXPECT_FALSE(upgrade.had_index());
  ASSERT_TRUE(succeeded(upgrade.set_site(3, site)));
  ASSERT_TRUE(succeeded(upgrade.finish()));
  EXPECT_FALSE(fs::exists(old_segment));
  expect_index_holds(scratch.path(), {{3, site}});
}

// Hand-made files: one segment (number 1) with one key whose postings lie at `first`, `count`.
struct hand_made {
  std::string map;
  std::string segment;
};

// Segment bytes in order: one posting, one block maximum, one key for start 100, one entry of site
// `site`, record 5 with parent -1, then the footer. The map is its header and three numbers.
// `first` and `count` may point past the single posting, and `site` may be out of range, to test
// the reads at query time.
hand_made index_bytes(std::uint64_t first, std::uint32_t count, std::int32_t site) {
  hand_made out;
  const keyword_posting_t p{site, 5, 0.5};
  const double most = 0.5;
  // Start 100 with `count` postings from index `first`; (0, 1) is the one well-formed key.
  const keyword_segment_key_t k{100, count, first};
  const keyword_entry_t e{site, 5, -1, 0};
  keyword_segment_footer_t f{};
  std::memcpy(f.magic, KEYWORD_SEGMENT_MAGIC, sizeof f.magic);
  f.number = 1;
  f.posting_count = 1;
  f.key_count = 1;
  f.entry_count = 1;
  f.block_postings = kKeywordBlockPostings;
  out.segment.append(reinterpret_cast<const char *>(&p), sizeof p);
  out.segment.append(reinterpret_cast<const char *>(&most), sizeof most);
  out.segment.append(reinterpret_cast<const char *>(&k), sizeof k);
  out.segment.append(reinterpret_cast<const char *>(&e), sizeof e);
  out.segment.append(reinterpret_cast<const char *>(&f), sizeof f);
  keyword_map_header_t h{};
  std::memcpy(h.magic, KEYWORD_MAP_MAGIC, sizeof h.magic);
  h.next_segment = 2;
  h.segment_count = 1;
  h.slot_count = 2;
  const std::uint64_t slots[3] = {1, 1, 0};  // the segment, then slots 0 and 1
  out.map.append(reinterpret_cast<const char *>(&h), sizeof h);
  out.map.append(reinterpret_cast<const char *>(slots), sizeof slots);
  return out;
}

TEST(KeywordIndex, MalformedFilesAreRefusedOrAnswerNothing) {
  testsupport::scratch_dir scratch;
  const std::string dir = scratch.path();
  fs::create_directories(dir + "/Keywords");
  auto put = [&](const hand_made &m) {
    std::ofstream(dir + "/Keywords/map", std::ios::binary | std::ios::trunc) << m.map;
    std::ofstream(dir + "/Keywords/1.seg", std::ios::binary | std::ios::trunc) << m.segment;
  };
  auto postings = [&](const keyword_index &idx) {
    int n = 0;
    idx.for_each_posting(100, [&](const keyword_posting_t &) { ++n; });
    return n;
  };
  // The well-formed files open and answer one posting and parent -1, so any change below is what
  // makes a case answer nothing or be refused.
  put(index_bytes(0, 1, 0));
  {
    keyword_index idx;
    ASSERT_TRUE(succeeded(idx.open(dir)));
    EXPECT_EQ(postings(idx), 1);
    std::int32_t parent = 0;
    EXPECT_TRUE(idx.parent_of(0, 5, &parent));
    EXPECT_EQ(parent, -1);
  }
  struct Case {
    const char *what;
    hand_made bytes;
    bool opens;
  };
  hand_made short_map = index_bytes(0, 1, 0);
  short_map.map.resize(40);
  hand_made bad_magic = index_bytes(0, 1, 0);
  bad_magic.segment[bad_magic.segment.size() - 64] = 'X';
  hand_made long_segment = index_bytes(0, 1, 0);
  // Sixteen zero bytes at the front make the segment longer than its counts account for.
  long_segment.segment.insert(0, 16, '\0');
  hand_made wrong_number = index_bytes(0, 1, 0);
  wrong_number.segment[wrong_number.segment.size() - 56] = 7;
  hand_made unordered = index_bytes(0, 1, 0);
  unordered.map[32] = 9;  // segment 9, beyond next_segment
  hand_made other_blocks = index_bytes(0, 1, 0);
  other_blocks.segment[other_blocks.segment.size() - 24] = 32;  // blocks of 32 postings
  hand_made no_maxima = index_bytes(0, 1, 0);
  // Removing the 8 bytes after the posting takes out the block maximum; the case name shows that
  // is what lies there.
  no_maxima.segment.erase(16, 8);
  // Cases that open keep their damage inside a key or an entry, so it must surface at query time
  // as no postings; the rest must be refused by open itself.
  for (const Case &c : {Case{"postings past the end", index_bytes(1, 1, 0), true},
                        Case{"huge count", index_bytes(0, 0xffffffffu, 0), true},
                        Case{"huge first posting", index_bytes(~std::uint64_t{0}, 1, 0), true},
                        Case{"a site beyond the slots", index_bytes(0, 1, 1000), true},
                        Case{"a negative site", index_bytes(0, 1, -5), true},
                        Case{"a map cut short", short_map, false},
                        Case{"a segment without its magic", bad_magic, false},
                        Case{"a segment longer than its counts", long_segment, false},
                        Case{"a segment holding another number", wrong_number, false},
                        Case{"a segment of other blocks", other_blocks, false},
                        Case{"a segment without its block maxima", no_maxima, false},
                        Case{"a segment number out of range", unordered, false}}) {
    SCOPED_TRACE(c.what);
    put(c.bytes);
    keyword_index idx;
    const outcome o = idx.open(dir);
    ASSERT_EQ(o.ok(), c.opens) << o.message();
    if (c.opens) {
      EXPECT_EQ(postings(idx), 0);
      std::int32_t parent = 0;
      // The result is not checked: whatever it answers, the call must stay within the files.
      idx.parent_of(1000, 5, &parent);  // answers or not, within the files
    }
  }
}

TEST(SearchWeight, DamagedWeightsCountNothingAndSumsStayComparable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double stored;
    double counts;
  };
  // Stored weights that are NaN or negative count as nothing; positive infinity and large finite
  // weights keep their value.
  for (const Case &c : {Case{0.25, 0.25}, Case{0, 0}, Case{inf, inf}, Case{nan, 0}, Case{-inf, 0}, Case{-0.5, 0},
                        Case{-1e308, 0}, Case{1e308, 1e308}}) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(search_weight(c.stored), c.counts);
  }
  // Two huge weights of one sign and one of the other would sum to NaN.
  const double sum = search_weight(1e308) + search_weight(1e308) + search_weight(-1e308) + search_weight(-1e308);
  EXPECT_FALSE(std::isnan(sum));
}

}  // namespace
