// The keyword scanner: words outside markup, entities inside words, and independence from
// the way the page is cut into blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyword_scanner.h"

namespace {

struct collected {
  std::vector<std::string> words;
};

void collect(void *context, const char *word, std::size_t length) {
  auto *c = static_cast<collected *>(context);
  c->words.push_back(length <= keyword_scanner::kWordKeep ? std::string(word)
                                                          : "<" + std::to_string(length) + ">");
}

std::string join(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Scans `text` fed in pieces of `piece` bytes, carrying what the scanner leaves unconsumed,
// as the page reader does; `visible_only` reads only the text a reader sees.
std::string scan(const std::string &text, std::size_t piece, bool visible_only = false) {
  collected c;
  keyword_scanner scanner(collect, &c, visible_only);
  std::string pending;
  std::size_t pos = 0;
  bool at_end = false;
  while (!at_end) {
    const std::size_t n = std::min(piece, text.size() - pos);
    pending += text.substr(pos, n);
    pos += n;
    at_end = pos == text.size();
    const std::size_t used = scanner.scan(pending.data(), pending.size(), at_end);
    pending.erase(0, used);
  }
  EXPECT_TRUE(pending.empty());
  scanner.finish();
  return join(c.words);
}

std::string scan(const std::string &text) { return scan(text, text.size() + 1); }

TEST(KeywordScanner, FindsWordsOutsideMarkup) {
  struct Case {
    const char *page;
    const char *words;
  };
  const Case cases[] = {
      {"Caf&eacute; lait", "Caf\xe9 lait"},
      {"AT&amp;T", "ATT"},
      {"Vec&lt;T&gt; x", "VecT x"},
      {"a&nbsp;b", "a nbsp b"},
      {"&eacute;t&eacute;", "\xe9t\xe9"},
      {"x &#65;BC", "x ABC"},
      {"x &#0;y", "x y"},            // code 0 is no word character: skipped, "y" opens a word
      {"no&#-3;pe", "no 3 pe"},      // a negative code is no entity: "&" ends the word
      {"-lead trail- x-ray", "lead trail- x-ray"},
      {"<b>bold</b> text", "bold text"},
      {"one<br>two", "one two"},
      {"<a href=\"x\">link</a>", "link"},
      {"<a title=\"a>b\">after</a>", "b after"},  // a quoted ">" still ends the tag
      {"x <!-- hidden --> y", "x y"},
      {"x <!-- a > b --> y", "x y"},             // ">" does not end a comment
      {"x <!-- a <b> c --> y", "x y"},            // "<" inside a comment opens a tag too
      {"x <!-- <i --> hidden> y", "x y"},         // "-->" consumed its ">": the tag stays open
      {"foo-->bar", "foobar"},                    // "-->" outside a comment keeps the word open
      {"a > b", "a b"},
      {"<script>var x = 1;</script>", "var x 1"},
      {"<style>p { color: red }</style>", "p color red"},
      {"2024 10-20", "2024 10-20"},
      {"under_score", "under score"},
      {"end", "end"},
      {"", ""},
      {"<unterminated tag words", ""},
      {"<!-- unterminated comment", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(c.words, scan(c.page));
  }
}

TEST(KeywordScanner, VisibleOnlySkipsScriptStyleAndTemplateContents) {
  struct Case {
    const char *page;
    const char *words;
  };
  const Case cases[] = {
      {"a<script>var x = 1;</script>b", "a b"},
      {"a<SCRIPT type=\"module\">f()</ScRiPt >b", "a b"},
      {"<style media=print>p { color: red }</style>text", "text"},
      {"<template id=row><p>hidden</p></template>shown", "shown"},
      {"<TEMPLATE>x</Template\n>y", "y"},
      {"x<script\n>y</script\t>z", "x z"},
      {"<script>if (a</div>b) c<!-- d --> e</script>after", "after"},
      {"<script>s = \"</scr\" + \"ipt>\"; t</script>after", "after"},
      // A string "</script>" ends the element, as in a browser; the real end tag is a tag.
      {"<script>s = '</script>'; rest</script>after", "rest after"},
      {"<script>a</scripts>b</script/>c", "c"},
      {"<script/>still hidden</script>shown", "shown"},
      {"<scripts>kept</scripts> <styled>too</styled> <templates>also</templates>", "kept too also"},
      {"<!-- <script> -->shown", "shown"},
      {"<a title=\"<script>\">link</a>", "link"},  // inside a tag "<" begins no element
      {"</script>stray end tag", "stray end tag"},
      {"before<script>never closed words", "before"},
      {"before<script src=x", "before"},
      {"<style>a</style><script>b</script><template>c</template>d", "d"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    const std::string page = c.page;
    EXPECT_EQ(c.words, scan(page, page.size() + 1, true));
    // The close tag and every other marker at every block boundary.
    for (std::size_t piece = 1; piece < page.size(); ++piece) {
      SCOPED_TRACE(piece);
      ASSERT_EQ(c.words, scan(page, piece, true));
    }
  }
  // Without the setting the contents are words.
  EXPECT_EQ("a var x 1 b", scan("a<script>var x = 1;</script>b"));
}

TEST(KeywordScanner, LongWordsArriveCutWithTheirLength) {
  const std::string page = std::string(200, 'a') + " ok";
  EXPECT_EQ("<200> ok", scan(page));
}

TEST(KeywordScanner, BlockCutsDoNotChangeTheWords) {
  // Every marker kind and a word straddle some cut for some piece size.
  const std::string page =
      "<html><head><title>T</title></head><body>"
      "alpha<!-- comment with words -->beta Caf&eacute;s &#233;t&#233; AT&amp;T "
      "<a href=\"x-->y\">linked</a> hyphen-ated -x &nbsp; &unknown; tail&amp"
      "<p>para</p>last";
  const std::string whole = scan(page);
  EXPECT_EQ(
      "T alpha beta Caf\xe9s \xe9t\xe9 ATT linked hyphen-ated x nbsp unknown tail amp para last",
      whole);
  for (std::size_t piece = 1; piece <= page.size(); ++piece) {
    SCOPED_TRACE(piece);
    ASSERT_EQ(whole, scan(page, piece));
  }
}

TEST(KeywordScanner, LeavesAtMostAnEntityUnconsumed) {
  collected c;
  keyword_scanner scanner(collect, &c);
  const std::string text = "word &" + std::string(100, 'a');
  const std::size_t used = scanner.scan(text.data(), text.size(), false);
  EXPECT_EQ(5u, used);  // the "&" and its name wait for more bytes
  EXPECT_LT(text.size() - used, keyword_scanner::kMaxPending);
  EXPECT_EQ("word", join(c.words));
}

}  // namespace
