// Keyword extraction without rarity (nine stored sites or fewer): acceptance of words,
// frequency weights, the table's bound and the record limit, block boundaries, bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <strings.h>
#include <set>
#include <string>

#include "content_db_util.h"
#include "keyword_extract.h"
#include "parse_globals.h"
#include "stemmer.h"
#include "stoplist.h"

namespace {

using KeywordExtract = content_db;

TEST_F(KeywordExtract, WeighsByFrequencyShare) {
  add_sites(9);
  const keyword_run run = run_keywords("Web web WEB site");
  EXPECT_EQ(A_OK, run.status);
  EXPECT_EQ("Web=" + std::to_string(scaled(0.75)) + " site=" + std::to_string(scaled(0.25)),
            render(run.records));
  EXPECT_EQ(1610612735u, run.records[0].size);
  EXPECT_EQ(536870911u, run.records[1].size);
  for (const keyword_record &r : run.records) EXPECT_EQ(8u, r.flags);
}

TEST_F(KeywordExtract, SingleKeywordWeighsOne) {
  const keyword_run run = run_keywords("<p>alone</p>");
  EXPECT_EQ("alone=2147483647", render(run.records));
  EXPECT_EQ(1, rec_no);
}

TEST_F(KeywordExtract, GroupsKeywordsByStem) {
  // "ing" and "ed" share the stem "e"; every member of a group gets the group's share.
  const keyword_run run = run_keywords("ing ed ed other");
  EXPECT_EQ("ed=" + std::to_string(scaled(0.75)) + " ing=" + std::to_string(scaled(0.75)) +
                " other=" + std::to_string(scaled(0.25)),
            render(run.records));
}

TEST_F(KeywordExtract, AcceptsWordsByLengthTopBitsAndStopList) {
  ASSERT_EQ(0, stoplist_load(dir_.write("stoplist", "the\nand\n").c_str()));
  const std::string fifty(50, 'f');
  const std::string fifty_one(51, 'g');
  const std::string page = "The cat and " + fifty + " " + fifty_one +
                           " ab\xe9\xe9 abc\xe9 Caf&eacute; AT&amp;T &nbsp;x -dash x-ray";
  const keyword_run run = run_keywords(page);
  std::set<std::string> keys;
  for (const keyword_record &r : run.records) keys.insert(r.key);
  const std::set<std::string> want = {"cat",  fifty, "abc\xe9", "Caf\xe9", "ATT",
                                      "nbsp", "x",   "dash",    "x-ray"};
  EXPECT_EQ(want, keys);
}

TEST_F(KeywordExtract, ValidKeywordLimits) {
  struct Case {
    std::string key;
    int valid;
  };
  const Case cases[] = {{std::string(50, 'a'), 1}, {std::string(51, 'a'), 0},
                        {"ab\xe9\xe9", 0},         {"abc\xe9", 1},
                        {"\xe9\xe9\xe9\xe9", 0},   {"a", 1},
                        {"abcdefg\xe9\xe9", 1},    {"abcdef\xe9\xe9\xe9", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.valid, valid_keyword(c.key.c_str()));
  }
}

TEST_F(KeywordExtract, PageEndingInAWordKeepsIt) {
  // Before the mend the last word of a page was dropped.
  EXPECT_EQ("final=2147483647", render(run_keywords("<b></b>final").records));
  const keyword_run run = run_keywords("first last");
  EXPECT_EQ(2u, run.records.size());
}

TEST_F(KeywordExtract, MarkupStraddlingTheReadBlocksIsSeenWhole) {
  // The page is read in 16384-byte blocks; put a tag, a comment, an entity and a word across
  // the first boundary in turn, and compare with the expected words.
  constexpr std::size_t kBlock = 16384;
  struct Case {
    const char *name;
    std::string piece;  // straddles the boundary
    std::string want;   // its keyword, if any
  };
  const Case cases[] = {
      {"tag", "<b class=\"x\">", ""},
      {"comment", "<!-- hidden words here -->", ""},
      {"entity", "Caf&eacute;", "Caf\xe9"},
      {"word", "straddler", "straddler"},
  };
  for (const Case &c : cases) {
    for (std::size_t before = 1; before < c.piece.size(); ++before) {
      SCOPED_TRACE(std::string(c.name) + " split after " + std::to_string(before));
      // Filler of blanks inside one long tag, so it yields no keyword.
      std::string page = "<x" + std::string(kBlock - before - 4, ' ') + "> ";
      ASSERT_EQ(kBlock - before, page.size());
      page += c.piece + " tailword";
      const keyword_run run = run_keywords(page);
      std::set<std::string> keys;
      for (const keyword_record &r : run.records) keys.insert(r.key);
      std::set<std::string> want = {"tailword"};
      if (!c.want.empty()) want.insert(c.want);
      EXPECT_EQ(want, keys);
    }
  }
}

TEST_F(KeywordExtract, HiddenContentsEndAcrossTheReadBlocks) {
  // Under PAGE TEXT visible, the start tag and the end tag of a hidden element at every
  // position around the first 16384-byte boundary.
  const page_text_setting visible(page_text_mode::visible);
  constexpr std::size_t kBlock = 16384;
  for (std::size_t before = 0; before <= 12; ++before) {
    SCOPED_TRACE(before);
    std::string closing = "<script>";
    while (closing.size() < kBlock - before) closing += "hiddenword ";
    closing.resize(kBlock - before);
    closing += "</SCRIPT >shown";
    const std::string opening =
        "<x" + std::string(kBlock - before - 3, ' ') + "><Template id=t>hiddenword</template>shown";
    for (const std::string &page : {closing, opening}) {
      std::set<std::string> keys;
      for (const keyword_record &r : run_keywords(page).records) keys.insert(r.key);
      EXPECT_EQ(std::set<std::string>{"shown"}, keys);
    }
  }
}

TEST_F(KeywordExtract, TableBoundAndRecordLimit) {
  // 12000 distinct words: only the first 10099 occurrences enter weighting (each then weighs
  // 1/10099) and 500 records are written.
  std::string page;
  for (int i = 0; i < 12000; ++i) page += "w" + std::to_string(i) + " ";
  const keyword_run run = run_keywords(page);
  ASSERT_EQ(500u, run.records.size());
  for (const keyword_record &r : run.records) EXPECT_EQ(scaled(1.0 / 10099), r.size);
  EXPECT_EQ(500, rec_no);
  // The next page starts afresh.
  EXPECT_EQ("again=2147483647", render(run_keywords("again").records));
  EXPECT_EQ(501, rec_no);
  // The bound counts occurrences, repeats included: of two words after 10098 repeats only the
  // first enters.
  std::string repeats;
  for (int i = 0; i < 10098; ++i) repeats += i % 2 == 0 ? "same " : "SAME ";
  EXPECT_EQ("same=" + std::to_string(scaled(10098.0 / 10099)) + " first=" + std::to_string(scaled(1.0 / 10099)),
            render(run_keywords(repeats + "first second").records));
}

// The records a page gives without rarity, worked out plainly: keys equal ignoring case merge
// into the first spelling, stems group them, a group weighs its share of the occurrences, and
// equal weights keep the order of stem, then key.
std::string plain_model(const std::vector<std::string> &words) {
  struct key {
    std::string text;
    std::string stem;
    int count;
    double w;
  };
  std::vector<key> keys;
  for (const std::string &w : words) {
    auto same = std::find_if(keys.begin(), keys.end(),
                             [&](const key &k) { return strcasecmp(k.text.c_str(), w.c_str()) == 0; });
    if (same != keys.end()) {
      ++same->count;
      continue;
    }
    char *stem = stemmer(w.c_str());
    keys.push_back(key{w, stem, 1, 0});
    std::free(stem);
  }
  for (key &k : keys) {
    int group = 0;
    for (const key &o : keys) group += strcasecmp(o.stem.c_str(), k.stem.c_str()) == 0 ? o.count : 0;
    k.w = static_cast<double>(group) / static_cast<double>(words.size());
  }
  std::sort(keys.begin(), keys.end(), [](const key &a, const key &b) {
    if (a.w != b.w) return a.w > b.w;
    const int by_stem = strcasecmp(a.stem.c_str(), b.stem.c_str());
    return by_stem != 0 ? by_stem < 0 : strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
  });
  std::string out;
  for (std::size_t i = 0; i < keys.size() && i < 500; ++i) {
    out += (i == 0 ? "" : " ") + keys[i].text + "=" + std::to_string(scaled(keys[i].w));
  }
  return out;
}

TEST_F(KeywordExtract, OrderAndWeightsMatchAPlainModel) {
  // Words that share long beginnings (equal in their first eight letters), stems shared by
  // several words, spellings that differ in case, and many ties of weight; pages of a few
  // keywords up to more than the 500 records written.
  const char *const beginnings[] = {"internationaliz", "internationally", "interstellar", "abcdefgh",
                                    "abcdefghij",      "zz",              "mm",           "q"};
  const char *const endings[] = {"", "s", "ing", "ed", "ation", "er", "ly", "ness"};
  std::mt19937 rng(151215);
  for (const int distinct : {3, 40, 63, 64, 65, 200, 700}) {
    SCOPED_TRACE(distinct);
    std::vector<std::string> vocabulary;
    while (static_cast<int>(vocabulary.size()) < distinct) {
      std::string w = beginnings[rng() % 8];
      for (unsigned extra = rng() % 3; extra > 0; --extra) w += static_cast<char>('a' + rng() % 26);
      w += endings[rng() % 8];
      if (std::find(vocabulary.begin(), vocabulary.end(), w) == vocabulary.end()) vocabulary.push_back(w);
    }
    std::vector<std::string> words;
    std::string page;
    for (int i = 0; i < 3 * distinct; ++i) {
      std::string w = vocabulary[rng() % vocabulary.size() % (1 + rng() % vocabulary.size())];
      if (rng() % 5 == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      words.push_back(w);
      page += w + " ";
    }
    EXPECT_EQ(plain_model(words), render(run_keywords(page).records));
  }
}

// Checks what any page must give: A_OK, at most 500 valid keyword records, weights in range.
void expect_sane(const keyword_run &run) {
  EXPECT_EQ(A_OK, run.status);
  EXPECT_LE(run.records.size(), 500u);
  for (const keyword_record &r : run.records) {
    EXPECT_EQ(8u, r.flags);
    EXPECT_FALSE(r.key.empty());
    EXPECT_EQ(std::string::npos, r.key.find('\0'));
    EXPECT_EQ(1, valid_keyword(r.key.c_str()));
    EXPECT_LE(r.size, 2147483647u);
  }
}

TEST_F(KeywordExtract, BadInputGivesSaneOutput) {
  std::mt19937 rng(20261215);
  std::string garbage(300000, '\0');
  for (char &c : garbage) c = static_cast<char>(rng() & 0xff);
  struct Case {
    const char *name;
    std::string page;
  };
  const Case cases[] = {
      {"binary garbage", garbage},
      {"zero bytes", std::string(5000, '\0') + "word" + std::string(10, '\0') + "more"},
      {"only markup", "<html><head><meta charset=\"x\"></head><body><!-- c --><br/></body></html>"},
      {"unterminated comment", "before <!-- after and more words"},
      {"unterminated tag", "before <a href=\"after and more words"},
      {"lone ampersands", "& && &; &#; &#x; &" + std::string(400, 'a')},
      {"empty", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expect_sane(run_keywords(c.page));
  }
  EXPECT_EQ("before=2147483647", render(run_keywords("before <!-- after and more words").records));
  EXPECT_EQ("more=1073741823 word=1073741823",  // equal weights: in stem order
           
            render(run_keywords(std::string(3, '\0') + std::string("word\0more", 9)).records));
}

TEST_F(KeywordExtract, TenMegabytePageStaysWithinTheTable) {
  std::string page;
  page.reserve(10 * 1024 * 1024 + 64);
  for (int i = 0; page.size() < 10u * 1024 * 1024; ++i) {
    page += "<p class=\"c\">item" + std::to_string(i) + " &amp; <!-- note --> </p>\n";
  }
  const keyword_run run = run_keywords(page);
  expect_sane(run);
  ASSERT_EQ(500u, run.records.size());
  EXPECT_EQ(scaled(1.0 / 10099), run.records[0].size);
}

}  // namespace
