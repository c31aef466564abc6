// Excerpt extraction: title and text folding, markup, limits, and block boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "content_util.h"
#include "excerpt_extract.h"

namespace {

// The field's text; fails the test when a byte after its terminator is not zero.
std::string field(const char *bytes, std::size_t size) {
  // strnlen stops at size, so a field with no terminator gives n == size and fails the check
  // below.
  const std::size_t n = strnlen(bytes, size);
  EXPECT_LT(n, size);
  // Every byte after the text must be zero, so the extractor has to clear the whole field.
  for (std::size_t i = n; i < size; ++i) {
    if (bytes[i] != '\0') {
      ADD_FAILURE() << "byte " << i << " after the terminator is not zero";
      break;
    }
  }
  return std::string(bytes, n);
}

struct excerpt_text {
  std::string title;
  std::string text;
};

excerpt_text extract(const std::string &page) {
  const excerpt_t rec = excerpt_of(page);
  return {field(rec.title, sizeof rec.title), field(rec.text, sizeof rec.text)};
}

TEST(ExcerptExtract, FoldsTitleAndText) {
  struct Case {
    const char *name;
    std::string page;
    const char *title;
    const char *text;
  };
  // Each case gives the page, then the expected title and text; a tag or comment between words
  // becomes one space, and one that comes before the text gives the text a leading space.
  const Case cases[] = {
      {"no title", "plain <b>text</b> here", "", "plain text here"},
      {"tag separates", "a<b>c</b>  d", "", "a c d"},
      {"title then body",
       "<html><head><TITLE> My \t Page\n</title></head><body>Hello <!-- c --> world</body></html>",
       "My Page", " Hello world"},
      {"tags vanish inside the title", "<title>A<b>B</b></title>x", "AB", "x"},
      {"a comment in the title is a tag to its first >", "<title>A<!-- x > y -->B</title>",
       "A y --B", ""},
      {"a title tag with attributes is not one", "<title lang=en>X</title>rest", "",
       " X rest"},
      {"any case", "<TiTlE>Up</tItLe>down", "Up", "down"},
      {"unclosed title runs to the end", "<title>Never closed", "Never closed", ""},
      {"comment between words", "one<!-- two -->three", "", "one three"},
      {"> outside a tag is text", "a > b", "", "a > b"},
      {"hyphens are text", "x - y -- z", "", "x - y -- z"},
      {"only markup", "<html><head></head><body><!-- x --></body></html>", "", ""},
      {"empty page", "", "", ""},
      {"unterminated comment", "before<!-- never ends", "", "before"},
      {"unterminated tag", "before<a href=", "", "before"},
      {"zero bytes are white space", std::string("a\0b\0\0c", 6), "", "a b c"},
      {"zero bytes in the title", std::string("<title>x\0y</title>", 18), "x y", ""},
      {"script and style are text", "<script>f(1);</script><style>p{}</style>", "",
       " f(1); p{}"},
  };
  // SCOPED_TRACE tags each failure with the case name, because all cases share one set of
  // expectations.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const excerpt_text got = extract(c.page);
    EXPECT_EQ(c.title, got.title);
    EXPECT_EQ(c.text, got.text);
  }
}

TEST(ExcerptExtract, KeepsToTheFieldLimits) {
  // The text keeps at most 511 characters, so 600 letters come back cut.
  EXPECT_EQ(std::string(511, 'x'), extract(std::string(600, 'x')).text);
  // The limit may fall just after a separating space.
  EXPECT_EQ(std::string(510, 'x') + " ", extract(std::string(510, 'x') + " y").text);
  const std::string words = "<title>" + std::string(130, 'w') + "</title>";
  // The title keeps at most 126 characters.
  EXPECT_EQ(std::string(126, 'w'), extract(words).title);
}

