// A damaged Stridx.Index is refused by the search and append opens, never handed to the trie
// reader: wrong sizes, truncation, and page headers that name pages outside the file. The
// search's open checks the root page only; a damaged page below it fails the search that
// reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "morvit.h"
#include "stridx_internal.h"
#include "stridx_test_util.h"
#include "testsupport.h"

namespace {

using testsupport::scratch_dir;

void put_word(std::string* bytes, std::size_t at, std::int32_t v) {
  std::memcpy(bytes->data() + at, &v, sizeof v);
}

// Builds a database of 2000 keys in `dir`, whose index spans several pages; its index bytes.
std::string several_page_index(const scratch_dir& dir) {
  std::vector<std::string> keys;
  for (int i = 0; i < 2000; ++i) keys.push_back("w" + std::to_string(i * 7919));
  stridx_test::create_db(dir.path(), STRIDX_CHARS, keys);
  EXPECT_TRUE(stridx_test::build_index(dir.path()));
  return testsupport::read_file(dir.file("Stridx.Index"));
}

// Copies the database of `from` to `to`, with `index` as its index file.
void copy_with_index(const scratch_dir& from, const scratch_dir& to, const std::string& index) {
  for (const char* f : {"Stridx.Strings", "Stridx.Split", "Stridx.Type"}) {
    testsupport::write_file(to.file(f), testsupport::read_file(from.file(f)));
  }
  testsupport::write_file(to.file("Stridx.Index"), index);
}

TEST(BadIndex, DamagedIndexFilesAreRefused) {
  scratch_dir base;
  const std::string good = several_page_index(base);
  const std::size_t page = 8192;
  ASSERT_EQ(good.size() % page, 0u);
  ASSERT_GE(good.size() / page, 2u) << "the fixture must span several pages";

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"half a page", good.substr(0, page / 2)},
      {"a page too many bytes", good + std::string(100, '\x7f')},
  };
  {
    std::string b = good;
    put_word(&b, b.size() - page + 8, 1 << 20);  // root page: absurd t-count number
    cases.push_back({"t-count number", b});
  }
  {
    std::string b = good;
    put_word(&b, b.size() - page + 8, 2);  // root page: child pages beyond the file
    put_word(&b, b.size() - page + 4, 1 << 24);
    cases.push_back({"child page outside", b});
  }
  {
    std::string b = good;
    put_word(&b, b.size() - page, 5);  // root page with siblings before it
    cases.push_back({"root bCount", b});
  }
  for (const Case& c : cases) {
    for (int mode : {STRIDX_SEARCH, STRIDX_APPEND}) {
      SCOPED_TRACE(std::string(c.name) + (mode == STRIDX_SEARCH ? " search" : " append"));
      scratch_dir dir;
      copy_with_index(base, dir, c.bytes);
      auto h = stridx_test::new_handle();
      testing::internal::CaptureStderr();
      EXPECT_EQ(zindOpenStrIdx(h.get(), dir.path().c_str(), mode), 0);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("check_index: "), std::string::npos) << err;
    }
  }
}

TEST(BadIndex, DamagedPageBelowTheRootFailsTheSearchThatReadsIt) {
  scratch_dir base;
  const std::string good = several_page_index(base);
  const std::size_t page = 8192;
  const std::size_t npages = good.size() / page;
  ASSERT_GE(npages, 2u);

  // Every page below the root gets a header the walk must not follow.
  const std::vector<std::pair<const char*, std::function<void(std::string*, std::size_t)>>> damage = {
      {"negative t-count number", [](std::string* b, std::size_t at) { put_word(b, at + 8, -1); }},
      {"child pages outside", [](std::string* b, std::size_t at) {
         put_word(b, at + 8, 3);
         put_word(b, at + 4, 1 << 24);
       }},
      {"decreasing t-counts", [](std::string* b, std::size_t at) {
         put_word(b, at + 8, 3);
         put_word(b, at + 4, 0);
         put_word(b, at + 12, 0);
         put_word(b, at + 16, 9);
         put_word(b, at + 20, 4);
       }},
  };
  for (const auto& [name, spoil] : damage) {
    SCOPED_TRACE(name);
    std::string b = good;
    for (std::size_t p = 0; p + 1 < npages; ++p) spoil(&b, p * page);
    scratch_dir dir;
    copy_with_index(base, dir, b);

    auto h = stridx_test::open_search(dir.path());
    ASSERT_NE(h, nullptr);
    unsigned long start[4];
    unsigned long nhits = 0;
    testing::internal::CaptureStderr();
    const int searched = zindSearchExact(h.get(), "w7919", 1, 4, &nhits, start);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(searched, 0);
    EXPECT_NE(err.find("bad page header"), std::string::npos) << err;

    auto a = stridx_test::new_handle();
    testing::internal::CaptureStderr();
    EXPECT_EQ(zindOpenStrIdx(a.get(), dir.path().c_str(), STRIDX_APPEND), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("check_index: "), std::string::npos);
  }
}

TEST(BadIndex, MissingIndexSearchesOnlyTheUnindexedText) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc", "de"});
  ASSERT_TRUE(stridx_test::build_index(dir.path()));
  stridx_test::append_keys(dir.path(), {"fgh"});
  std::remove(dir.file("Stridx.Index").c_str());
  auto h = stridx_test::open_search(dir.path());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->cf, nullptr);
  unsigned long start[4];
  unsigned long nhits = 0;
  ASSERT_EQ(zindSearchExact(h.get(), "abc", 1, 4, &nhits, start), 1);
  EXPECT_EQ(nhits, 0u);
  ASSERT_EQ(zindSearchExact(h.get(), "FGH", 1, 4, &nhits, start), 1);
  ASSERT_EQ(nhits, 1u);
  EXPECT_EQ(start[0], 8u);
}

TEST(BadIndex, EveryPageOfALargeIndexIsChecked) {
  // 1100-byte pages (not a divisor of the system page size) over more than 5 MB: the check
  // walks the file in several windows, and a bad header in any of them is found.
  morvit_config cf{};
  cf.pagedPageSize = 1100;
  cf.bitsPerSkip = 31;
  const std::size_t psz = 1100;
  const std::size_t npages = 5000;
  const std::string good(psz * npages, '\0');  // headers of pages without children
  scratch_dir dir;
  for (std::size_t bad : {std::size_t{0}, std::size_t{3813}, std::size_t{3814}, npages - 2}) {
    for (const bool damaged : {false, true}) {
      SCOPED_TRACE("page " + std::to_string(bad) + (damaged ? " damaged" : " sound"));
      std::string b = good;
      if (damaged) put_word(&b, bad * psz + 8, -1);  // a negative t-count number
      testsupport::write_file(dir.file("index"), b);
      std::FILE* fp = std::fopen(dir.file("index").c_str(), "r");
      ASSERT_NE(fp, nullptr);
      testing::internal::CaptureStderr();
      EXPECT_EQ(_zindIndexFileSane(fp, &cf), damaged ? 0 : 1);
      const std::string err = testing::internal::GetCapturedStderr();
      std::fclose(fp);
      if (damaged) {
        EXPECT_NE(err.find("page " + std::to_string(bad) + " of the index file is corrupt"),
                  std::string::npos)
            << err;
      }
    }
  }
}

}  // namespace
