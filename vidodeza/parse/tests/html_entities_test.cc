// Character entities and word characters.
#include <gtest/gtest.h>

#include <string>

#include "html_entities.h"

namespace {

// html_char sorts its input into three kinds of result. A recognised entity gives its character
// code. Text shaped like "&name;" whose name is unknown or whose number overflows gives -1. Text
// that does not begin with a complete "&...;" form gives -2. Numeric forms read only a leading
// signed decimal run, so "&#65abc;" gives 65, "&#-5;" gives -5 and "&#x41;" gives 0.
TEST(HtmlChar, DecodesNamedAndNumericEntities) {
  struct Case {
    const char *text;
    int want;
  };
  // Names match case-sensitively: "&Eacute;" is found while "&AMP;" is not. Whitespace inside the
  // name, or a missing ";", means no entity at all.
  const Case cases[] = {
      {"&amp;", 38},        {"&eacute;", 233},    {"&Eacute;", 201},  {"&#233;", 233},
      {"&#65;", 65},        {"&#;", 0},           {"&#x41;", 0},      {"&#-5;", -5},
      {"&#65abc;", 65},     {"&quot;rest", 34},   {"&thorn;", 254},   {"&nbsp;", -1},
      {"&AMP;", -1},        {"&ETH;", -1},        {"&;", -1},         {"&#99999999999;", -1},
      {"& amp;", -2},       {"&amp", -2},         {"&", -2},          {"", -2},
      {"amp;", -2},         {"&am\tp;", -2},      {"&am\np;", -2},    {"&#12 ;", -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, html_char(c.text));
  }
  // A null pointer gives the same result as empty text.
  EXPECT_EQ(-2, html_char(nullptr));
}

TEST(HtmlChar, RefusesOverlongNames) {
  // A name of exactly HTML_ENTITY_NAME_MAX letters still has entity shape, so it gives -1 as
  // unknown. One letter more gives -2.
  const std::string longest = "&" + std::string(HTML_ENTITY_NAME_MAX, 'a') + ";";
  const std::string too_long = "&" + std::string(HTML_ENTITY_NAME_MAX + 1, 'a') + ";";
  EXPECT_EQ(-1, html_char(longest.c_str()));
  EXPECT_EQ(-2, html_char(too_long.c_str()));
}

TEST(HtmlChar, EveryTableEntryIsFoundByName) {
  int count = 0;
  // The table ends at the first entry with a null name. Each name must resolve the same way
  // through find_char and through html_char.
  for (const char_elmt *e = iso8859_char_table; e->name != nullptr; ++e, ++count) {
    SCOPED_TRACE(e->name);
    EXPECT_EQ(e->index, find_char(e->name));
    EXPECT_EQ(e->index, html_char(("&" + std::string(e->name) + ";").c_str()));
  }
  EXPECT_EQ(64, count);
  // find_char matches whole names only, so a prefix of "eacute" is not found.
  EXPECT_EQ(-1, find_char("eacut"));
  EXPECT_EQ(-1, find_char("zzz"));
}

TEST(HtmlChar, ReportsWhenTheEntityMayContinueBeyondTheText) {
  // Without at_end, a prefix that could still grow into an entity asks for more bytes. With at_end
  // the same prefix is final and counts as no entity.
  EXPECT_TRUE(html_char_n("&ea", 3, false).need_more);
  EXPECT_FALSE(html_char_n("&ea", 3, true).need_more);
  EXPECT_EQ(HTML_CHAR_NO_ENTITY, html_char_n("&ea", 3, true).code);
  EXPECT_TRUE(html_char_n("&", 1, false).need_more);
  const html_entity_scan e = html_char_n("&eacute;x", 9, false);
  EXPECT_FALSE(e.need_more);
  EXPECT_EQ(233, e.code);
  // length covers "&eacute;" up to and including ";", which is eight bytes.
  EXPECT_EQ(8u, e.length);
  // A negative numeric value is a result, not a request for more bytes.
  const html_entity_scan neg = html_char_n("&#-3;", 5, false);
  EXPECT_FALSE(neg.need_more);
  EXPECT_EQ(-3, neg.code);
  // A zero byte ends the text as in a C string.
  EXPECT_EQ(HTML_CHAR_NO_ENTITY, html_char_n("&am\0p;", 6, false).code);
  EXPECT_FALSE(html_char_n("&am\0p;", 6, false).need_more);
}

TEST(HtmlIsalnum, MarksWordCharacters) {
  std::string words;
  for (int c = 0; c < 256; ++c) {
    if (html_isalnum(c)) words += static_cast<char>(c);
  }
  std::string want = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The wanted set is "-", digits and ASCII letters, then every code from 192 to 255 except 215
  // and 247.
  for (int c = 192; c < 256; ++c) {
    if (c != 215 && c != 247) want += static_cast<char>(c);
  }
  EXPECT_EQ(want, words);
  EXPECT_EQ(1, html_isalnum(233));
  EXPECT_EQ(0, html_isalnum(215));
  EXPECT_EQ(1, html_isalnum('-'));
  EXPECT_EQ(0, html_isalnum('_'));
  EXPECT_EQ(1, html_isalnum(208));
  EXPECT_EQ(1, html_isalnum(255));
  // Only the low 8 bits count, taken unsigned.
  EXPECT_EQ(1, html_isalnum(static_cast<char>(233)));
  // 256 + 'a' keeps only its low byte, which is 'a'.
  EXPECT_EQ(1, html_isalnum(256 + 'a'));
}

}  // namespace