TEST(ExcerptExtract, TextOfACutTitleStartsAfterItsEndTag) {
  // Before the mend the text started at the next 8192-byte block.
  const excerpt_text got = extract("<title>" + std::string(200, 'a') + " more</title>body <b>x</b>");
  // The 200-letter title is cut at 126, yet the text still starts at the body after </title>, not
  // inside the rest of the title.
  EXPECT_EQ(std::string(126, 'a'), got.title);
  EXPECT_EQ("body x", got.text);

  // 9000 letters carry the title's end past the first 8192-byte block, and the end tag still
  // matches in upper case.
  const excerpt_text far = extract("<title>" + std::string(9000, 'a') + "</TITLE>after");
  EXPECT_EQ(std::string(126, 'a'), far.title);
  EXPECT_EQ("after", far.text);

  // Without an end tag, the rest of the title is consumed and no text is left.
  const excerpt_text open = extract("<title>" + std::string(200, 'a') + " no end tag");
  EXPECT_EQ(std::string(126, 'a'), open.title);
  EXPECT_EQ("", open.text);
}

TEST(ExcerptExtract, RecognisesMarkersAcrossBlockBoundaries) {
  // A long tag fills the first block; the marker then lies at every position around its end.
  for (std::size_t at = 8180; at <= 8196; ++at) {
    SCOPED_TRACE(at);
    // filler is a tag exactly `at` bytes long, so what follows it starts at byte `at`; from 8180
    // to 8196 the marker begins before, across and after the 8192 boundary.
    const std::string filler = "<x" + std::string(at - 3, 'y') + ">";  // ends just before `at`
    ASSERT_EQ(at, filler.size());
    const excerpt_text comment = extract(filler + "<!--hidden-->shown");
    EXPECT_EQ(" shown", comment.text);
    // substr(1) drops filler's '<' because title_page already supplies it after T, so </title>
    // starts at byte at+8.
    const std::string title_page = "<title>T<" + filler.substr(1) + "</title>after";
    const excerpt_text title = extract(title_page);
    EXPECT_EQ("T", title.title);
    EXPECT_EQ("after", title.text);
    // The at % 7 blanks, from 0 to 6, shift where <title> begins, and they add nothing to the
    // text.
    const excerpt_text opening = extract(filler + std::string(at % 7, ' ') + "<title>Late</title>z");
    EXPECT_EQ("Late", opening.title);
    EXPECT_EQ("z", opening.text);
  }
}

