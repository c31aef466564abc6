// Showing results: excerpt fields without their zero fill or control bytes, text cut at a
// word and never inside a character, and JSON that is valid whatever bytes a page held.
#include "result_format.h"

#include <gtest/gtest.h>

#include <string>

#include "site_search.h"

namespace {

// True when s is well-formed UTF-8.
bool valid_utf8(const std::string &s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(ResultFormatTest, ExcerptFieldsLoseFillAndControlBytes) {
  struct Case {
    std::string field;
    std::string want;
  } cases[] = {
      {std::string("Tide tables\0garbage after the end", 34), "Tide tables"},
      {"  \t Tide\r\n\n  tables \x01 moon  ", "Tide tables moon"},
      {std::string(128, 'x'), std::string(128, 'x')},  // no zero byte: the whole field
      {"", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(clean_excerpt_field(c.field.data(), c.field.size()), c.want);
    // Cleaning only what a text start shows gives that start.
    for (std::size_t max : {0, 3, 4, 5, 11, 200})
      EXPECT_EQ(text_start(clean_excerpt_field(c.field.data(), c.field.size(), max + 1), max), text_start(c.want, max))
          << max;
  }
}

TEST(ResultFormatTest, TextStartCutsAtAWordAndNeverInsideACharacter) {
  EXPECT_EQ(text_start("short text", 20), "short text");
  EXPECT_EQ(text_start("one two three four", 12), "one two...");
  EXPECT_EQ(text_start("abcdefghijklmnop", 5), "abcde...");
  std::string accents;
  for (int i = 0; i < 50; ++i) accents += "\xc3\xa9";  // é, two bytes each
  for (std::size_t max = 1; max < 20; ++max) {
    const std::string cut = text_start(accents, max);
    EXPECT_TRUE(valid_utf8(cut)) << max;
    EXPECT_LE(cut.size(), max + 3);
  }
}

TEST(ResultFormatTest, JsonStringsAreValidForAnyBytes) {
  EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(json_string("tab\there\x01"), "\"tab\\u0009here\\u0001\"");
  EXPECT_EQ(json_string("caf\xc3\xa9"), "\"caf\xc3\xa9\"");               // UTF-8 stays
  EXPECT_EQ(json_string("caf\xe9"), "\"caf\\u00e9\"");                    // Latin-1 é
  EXPECT_EQ(json_string("\xc3"), "\"\\u00c3\"");                           // cut sequence
  EXPECT_EQ(json_string("\xed\xa0\x80"), "\"\\u00ed\\u00a0\\u0080\"");     // a surrogate
  EXPECT_EQ(json_string("\xc0\xaf"), "\"\\u00c0\\u00af\"");                // over-long
}

TEST(ResultFormatTest, TextIsMadeValidUtf8ByteForByte) {
  // Valid text stays as it is; each byte of a broken sequence becomes the character of that
  // Latin-1 byte, wherever it stands.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"harbour tide", "harbour tide"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"caf\xe9", "caf\xc3\xa9"},
      {"\xff tide", "\xc3\xbf tide"},
      {"tide \xc3", "tide \xc3\x83"},
      {"\xc0\xaf\xc3\xa9", "\xc3\x80\xc2\xaf\xc3\xa9"},
  };
  for (const auto &[in, want] : cases) {
    EXPECT_EQ(::valid_utf8(in), want) << in;
    EXPECT_TRUE(valid_utf8(::valid_utf8(in))) << in;
  }
}

TEST(ResultFormatTest, UrlPathsEscapeBlanksAndHighBytes) {
  EXPECT_EQ(url_path_text("/docs/tide tables.html"), "/docs/tide%20tables.html");
  EXPECT_EQ(url_path_text("/caf\xe9/100%"), "/caf%E9/100%25");
  EXPECT_EQ(url_path_text("/a/b/"), "/a/b/");
}

TEST(ResultFormatTest, ScoresAndTheLastResult) {
  search_hit hit;
  hit.number = 3;
  hit.url = "http://h:80/";
  hit.rank.finite = 0.5;
  hit.keywords = {"tide", "Tide"};
  hit.title = "T";
  hit.state = "1.E1A.3";
  EXPECT_EQ(score_text(hit), "0.5000");
  EXPECT_EQ(format_hit_text(hit), "3. http://h:80/  score 0.5000  [tide, Tide]\n   T\n");
  EXPECT_NE(format_hit_json(hit, false).find("\"continue\":\"1.E1A.3\""), std::string::npos);
  EXPECT_NE(format_hit_json(hit, true).find("\"continue\":null"), std::string::npos);
  hit.rank.infinite = 1;
  EXPECT_EQ(score_text(hit), "inf");
}

}  // namespace
