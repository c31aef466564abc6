// Building an index: the "words" index points, the build open's temporary files, and an
// installation that fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "morvit.h"
#include "stridx_test_util.h"
#include "testsupport.h"

// The test calls it directly, with a null run and an int in arg that both calls share, so what the
// first piece ends with can still decide a mark in the second.
void index_words(void* run, morvit_mark_fn mark, long tlen, const char* text, void* arg);

namespace {

using testsupport::scratch_dir;

// record_mark receives only a position within the current piece, so the output vector and the
// piece's offset live in globals; g_piece_base turns a piece position into a position in the whole
// text.
std::vector<long>* g_marks = nullptr;
long g_piece_base = 0;

void record_mark(void*, long pos) {
  g_marks->push_back(g_piece_base + pos);
}

TEST(Build, WordsIndexPointsAreKeyStartsAcrossPieces) {
  // Key starts are 1 ("abc") and 5 ("de"); the final separator at 7 starts no key. Cut runs from 0
  // to 8, so one piece is empty at each end; at cut 1 the first piece is only "\n" and the mark at
  // 1 must come from the state carried in prevnl.
  const std::string text = "\nabc\nde\n";
  // Every way of cutting the text into two pieces marks the same positions.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<long> marks;
    g_marks = &marks;
    int prevnl = 0;
    g_piece_base = 0;
    index_words(nullptr, record_mark, static_cast<long>(cut), text.data(), &prevnl);
    g_piece_base = static_cast<long>(cut);
    index_words(nullptr, record_mark, static_cast<long>(text.size() - cut), text.data() + cut,
                &prevnl);
    EXPECT_EQ(marks, (std::vector<long>{1, 5}));
  }
  // Cleared so no later test can reach the vector that went out of scope with the loop.
  g_marks = nullptr;
}

TEST(Build, MissingTemporaryDirectoryFailsTheBuildOpen) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc"});
  auto h = stridx_test::new_handle();
  // Setting a directory that does not exist is accepted here; the failure only shows when the
  // build open tries to create its temporary files.
  ASSERT_EQ(zindSetTempDir(h.get(), (dir.path() + "/no such dir").c_str()), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zindOpenStrIdx(h.get(), dir.path().c_str(), STRIDX_BUILD), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tempOpen: can't create file in `" + dir.path() +
                     "/no such dir': check existence or permissions of directory.\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("open_build: can't open new index files.\n"), std::string::npos);
  EXPECT_STREQ(h->tmpdir, "/tmp");  // the failed open closed the handle
}

TEST(Build, FailedInstallationLeavesIndexAndSplit) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc"});
  ASSERT_TRUE(stridx_test::build_index(dir.path()));
  // The appended key leaves text beyond the split, so the rebuild has a new index and a new split
  // to install.
  stridx_test::append_keys(dir.path(), {"de"});
  const std::string index = testsupport::read_file(dir.file("Stridx.Index"));
  const std::string split = testsupport::read_file(dir.file("Stridx.Split"));

  // Stridx.Index replaced by a non-empty directory: the rename cannot replace it.
  ASSERT_EQ(std::rename(dir.file("Stridx.Index").c_str(), dir.file("saved").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("Stridx.Index").c_str(), 0755), 0);
  testsupport::write_file(dir.file("Stridx.Index/x"), "x");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(stridx_test::build_index(dir.path()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("zindBuildStrIdx: error installing new index file: rename: "),
            std::string::npos)
      << err;
  // Since installing the index failed, the split file is not rewritten and still agrees with the
  // old index bytes kept in "saved".
  EXPECT_EQ(testsupport::read_file(dir.file("Stridx.Split")), split);
  EXPECT_EQ(testsupport::read_file(dir.file("saved")), index);
}

}  // namespace