// Under PAGE TEXT visible: the contents of script, style and template elements are no text,
// the title's start tag may carry attributes, and a page without a title takes its first h1.
TEST(ExcerptExtract, VisibleTextAndTitle) {
  // The setting holds for this test only; its destructor sets page_text back to all for the tests
  // that follow.
  const page_text_setting visible(page_text_mode::visible);
  struct Case {
    const char *name;
    const char *page;
    const char *title;
    const char *text;
  };
  // In visible mode the hidden elements still separate words, as in "a b c", and an h1 supplies
  // the title only when the page has no non-blank title.
  const Case cases[] = {
      {"script and style are no text", "<script>f(1);</script><style>p{}</style>body", "", " body"},
      {"any case, attributes", "a<SCRIPT type=module>x()</ScRiPt>b<Style media=all>q{}</STYLE >c", "",
       "a b c"},
      {"template", "<template id=row><td>cell</td></template>shown", "", " shown"},
      {"end tags, comments and split strings inside",
       "<script>if(a</div>b)<!-- s=\"</scr\"+\"ipt>\" --></script>after", "", " after"},
      {"a string \"</script>\" ends the element", "<script>s='</script>';t</script>u", "", " ';t u"},
      {"other elements of like names", "<scripts>kept</scripts><styled>too</styled>", "", " kept too"},
      {"never closed", "before<script>function hidden() {", "", "before"},
      {"a start tag in a comment", "<!-- <script> -->shown", "", " shown"},
      {"title with attributes", "<title lang=\"en\">Tides</title>after", "Tides", "after"},
      {"upper-case title with attributes", "<TITLE id=x>Up</TITLE>down", "Up", "down"},
      {"<titles> is no title", "<titles>no</titles>text", "", " no text"},
      {"no title: the first h1", "<nav>Home</nav><h1>Tide <em>tables</em></h1><p>Body</p>",
       "Tide tables", " Body"},
      {"h1 with attributes, entities as written", "<H1 class=\"t\">Caf&eacute; &amp; co</H1>next",
       "Caf&eacute; &amp; co", "next"},
      {"the title wins over an earlier h1", "<h1>Heading</h1>text<title>Title</title>after",
       "Title", "after"},
      {"an empty title gives way to the h1", "<title> </title><h1>Heading</h1>after", "Heading",
       "after"},
      {"only the first h1", "<h1>One</h1>x<h1>Two</h1>y", "One", "x Two y"},
      {"h1 inside a template or script does not count",
       "<template><h1>Row</h1></template><script>'<h1>S</h1>'</script><h1>Real</h1>z", "Real", "z"},
      {"<title> in a script does not count", "<script>d.title='<title>X</title>'</script><h1>H</h1>z",
       "H", "z"},
      {"an unclosed h1 runs to the end", "<h1>Never closed", "Never closed", ""},
      {"an empty h1 is no title", "<h1><img src=x></h1>text", "", " text"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const excerpt_text got = extract(c.page);
    EXPECT_EQ(c.title, got.title);
    EXPECT_EQ(c.text, got.text);
  }
}

TEST(ExcerptExtract, VisibleTextAcrossBlockBoundaries) {
  const page_text_setting visible(page_text_mode::visible);
  // Hidden contents fill the first 8192-byte block; the end tag lies at every position around
  // its end. Then the start tags of a script, a title with attributes and an h1 do.
  for (std::size_t at = 8180; at <= 8196; ++at) {
    SCOPED_TRACE(at);
    // Repeating the statement and cutting the string to `at` makes the script's contents end
    // exactly at byte at, where the end tag begins.
    std::string script = "<script>";
    while (script.size() < at) script += "var x = 1; ";
    script.resize(at);
    // An end tag in any case, and with white space before its '>', closes the script.
    EXPECT_EQ(" shown", extract(script + "</Script\n>shown").text);
    // </scripts> is not an end tag of script, so everything after it stays hidden.
    EXPECT_EQ("", extract(script + "</scripts>hidden").text);

    const std::string filler = "<x" + std::string(at - 3, 'y') + ">";
    EXPECT_EQ(" shown", extract(filler + "<style>p{}</style>shown").text);
    const excerpt_text title = extract(filler + "<title lang=en>Late</title>z");
    EXPECT_EQ("Late", title.title);
    EXPECT_EQ("z", title.text);
    const excerpt_text heading = extract(filler + "<h1 id=top>Head</h1>z");
    EXPECT_EQ("Head", heading.title);
    EXPECT_EQ("z", heading.text);
    // Here the h1's own end tag begins at byte at+5, after a tag that runs across the block
    // boundary.
    const excerpt_text heading_end = extract("<h1>H<" + filler.substr(1) + "</h1>z");
    EXPECT_EQ("H", heading_end.title);
    EXPECT_EQ("z", heading_end.text);
  }
}

TEST(ExcerptExtract, TitleExtractLeavesTheStreamAfterTheEndTag) {
  unique_file in = temp_stream("<title>Head</title>REST");
  char title[EXCERPT_TITLE_SIZE];
  title_extract(in.get(), title);
  EXPECT_STREQ("Head", title);
  // "<title>Head</title>" is 19 bytes, so title_extract stops just past the end tag and
  // text_extract reads REST from there.
  EXPECT_EQ(19, std::ftell(in.get()));
  char text[EXCERPT_TEXT_SIZE];
  text_extract(in.get(), text);
  EXPECT_STREQ("REST", text);
}

}  // namespace
