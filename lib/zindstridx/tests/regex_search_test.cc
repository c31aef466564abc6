// The regular-expression search over a strings file: key starts, continuation through
// the returned offset, buffer boundaries, and the reported failures.
#include "regex_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "regex_engine.h"

namespace {

using testing::HasSubstr;

// A strings file (leading newline, each key followed by one) open for reading.
class StringsFile {
 public:
  // Writes the bytes to a fresh mkstemp file, closes its descriptor and reopens the path read-only
  // with fopen; path_ lets the destructor unlink the file.
  explicit StringsFile(const std::string& bytes) {
    char path[] = "/tmp/regex_search_XXXXXX";
    int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    path_ = path;
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
    fp_ = std::fopen(path_.c_str(), "r");
    EXPECT_NE(nullptr, fp_);
  }
  // A leading newline and one after each key put every key one past a newline: kSmall gives starts
  // 1, 5, 8, 12 and size 16.
  static StringsFile of_keys(const std::vector<std::string>& keys) {
    std::string bytes = "\n";
    for (const std::string& k : keys) bytes += k + "\n";
    return StringsFile(bytes);
  }
  // Clears the source's stream so only one destructor closes it.
  StringsFile(StringsFile&& o) noexcept : path_(std::move(o.path_)), fp_(o.fp_) { o.fp_ = nullptr; }
  ~StringsFile() {
    if (fp_ != nullptr) std::fclose(fp_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  std::FILE* fp() const { return fp_; }

 private:
  std::string path_;
  std::FILE* fp_ = nullptr;
};

// One batch: the starts found, as a vector.
std::vector<unsigned long> batch(const StringsFile& f, const char* pattern,
                                 unsigned long maxhits, std::size_t* rstate, int* rc = nullptr) {
  // Slots preset to 999999 and a count preset to 12345 make an unstored hit or an unset count fail
  // the comparison instead of reading as zero.
  std::vector<unsigned long> start(maxhits + 1, 999999);
  unsigned long n = 12345;
  // rstate carries in the byte offset where the scan starts, and carries out where the next batch
  // should start.
  int r = _zindRegexSearchText(f.fp(), pattern, maxhits, &n, start.data(), rstate);
  if (rc != nullptr) *rc = r;
  start.resize(n);
  return start;
}

using V = std::vector<unsigned long>;

// Offsets: abc 1, ab 5, cab 8, abd 12; file size 16.
const std::vector<std::string> kSmall = {"abc", "ab", "cab", "abd"};

TEST(RegexSearch, AnchorsSelectKeys) {
  StringsFile f = StringsFile::of_keys(kSmall);
  struct Case {
    const char* pattern;
    V want;
  };
  const Case kCases[] = {
      {"^ab", {1, 5, 12}}, {"c$", {1}}, {"ab", {1, 5, 8, 12}}, {"^ab$", {5}}, {"z", {}},
      {"^.*$", {0, 1, 5, 8, 12}},  // the empty text before the leading newline comes first
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    std::size_t r = 0;
    EXPECT_EQ(c.want, batch(f, c.pattern, 100, &r));
    EXPECT_EQ(16u, r);
  }
}

TEST(RegexSearch, MaxhitsOneContinuesKeyByKey) {
  StringsFile f = StringsFile::of_keys(kSmall);
  std::size_t r = 0;
  EXPECT_EQ(V{1}, batch(f, "^ab", 1, &r));
  // The continuation lands on the key after the last hit, not on the next match: after the hit at
  // 5 it is 8, where cab starts.
  EXPECT_EQ(5u, r);
  EXPECT_EQ(V{5}, batch(f, "^ab", 1, &r));
  EXPECT_EQ(8u, r);
  EXPECT_EQ(V{12}, batch(f, "^ab", 1, &r));
  EXPECT_EQ(16u, r);
  // Once the continuation is at the file size, a batch finds nothing and leaves it at 16.
  EXPECT_EQ(V{}, batch(f, "^ab", 1, &r));
  EXPECT_EQ(16u, r);
}

TEST(RegexSearch, EmptyPatternAndZeroMaxhitsFindNothing) {
  StringsFile f = StringsFile::of_keys(kSmall);
  std::size_t r = 0;
  int rc = 0;
  // An empty pattern and a zero maxhits both return 1 with no hits and leave the continuation at
  // 0.
  EXPECT_EQ(V{}, batch(f, "", 10, &r, &rc));
  EXPECT_EQ(1, rc);
  EXPECT_EQ(V{}, batch(f, "ab", 0, &r, &rc));
  EXPECT_EQ(1, rc);
  EXPECT_EQ(0u, r);
}

TEST(RegexSearch, BatchesAcrossBufferFillsEqualOneScan) {
  // About 400 KB of keys, so that keys straddle the 64 KiB fills.
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  std::string bytes = "\n";
  V want;
  for (int i = 0; i < 30000; ++i) {
    std::string k;
    int len = 1 + static_cast<int>(rng() % 25);
    for (int j = 0; j < len; ++j) k += static_cast<char>('a' + rng() % 6);
    // A key's start is the size of the text before it; it is expected exactly when it contains ab
    // and ends in c, as ab.*c$ asks of one line.
    if (k.find("ab") != std::string::npos && k.back() == 'c') want.push_back(bytes.size());
    bytes += k + "\n";
    keys.push_back(k);
  }
  StringsFile f(bytes);
  std::size_t r = 0;
  EXPECT_EQ(want, batch(f, "ab.*c$", want.size() + 10, &r));
  EXPECT_EQ(bytes.size(), r);

  for (unsigned long size : {1ul, 7ul, 500ul}) {
    SCOPED_TRACE(size);
    V got;
    r = 0;
    for (;;) {
      // Chained through r until a batch comes back empty, batches of 1, 7 and 500 must concatenate
      // to the single scan's list in the same order.
      V part = batch(f, "ab.*c$", size, &r);
      if (part.empty()) break;
      EXPECT_LE(part.size(), size);
      got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(want, got);
  }
}

TEST(RegexSearch, InvalidPatternIsReportedAsNoMatches) {
  StringsFile f = StringsFile::of_keys(kSmall);
  struct Case {
    const char* pattern;
    const char* message;
  };
  const Case kCases[] = {
      {"\\(ab", ": regerr: \\( \\) imbalance in `\\(ab'.\n"},
      {"a\\{300\\}", ": regerr: range endpoint too large in `a\\{300\\}'.\n"},
      {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(a", ": regerr: too many \\( in `"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    std::size_t r = 0;
    int rc = 0;
    testing::internal::CaptureStderr();
    // A malformed pattern still returns 1 with no hits; the only sign is the regerr line on
    // standard error quoting the pattern.
    V got = batch(f, c.pattern, 10, &r, &rc);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, rc);
    EXPECT_EQ(V{}, got);
    EXPECT_THAT(err, HasSubstr(c.message));
  }
}

TEST(RegexSearch, KeyLongerThanBufferEndsTheSearch) {
  // ab at 1, then 70000 x's from offset 4, more than one 65536-byte fill, so no separator follows
  // within a fill and the second ab is never reached.
  std::string bytes = "\nab\n" + std::string(70000, 'x') + "\nab\n";
  StringsFile f(bytes);
  std::size_t r = 0;
  testing::internal::CaptureStderr();
  V got = batch(f, "ab", 10, &r);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(V{1}, got);
  EXPECT_THAT(err, HasSubstr(": fillBuf: no key separator in buffer!\n"));
  // The continuation stands at the long key, so a later batch finds nothing beyond it.
  EXPECT_EQ(4u, r);
}

TEST(RegexSearch, ContinuationAtOrBeyondEndFindsNothing) {
  StringsFile f = StringsFile::of_keys(kSmall);
  std::size_t r = 16;
  EXPECT_EQ(V{}, batch(f, "ab", 10, &r));
  // Beyond the file size the search finds nothing and leaves the continuation unchanged.
  r = 1000;
  EXPECT_EQ(V{}, batch(f, "ab", 10, &r));
  EXPECT_EQ(1000u, r);
}

TEST(RegexSearch, UnreadableFileSizeFails) {
  StringsFile f = StringsFile::of_keys(kSmall);
  std::FILE* fp = std::fopen("/dev/null", "r");
  ASSERT_NE(nullptr, fp);
  std::vector<unsigned long> start(4);
  // n preset to 9 must come back 0; unlike the empty and malformed patterns, this failure returns
  // 0.
  unsigned long n = 9;
  std::size_t r = 0;
  testing::internal::CaptureStderr();
  ::close(::fileno(fp));  // the stream's descriptor is gone: fstat fails
  int rc = _zindRegexSearchText(fp, "ab", 4, &n, start.data(), &r);
  std::fclose(fp);  // before anything can reuse the descriptor number
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, rc);
  EXPECT_EQ(0u, n);
  EXPECT_THAT(err, HasSubstr(": _zindRegexSearch: can't get size of strings file.\n"));
}

}  // namespace
