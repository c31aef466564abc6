// Keywords and excerpts of realistic pages (testdata/pages).
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "content_db_util.h"
#include "stoplist.h"
#include "testsupport.h"

namespace {

using testsupport::read_file;

// ASCII lower case: keywords keep the case of their first occurrence in the page.
std::string lower(std::string s) {
  // std::tolower is undefined for negative char values, so each byte goes through unsigned char
  // first; in the default C locale only A–Z change, so a byte such as 0xFC in "d\xfcrer" stays as
  // it is.
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The shared content database is set up first, then the stop list of the pages directory is
// loaded; if loading fails, the ASSERT stops SetUp and gtest skips the test body.
class RealPages : public content_db {
 protected:
  void SetUp() override {
    content_db::SetUp();
    ASSERT_EQ(0, stoplist_load(testdata_file("pages/stoplist").c_str()));
  }
};

struct page_case {
  const char *file;
  const char *title;              // the excerpt keeps entities as written
  // Keys are lowered before this comparison, so entries here must be written in lower case.
  std::set<std::string> top;     // must all be among the ten heaviest keywords
  std::set<std::string> absent;  // must not be keywords at all
  const char *text_has;          // must occur in the excerpt text
};

TEST_F(RealPages, GiveSensibleKeywordsAndExcerpts) {
  const page_case cases[] = {
      {"harbour-news.html", "Harbour News &amp; Tide Tables - Port Ellery",
       {"harbour", "breakwater", "moorings"},
       {"the", "and", "href", "bgcolor", "hidden", "notice", "generated"},
       "The harbour master reports that the new breakwater"},
      {"recipe-card.html", "Apple and Walnut Cake &mdash; the Recipe Card",
       {"apple", "walnuts", "cake"},
       {"stylesheet", "printer-friendly", "class"},
       "A moist autumn cake with apples, walnuts"},
      {"library-catalogue.html", "Catalogue search: D\xfcrer, engravings (12 results)",
       {"d\xfcrer", "albrecht", "engravings"},
       {"xmlns", "onclick", "submit"},
       "Catalogue search 12 results for D&uuml;rer"},
      {"weather-handbook.html", "Weather Station Handbook &ndash; Model WS-400",
       {"console", "mast"},
       {"reviewed", "id", "s1"},
       "Weather Station Handbook"},
  };
  for (const page_case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string page = read_file(testdata_file(std::string("pages/") + c.file));
    ASSERT_FALSE(page.empty());
    const keyword_run run = run_keywords(page);
    EXPECT_EQ(A_OK, run.status);
    // At least twenty records, so the top ten are a real cut of the list and the absent words are
    // checked against a list that is longer than the top ten.
    ASSERT_GE(run.records.size(), 20u);
    std::set<std::string> top;
    std::set<std::string> all;
    for (std::size_t i = 0; i < run.records.size(); ++i) {
      const std::string k = lower(run.records[i].key);
      // The top ten are the first ten records, because the loop also checks that records come in
      // order of non-increasing size.
      if (i < 10) top.insert(k);
      all.insert(k);
      // No keyword may carry tag, entity or attribute syntax or a blank, so markup must not leak
      // into keywords.
      EXPECT_EQ(std::string::npos, k.find_first_of("<>&;\"'= ")) << k;
      if (i > 0) {
        // Equal sizes are allowed; only a rise in weight from one record to the next fails.
        EXPECT_LE(run.records[i].size, run.records[i - 1].size);
      }
    }
    for (const std::string &k : c.top) {
      // On a miss, the whole keyword list is printed through render to show where the word
      // actually ranked.
      EXPECT_TRUE(top.count(k)) << k << " not in the top ten: " << render(run.records);
    }
    for (const std::string &k : c.absent) EXPECT_FALSE(all.count(k)) << k;

    const excerpt_t ex = excerpt_of(page);
    EXPECT_STREQ(c.title, ex.title);
    // The text is matched as a substring, so only that phrase must survive somewhere in the
    // excerpt.
    EXPECT_NE(std::string::npos, std::string(ex.text).find(c.text_has)) << ex.text;
  }
}

}  // namespace
