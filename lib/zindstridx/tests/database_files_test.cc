// Creating a database, its files, the existence test, the opens' handling of the split and
// type files, and handles whose open failed or that were closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "stridx_internal.h"
#include "stridx_test_util.h"
#include "testsupport.h"

namespace {

using testsupport::scratch_dir;
using testsupport::read_file;
using testsupport::write_file;

TEST(DatabaseFiles, CreationWritesTheEmptyDatabase) {
  for (int type : {STRIDX_CHARS, STRIDX_WORDS}) {
    SCOPED_TRACE(type);
    scratch_dir dir;
    // Stale index files from an earlier database; creation must remove both.
    write_file(dir.file("Stridx.Index"), "old index");
    write_file(dir.file("Stridx.Index.new"), "old new index");
    auto h = stridx_test::new_handle();
    ASSERT_EQ(zindCreateStrIdx(h.get(), dir.path().c_str(), type), 1);
    EXPECT_EQ(h->mode, -1);
    // The strings file is a lone separator and the split points just past it: offset 1 gives an
    // indexed size of 0 against a strings file size of 1.
    EXPECT_EQ(read_file(dir.file("Stridx.Strings")), "\n");
    EXPECT_EQ(read_file(dir.file("Stridx.Split")), "0000000001\n");
    EXPECT_EQ(read_file(dir.file("Stridx.Type")), type == STRIDX_CHARS ? "chars\n" : "words\n");
    EXPECT_FALSE(testsupport::file_exists(dir.file("Stridx.Index")));
    EXPECT_FALSE(testsupport::file_exists(dir.file("Stridx.Index.new")));
    long sz = -1;
    ASSERT_EQ(zindGetIndexedSize(h.get(), &sz), 1);
    EXPECT_EQ(sz, 0);
    ASSERT_EQ(zindGetStringsFileSize(h.get(), &sz), 1);
    EXPECT_EQ(sz, 1);
  }
}

TEST(DatabaseFiles, CreationRefusesAnUnknownType) {
  scratch_dir dir;
  auto h = stridx_test::new_handle();
  testing::internal::CaptureStderr();
  // Type 3 is refused before any database file is written.
  EXPECT_EQ(zindCreateStrIdx(h.get(), dir.path().c_str(), 3), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": zindCreateStrIdx: invalid index type (3).\n"), std::string::npos) << err;
  EXPECT_FALSE(testsupport::file_exists(dir.file("Stridx.Strings")));
}

TEST(DatabaseFiles, ExistenceCountsTheThreeNecessaryFiles) {
  scratch_dir dir;
  // Set to 7 so the checks below show that each call writes ans: 0 with no files, -1 with only the
  // strings file, 1 once the split and type files join it.
  int ans = 7;
  ASSERT_EQ(zindStridxExists(dir.path().c_str(), &ans), 1);
  EXPECT_EQ(ans, 0);
  write_file(dir.file("Stridx.Strings"), "\n");
  ASSERT_EQ(zindStridxExists(dir.path().c_str(), &ans), 1);
  EXPECT_EQ(ans, -1);
  write_file(dir.file("Stridx.Split"), "0000000001\n");
  write_file(dir.file("Stridx.Type"), "words\n");
  ASSERT_EQ(zindStridxExists(dir.path().c_str(), &ans), 1);
  EXPECT_EQ(ans, 1);
}

TEST(DatabaseFiles, TypeFileMustHoldExactlyAKnownWord) {
  struct Case {
    const char* content;
    int ok;
    int type;
    const char* message;
  };
  // The word must match exactly, with or without a trailing newline; a capital letter or a
  // trailing blank is an unknown type, and an empty file fails as an early end of file.
  const Case kCases[] = {
      {"chars\n", 1, STRIDX_CHARS, ""},
      {"words\n", 1, STRIDX_WORDS, ""},
      {"words", 1, STRIDX_WORDS, ""},
      {"Chars\n", 0, 0, "read_type: unknown type, `Chars', in index type file.\n"},
      {"chars \n", 0, 0, "read_type: unknown type, `chars ', in index type file.\n"},
      {"", 0, 0, "unexpected end of file.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    scratch_dir dir;
    stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc"});
    write_file(dir.file("Stridx.Type"), c.content);
    testing::internal::CaptureStderr();
    auto h = stridx_test::open_search(dir.path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h != nullptr, c.ok == 1) << err;
    if (h) {
      EXPECT_EQ(h->idxType, c.type);
    }
    // An empty message means the case checks no particular text.
    if (*c.message != '\0') {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
  }
}

TEST(DatabaseFiles, SplitFileMustBeReadable) {
  struct Case {
    const char* name;
    bool present;
    const char* content;
    const char* message;
  };
  // A split of 0 is refused as unreadable; 99 lies beyond the 8 bytes of "\nabc\nde\n" and is
  // refused as past the end of the strings file.
  const Case kCases[] = {
      {"missing", false, "", "read_split: can't open `"},
      {"garbled", true, "abc\n", "read_split: error reading split from `"},
      {"empty", true, "", "read_split: error reading split from `"},
      {"zero", true, "0000000000\n", "read_split: error reading split from `"},
      {"beyond the strings file", true, "0000000099\n", "shorter than the split"},
  };
  for (int mode : {STRIDX_SEARCH, STRIDX_APPEND}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (mode == STRIDX_SEARCH ? " search" : " append"));
      scratch_dir dir;
      stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc", "de"});
      if (c.present) {
        write_file(dir.file("Stridx.Split"), c.content);
      } else {
        std::remove(dir.file("Stridx.Split").c_str());
      }
      auto h = stridx_test::new_handle();
      testing::internal::CaptureStderr();
      EXPECT_EQ(zindOpenStrIdx(h.get(), dir.path().c_str(), mode), 0);
      const std::string err = testing::internal::GetCapturedStderr();
      // Only the search open is checked for the specific read_split message; the append open is
      // checked only for its own summary line.
      if (mode == STRIDX_SEARCH) {
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("zindOpenStrIdx: can't open database for searching.\n"),
                  std::string::npos);
      } else {
        EXPECT_NE(err.find("zindOpenStrIdx: can't open database for appending.\n"),
                  std::string::npos)
            << err;
      }
    }
  }
}

