// A reloaded site's names are guessed where its stored site had them, entry for entry and
// keyword for keyword after each entry, and a guess counts only when the strings file holds
// the name there as a whole key.
#include "stored_name_hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stored_entry.h"
#include "testsupport.h"

namespace {

full_site_entry_t entry(std::int32_t start) {
  core_site_entry_t c{};
  c.flags = 0x40;
  return stored_entry_record(c, start);
}
full_site_entry_t keyword(std::int32_t start) { return stored_keyword_record(0x8, start, 5); }

TEST(StoredNameHints, PairsEntriesInOrderAndKeywordsAfterTheirEntry) {
  // Stored: page 10 with keywords 11 12 13, listing start 20, page 30 with keyword 31.
  stored_name_hints h;
  for (const full_site_entry_t &r : {entry(10), keyword(11), keyword(12), keyword(13),
                                     stored_listing_record(0x4, 20, 0), entry(30), keyword(31)})
    h.add_stored(r);
  // New: the first page lost a keyword and the second gained two; the entries still pair, and
  // a fourth entry has no pair.
  const std::vector<std::pair<bool, std::int32_t>> want = {
      {false, 10}, {true, 11}, {true, 12},            // page 10, one keyword fewer
      {false, 20},                                    // the listing start
      {false, 30}, {true, 31}, {true, -1}, {true, -1},  // page 30, two keywords more
      {false, -1}, {true, -1}};                       // an entry the stored site did not have
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(h.next(want[i].first), want[i].second) << i;
  h.clear();
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.next(false), -1);
}

TEST(StoredNameHints, AGuessCountsOnlyForTheWholeKey) {
  testsupport::scratch_dir dir;
  // Keys "abc" at 1, "de" at 5, "abc de" at 8; the last key has no separator after it yet.
  const std::string path = dir.path() + "/strings";
  testsupport::write_file(path, "\nabc\nde\nabc de\nfg");
  strings_file_view v;
  ASSERT_TRUE(v.open(path).ok());
  struct Case {
    std::int32_t start;
    const char *name;
    bool holds;
  };
  for (const Case &c : {Case{1, "abc", true}, Case{5, "de", true}, Case{8, "abc de", true},
                        Case{1, "ab", false},        // a prefix of the key
                        Case{2, "bc", false},        // the end of the key
                        Case{15, "fg", false},       // not ended by a separator
                        Case{0, "", false}, Case{-1, "abc", false}, Case{100, "abc", false}}) {
    EXPECT_EQ(v.holds_key(c.start, c.name), c.holds) << c.start << " " << c.name;
  }
  // A view of no file holds nothing.
  EXPECT_FALSE(strings_file_view().holds_key(1, "abc"));
}

}  // namespace
