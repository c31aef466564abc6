// Continuation strings: what is written reads back the same, what was not written is refused,
// and the word states are those the string index writes and accepts.
#include "search_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>

#include "testsupport.h"
#include "stridx_handle.h"
#include "zindstridx.h"

namespace {

namespace fs = std::filesystem;

// Derives each word state from its word with word_state_string, so the states agree with the
// query's kind and mode, as a decoder that compares them requires.
search_cursor make_cursor(search_kind kind, int mode, bool any, std::vector<std::string> words, result_rank last,
                          std::uint64_t shown) {
  search_cursor c;
  c.query.kind = kind;
  c.query.case_mode = mode;
  c.query.any = any;
  c.query.words = words;
  for (const std::string &w : words) c.word_states.push_back(word_state_string(kind, mode, w));
  c.last = last;
  c.shown = shown;
  return c;
}

// The samples cover every kind and both any settings, and reach the edges the decoder accepts:
// site 32767 and record 0xffffffff (one more of either is refused below), a shown count of 10^12,
// a negative and a very large finite weight, kMaxQueryWords words, and a query kMaxQueryBytes
// long.
std::vector<search_cursor> sample_cursors() {
  return {
      make_cursor(search_kind::exact, 1, false, {"tide"}, {0, 0.25, 0, 7}, 1),
      make_cursor(search_kind::substring, 0, true, {"a b", "50%", "caf\xe9", "x.y"}, {2, -1.5, 32767, 0xffffffffu},
                  1000000000000ULL),
      make_cursor(search_kind::regex, 3, false, {"^harb.*\\(r\\)$", "[^ ]\\{2,\\}"}, {0, 0.0, 12, 3}, 10),
      make_cursor(search_kind::exact, 2, true, std::vector<std::string>(kMaxQueryWords, "w"), {1, 1e300, 1, 1}, 5),
      // The longest query, every byte escaped in the word states.
      make_cursor(search_kind::substring, 1, true, {std::string(kMaxQueryBytes - 1, '\xff'), "a"},
                  {0, 1.0, 0, 0}, 1000000000000ULL),
  };
}

TEST(SearchStateTest, WrittenStatesReadBackAndAreOneShellWord) {
  std::vector<search_cursor> cursors = sample_cursors();
  // Distinct words for the largest query.
  for (std::size_t i = 0; i < cursors[3].query.words.size(); ++i) {
    // sample_cursors fills every slot with "w"; distinct words show that the decoder keeps word
    // order, and each state is rewritten so it still agrees with its word.
    cursors[3].query.words[i] = "w" + std::to_string(i);
    cursors[3].word_states[i] = word_state_string(search_kind::exact, 2, cursors[3].query.words[i]);
  }
  for (const search_cursor &c : cursors) {
    const std::string text = encode_search_state(c);
    SCOPED_TRACE(text);
    // One command-line argument, and a request line of the search server.
    EXPECT_LE(text.size(), 8192u);
    // Only letters, digits, '.', '-' and '_' may appear, so the string needs no quoting in a shell
    // and no escaping in a request line.
    for (char ch : text)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_') << ch;
    search_cursor back;
    const outcome decoded = decode_search_state(text, &back);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(back.query.kind, c.query.kind);
    EXPECT_EQ(back.query.case_mode, c.query.case_mode);
    EXPECT_EQ(back.query.any, c.query.any);
    EXPECT_EQ(back.query.words, c.query.words);
    EXPECT_EQ(back.word_states, c.word_states);
    EXPECT_EQ(back.last.infinite, c.last.infinite);
    // The finite weight is compared exactly, so the encoding must keep every bit of the double,
    // for -1.5 and 1e300 alike.
    EXPECT_EQ(back.last.finite, c.last.finite);
    EXPECT_EQ(back.last.site, c.last.site);
    EXPECT_EQ(back.last.recno, c.last.recno);
    EXPECT_EQ(back.shown, c.shown);
  }
}

TEST(SearchStateTest, RefusesWhatWasNotWritten) {
  // The first sample holds one word, so its last dot-separated field is that word's state and head
  // is everything before it, trailing dot included; most cases below change one field of this
  // valid string.
  const std::string good = encode_search_state(sample_cursors()[0]);
  const std::string word = good.substr(good.rfind('.') + 1);
  const std::string head = good.substr(0, good.rfind('.') + 1);
  const std::string nan_bits = "7ff8000000000000";
  const std::string inf_bits = "7ff0000000000000";
  struct Case {
    std::string text;
    const char *why;
  } cases[] = {
      {"", "empty"},
      {std::string(kMaxStateLength + 1, 'A'), "too long"},
      {good + " ", "byte"},
      {"2" + good.substr(1), "version"},
      {"1.E1A.1.0.3fd0000000000000.0.7", "too few"},
      {"1.X1A.1.0.3fd0000000000000.0.7." + word, "KCM"},
      {"1.E4A.1.0.3fd0000000000000.0.7." + word, "KCM"},
      {"1.E1Z.1.0.3fd0000000000000.0.7." + word, "KCM"},
      {"1.E1A.0.0.3fd0000000000000.0.7." + word, "shown"},
      {"1.E1A.01.0.3fd0000000000000.0.7." + word, "shown"},
      {"1.E1A.1000000000001.0.3fd0000000000000.0.7." + word, "shown results is not from 1 to 10^12"},
      {"1.E1A.99999999999999999999999.0.3fd0000000000000.0.7." + word, "shown results is not from 1 to 10^12"},
      {"1.E1A.1e3.0.3fd0000000000000.0.7." + word, "shown results is not a number"},
      {"1.E1A.1.2.3fd0000000000000.0.7." + word, "infinite weights is larger"},
      {"1.E1A.1.0.3FD0000000000000.0.7." + word, "hexadecimal"},
      {"1.E1A.1.0.3fd000000000000.0.7." + word, "hexadecimal"},
      {"1.E1A.1.0." + nan_bits + ".0.7." + word, "finite"},
      {"1.E1A.1.0." + inf_bits + ".0.7." + word, "finite"},
      {"1.E1A.1.0.3fd0000000000000.32768.7." + word, "site"},
      {"1.E1A.1.0.3fd0000000000000.0.4294967296." + word, "record"},
      {"1.E1A.1.0.3fd0000000000000.0.-1." + word, "record"},
      {head, "base64url"},
      {head + "A", "base64url"},
      {head + "AB", "base64url"},  // bits after the last byte
      {head + base64url_encode("0 0 E 1"), "five fields"},
      {head + base64url_encode("0 0 E 1 tide x"), "five fields"},
      {head + base64url_encode("0 1 E 1 tide"), "beginning"},
      {head + base64url_encode("1 0 E 1 tide"), "beginning"},
      {head + base64url_encode("0 0 Q 1 tide"), "kind"},
      {head + base64url_encode("0 0 E 7 tide"), "case mode"},
      {head + base64url_encode("0 0 S 1 tide"), "differs"},
      {head + base64url_encode("0 0 E 1 "), "empty word"},
      {head + base64url_encode("0 0 E 1 %0a"), "newline"},
      {head + base64url_encode("0 0 E 1 %00"), "newline or zero"},
      {head + base64url_encode("0 0 E 1 %74ide"), "plain byte"},
      {head + base64url_encode("0 0 E 1 %2"), "escape"},
      {head + base64url_encode("0 0 E 1 %zz"), "escape"},
      {head + base64url_encode("0 0 E 1 caf\xe9"), "escaped"},
      {good + "." + word, "twice"},
      {head + base64url_encode("0 0 E 1 " + std::string(600, 'a')) + "." +
           base64url_encode("0 0 E 1 " + std::string(401, 'b')),
       "more than the 1000 bytes"},
  };
  // Each case must be refused as bad_input with a message containing its fragment, so a string
  // refused for some other reason than the one intended still fails.
  for (const Case &c : cases) {
    search_cursor out;
    const outcome refused = decode_search_state(c.text, &out);
    EXPECT_EQ(outcome::kind::bad_input, refused.what()) << c.text;
    EXPECT_NE(refused.message().find(c.why), std::string::npos) << c.text << " -> " << refused.message();
  }
  // The valid head is followed by kMaxQueryWords + 1 distinct, well-formed word states (i runs
  // from 0 to kMaxQueryWords inclusive), so only their count can be refused.
  std::string many = "1.E1A.1.0.3fd0000000000000.0.7";
  for (std::size_t i = 0; i <= kMaxQueryWords; ++i) many += "." + base64url_encode("0 0 E 1 w" + std::to_string(i));
  search_cursor out;
  const outcome refused = decode_search_state(many, &out);
  EXPECT_EQ(outcome::kind::bad_input, refused.what());
  EXPECT_NE(refused.message().find("too many"), std::string::npos) << refused.message();
}

// Any change to a written string is refused or reads as a string that writes back unchanged:
// a reader that let a mangled string through half-read would show here (and under the
// sanitizers, any read out of bounds).
TEST(SearchStateTest, MangledStatesAreRefusedOrCanonical) {
  // A fixed seed makes every mangled string, and so any failure, repeat from run to run.
  std::mt19937 rng(12);
  // Mixes characters the encoder writes, the '.' separator, and bytes it never writes: space, '%',
  // '~', 0x01 and 0xff.
  const std::string alphabet = "AZaz09-_.%~ \x01\xff";
  for (const search_cursor &c : sample_cursors()) {
    const std::string good = encode_search_state(c);
    for (int round = 0; round < 3000; ++round) {
      std::string s = good;
      // One to three edits per round, each replacing a byte, erasing one to four bytes (erase
      // stops at the end of the string), or inserting one byte.
      const int edits = 1 + static_cast<int>(rng() % 3);
      // The !s.empty() test stops editing once erasures have emptied the string, since rng() %
      // s.size() would then divide by zero.
      for (int e = 0; e < edits && !s.empty(); ++e) {
        const std::size_t at = rng() % s.size();
        switch (rng() % 3) {
          case 0: s[at] = alphabet[rng() % alphabet.size()]; break;
          case 1: s.erase(at, 1 + rng() % 4); break;
          default: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        }
      }
      search_cursor out;
      if (decode_search_state(s, &out).ok()) {
        // An accepted string must be canonical: encoding what it decoded to gives back exactly s,
        // so no two distinct strings decode to the same cursor.
        EXPECT_EQ(encode_search_state(out), s);
      }
    }
  }
}

TEST(SearchStateTest, Base64urlRoundTripsEveryLength) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 40; ++n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(rng() & 0xff);
    const std::string text = base64url_encode(bytes);
    // Unpadded base64url uses ceil(8n / 6) characters, computed as (8n + 5) / 6: n = 1 gives 2, n
    // = 2 gives 3, n = 3 gives 4.
    EXPECT_EQ(text.size(), (n * 8 + 5) / 6);
    std::string back;
    ASSERT_TRUE(base64url_decode(text, &back));
    EXPECT_EQ(back, bytes);
  }
}