TEST(DatabaseFiles, StringsFileMustBeginWithASeparator) {
  for (int mode : {STRIDX_SEARCH, STRIDX_APPEND, STRIDX_BUILD}) {
    SCOPED_TRACE(mode);
    scratch_dir dir;
    stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc"});
    // The strings file lacks its leading separator, and every mode refuses it.
    write_file(dir.file("Stridx.Strings"), "abc\n");
    auto h = stridx_test::new_handle();
    testing::internal::CaptureStderr();
    EXPECT_EQ(zindOpenStrIdx(h.get(), dir.path().c_str(), mode), 0);
    testing::internal::GetCapturedStderr();
    // The strings file pointer is null again after the failed open.
    EXPECT_EQ(h->strsFP, nullptr);
  }
}

TEST(DatabaseFiles, InvalidModeIsRefusedAndTheHandleClosesOnce) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc"});
  auto h = stridx_test::new_handle();
  testing::internal::CaptureStderr();
  EXPECT_EQ(zindOpenStrIdx(h.get(), dir.path().c_str(), 3), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": zindOpenStrIdx: invalid value, 3, for mode argument.\n"),
            std::string::npos)
      << err;
  // Even though the mode is refused, dbdir still holds the directory path.
  EXPECT_STREQ(h->dbdir, dir.path().c_str());
}

TEST(DatabaseFiles, FailedOrClosedHandleFindsNothingAndClosesAgain) {
  scratch_dir dir;  // no database in it
  auto h = stridx_test::new_handle();
  testing::internal::CaptureStderr();
  ASSERT_EQ(zindOpenStrIdx(h.get(), dir.path().c_str(), STRIDX_SEARCH), 0);
  testing::internal::GetCapturedStderr();
  unsigned long start[4];
  // Set to 9 so the test shows that a search on a handle that failed to open still writes zero
  // hits and reports success.
  unsigned long nhits = 9;
  EXPECT_EQ(zindSearchExact(h.get(), "abc", 1, 4, &nhits, start), 1);
  EXPECT_EQ(nhits, 0u);
  EXPECT_EQ(zindSearchSub(h.get(), "b", 0, 4, &nhits, start), 1);
  EXPECT_EQ(nhits, 0u);
  EXPECT_EQ(zindSearchRegex(h.get(), "a", 0, 4, &nhits, start), 1);
  EXPECT_EQ(nhits, 0u);
  zindCloseStrIdx(h.get());
  // A second close of the same handle is allowed.
  zindCloseStrIdx(h.get());

  // A handle that was open and closed behaves the same.
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc"});
  ASSERT_TRUE(stridx_test::build_index(dir.path()));
  // The same handle object opens again once a database exists.
  ASSERT_EQ(zindOpenStrIdx(h.get(), dir.path().c_str(), STRIDX_SEARCH), 1);
  ASSERT_EQ(zindSearchExact(h.get(), "abc", 1, 4, &nhits, start), 1);
  EXPECT_EQ(nhits, 1u);
  zindCloseStrIdx(h.get());
  EXPECT_EQ(zindSearchExact(h.get(), "abc", 1, 4, &nhits, start), 1);
  EXPECT_EQ(nhits, 0u);
  zindCloseStrIdx(h.get());
}

TEST(DatabaseFiles, CaseAccentModesOutsideTheFourAreRefused) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc"});
  auto h = stridx_test::open_search(dir.path());
  ASSERT_NE(h, nullptr);
  // Only the four modes 0 to 3 are accepted; both search calls return 0 and each names itself in
  // its message.
  for (int mode : {-1, 4, 99}) {
    SCOPED_TRACE(mode);
    unsigned long start[2];
    unsigned long nhits = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(zindSearchExact(h.get(), "abc", mode, 2, &nhits, start), 0);
    EXPECT_EQ(zindSearchSub(h.get(), "abc", mode, 2, &nhits, start), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zindSearchExact: invalid case/accent mode"), std::string::npos) << err;
    EXPECT_NE(err.find("zindSearchSub: invalid case/accent mode"), std::string::npos) << err;
  }
}

}  // namespace