// The word states are the string index's own: a fresh search's state string reads as the
// word, and restoring the written form continues the search from its beginning.
TEST(SearchStateTest, WordStatesAreThoseOfTheStringIndex) {
  const testsupport::scratch_dir scratch;
  const std::string dir = scratch.path();
  const std::vector<std::string> keys = {"tide", "Tide", "tides", "harbour", "caf\xe9", "50%", "neap tide"};
  // Each round runs once over keys that were only appended and once after a build, and the word
  // states must behave the same over both.
  for (bool built : {false, true}) {
    SCOPED_TRACE(built ? "built index" : "unindexed text");
    // Removes the previous round's files, so the second round starts from an empty directory.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const unique_stridx handle(zindNewStrIdx());
    zind_stridx_handle *h = handle.get();
    // The zind calls return 1 on success, which every assertion here expects.
    ASSERT_EQ(zindCreateStrIdx(h, dir.c_str(), STRIDX_CHARS), 1);
    for (const std::string &k : keys) {
      unsigned long start = 0;
      ASSERT_EQ(zindAppendKey(h, k.c_str(), &start), 1);
    }
    zindCloseStrIdx(h);
    // Only the built round reopens the index in STRIDX_BUILD mode and builds it; both rounds then
    // reopen it for searching.
    if (built) {
      ASSERT_EQ(zindOpenStrIdx(h, dir.c_str(), STRIDX_BUILD), 1);
      ASSERT_EQ(zindBuildStrIdx(h), 1);
      zindCloseStrIdx(h);
    }
    ASSERT_EQ(zindOpenStrIdx(h, dir.c_str(), STRIDX_SEARCH), 1);
    struct Case {
      search_kind kind;
      int mode;
      std::string word;
    } cases[] = {{search_kind::exact, 1, "tide"},     {search_kind::exact, 3, "Tide"},
                 {search_kind::substring, 0, "ide"},  {search_kind::substring, 1, "50%"},
                 {search_kind::exact, 0, "cafe"},     {search_kind::regex, 1, "^t.*s$"},
                 {search_kind::substring, 1, "p t"}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.word);
      unsigned long all[16];
      unsigned long n = 0;
      unsigned long none[1];
      switch (c.kind) {
        // A limit of 0 asks for no matches, so the state read next is that of a search at its
        // beginning; `none` gives the call a buffer all the same.
        case search_kind::exact: ASSERT_EQ(zindSearchExact(h, c.word.c_str(), c.mode, 0, &n, none), 1); break;
        case search_kind::substring: ASSERT_EQ(zindSearchSub(h, c.word.c_str(), c.mode, 0, &n, none), 1); break;
        case search_kind::regex: ASSERT_EQ(zindSearchRegex(h, c.word.c_str(), c.mode, 0, &n, none), 1); break;
      }
      char *s = nullptr;
      // zindGetStateString hands back a string that the caller releases with std::free, which is
      // done right after copying it.
      ASSERT_EQ(zindGetStateString(h, &s), 1);
      const std::string state = s;
      std::free(s);
      // Regular-expression states are not compared with word_state_string; for them only the word
      // read back from the state is checked.
      if (c.kind != search_kind::regex) {
        EXPECT_EQ(state, word_state_string(c.kind, c.mode, c.word));
      }
      search_kind kind;
      int mode = -1;
      std::string word;
      const outcome parsed = parse_word_state(state, &kind, &mode, &word);
      ASSERT_TRUE(parsed.ok()) << parsed.message();
      EXPECT_EQ(word, c.word);

      // All matches at once, then the same from the restored state in batches of one.
      switch (c.kind) {
        // The same search with a limit of 16 gathers every match at once; n receives how many were
        // written into `all`.
        case search_kind::exact: ASSERT_EQ(zindSearchExact(h, c.word.c_str(), c.mode, 16, &n, all), 1); break;
        case search_kind::substring: ASSERT_EQ(zindSearchSub(h, c.word.c_str(), c.mode, 16, &n, all), 1); break;
        case search_kind::regex: ASSERT_EQ(zindSearchRegex(h, c.word.c_str(), c.mode, 16, &n, all), 1); break;
      }
      std::vector<unsigned long> fresh(all, all + n);
      EXPECT_FALSE(fresh.empty());
      // The state from the zero-limit search is restored, then matches are fetched one at a time
      // until a call returns n == 0.
      ASSERT_EQ(zindSetStateFromString(h, state.c_str()), 1);
      std::vector<unsigned long> restored;
      for (;;) {
        unsigned long one = 0;
        ASSERT_EQ(zindGetMoreMatches(h, 1, &n, &one), 1);
        if (n == 0) break;
        restored.push_back(one);
      }
      // Both lists are sorted before comparing, so they must hold the same matches, repeats
      // included, but not in the same order.
      std::sort(fresh.begin(), fresh.end());
      std::sort(restored.begin(), restored.end());
      EXPECT_EQ(restored, fresh);
    }
  }
}

}  // namespace
