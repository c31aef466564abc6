// Every search against brute force over random key sets: both database types; before any
// build, after a build, and after further appends past the split (indexed and unindexed keys
// mixed); exact and substring searches in all four case/accent modes and regular expressions;
// fetched in batches of several sizes, with the search moved between two handles through
// state strings after every batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "stridx_test_util.h"
#include "testsupport.h"

namespace {

using stridx_test::kind;
using stridx_test::model_key;
using stridx_test::render;

// Plain letters in both cases plus the high bytes 0xE9, 0xC9, 0xE8, 0xF1 and 0xD1; fourteen
// symbols keep repeats, shared prefixes and case or accent variants frequent among random keys.
constexpr char kAlphabet[] = {'a',    'b',    'c',    'A',    'B',    'C',    'e',
                              'E',    '\xE9', '\xC9', '\xE8', 'n',    '\xF1', '\xD1'};

std::string random_key(std::mt19937& rng) {
  // Length 1 to 6, each byte drawn uniformly from the alphabet, so a key is never empty.
  std::uniform_int_distribution<int> len(1, 6);
  std::uniform_int_distribution<std::size_t> ch(0, sizeof kAlphabet - 1);
  std::string k;
  for (int n = len(rng); n > 0; --n) k += kAlphabet[ch(rng)];
  return k;
}

// A variant of a key: case or accent of some letters changed.
std::string variant(std::mt19937& rng, std::string k) {
  // Each byte is changed with probability one half and at most one step: e, 0xE9 and 0xC9 rotate
  // into each other, n goes to 0xF1 and 0xF1 to 0xD1, a and A swap, b becomes B; other bytes stay.
  for (char& c : k) {
    if (rng() % 2 != 0) continue;
    switch (c) {
      case 'a': c = 'A'; break;
      case 'A': c = 'a'; break;
      case 'b': c = 'B'; break;
      case 'e': c = '\xE9'; break;
      case '\xE9': c = '\xC9'; break;
      case '\xC9': c = 'e'; break;
      case 'n': c = '\xF1'; break;
      case '\xF1': c = '\xD1'; break;
      default: break;
    }
  }
  return k;
}

std::vector<std::string> random_keys(std::mt19937& rng, std::size_t n,
                                     const std::vector<std::string>& earlier) {
  std::vector<std::string> keys;
  while (keys.size() < n) {
    // Once some new keys exist, half of the draws derive from them rather than from the earlier
    // set, so a batch also contains relatives of its own keys.
    const std::vector<std::string>& pool = !keys.empty() && rng() % 2 ? keys : earlier;
    const unsigned r = rng() % 6;
    // r of 0 or 1, or an empty pool, gives a fresh key; 2 a variant; 3 a prefix of 1 to all bytes;
    // 4 a suffix dropping 1 to size-1 leading bytes when the base is longer than one; otherwise
    // the base plus one or two fresh bytes.
    if (pool.empty() || r < 2) {
      keys.push_back(random_key(rng));
    } else {
      const std::string& base = pool[rng() % pool.size()];
      if (r == 2) {
        keys.push_back(variant(rng, base));
      } else if (r == 3) {
        keys.push_back(base.substr(0, 1 + rng() % base.size()));  // a prefix
      } else if (r == 4 && base.size() > 1) {
        keys.push_back(base.substr(1 + rng() % (base.size() - 1)));  // a suffix
      } else {
        keys.push_back(base + random_key(rng).substr(0, 2));  // an extension
      }
    }
  }
  return keys;
}

std::vector<std::string> queries(std::mt19937& rng, const std::vector<model_key>& keys) {
  std::vector<std::string> q = {"a", "zz", "ab", "\xE9", "E"};
  // Five fixed queries, then sixteen cycling through a whole key, a variant, a slice of up to two
  // bytes and a fresh key; keys must be non-empty for the modulo.
  for (int i = 0; i < 16; ++i) {
    const std::string& k = keys[rng() % keys.size()].text;
    switch (i % 4) {
      case 0: q.push_back(k); break;
      case 1: q.push_back(variant(rng, k)); break;
      case 2: q.push_back(k.substr(rng() % k.size(), 2)); break;
      default: q.push_back(random_key(rng)); break;
    }
  }
  return q;
}

// Regexes run in mode 0 only; they cover anchors, classes, a star and a back-reference.
const char* const kPatterns[] = {"^a", "b$", "a.c", "[bC]a", "^[^a]", "e*b", "\\(a\\)\\1", "^E"};

struct searcher {
  zind_stridx_handle* handles[2];
  // Index of the handle the next call uses; it persists between runs, so a search may start on
  // either handle.
  int current = 0;

  // Runs one search to its end in batches of `batch`, moving to the other handle through a
  // state string after every batch; returns all starts and checks each batch.
  std::vector<unsigned long> run(kind k, const std::string& key, int mode, unsigned long batch,
                                 std::size_t expected) {
    std::vector<unsigned long> all;
    std::vector<unsigned long> buf(batch);
    unsigned long nhits = 0;
    zind_stridx_handle* h = handles[current];
    int ok = 0;
    switch (k) {
      case kind::exact:
        ok = zindSearchExact(h, key.c_str(), mode, batch, &nhits, buf.data());
        break;
      case kind::substring:
        ok = zindSearchSub(h, key.c_str(), mode, batch, &nhits, buf.data());
        break;
      case kind::regex:
        ok = zindSearchRegex(h, key.c_str(), mode, batch, &nhits, buf.data());
        break;
    }
    EXPECT_EQ(ok, 1);
    // Each batch must hold at most batch hits, none twice, before the state moves to the other
    // handle and the next batch is fetched there; a batch of zero ends the search.
    for (std::size_t rounds = 0; nhits > 0; ++rounds) {
      EXPECT_LE(nhits, batch);
      std::set<unsigned long> in_batch(buf.begin(), buf.begin() + static_cast<long>(nhits));
      EXPECT_EQ(in_batch.size(), nhits) << "a key repeated within a batch";
      all.insert(all.end(), buf.begin(), buf.begin() + static_cast<long>(nhits));
      // Bound on rounds: with 3 expected hits the loop gives up once rounds passes 32.
      if (rounds > 8 * expected + 8) {
        ADD_FAILURE() << "search does not end";
        break;
      }
      char* state = nullptr;
      EXPECT_EQ(zindGetStateString(handles[current], &state), 1);
      current = 1 - current;
      EXPECT_EQ(zindSetStateFromString(handles[current], state), 1) << state;
      std::free(state);
      EXPECT_EQ(zindGetMoreMatches(handles[current], batch, &nhits, buf.data()), 1);
    }
    return all;
  }
};

void check_database(const std::string& dir, int type, std::mt19937& rng) {
  // The model keys come from the strings file itself, so one check covers unbuilt, built and
  // appended states alike.
  const std::vector<model_key> keys =
      stridx_test::keys_of(testsupport::read_file(dir + "/Stridx.Strings"));
  stridx_test::handle_ptr a = stridx_test::open_search(dir);
  stridx_test::handle_ptr b = stridx_test::open_search(dir);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  searcher s{{a.get(), b.get()}};
  const unsigned long kBatches[] = {1, 3, 1000};
  auto check = [&](kind k, const std::string& key, int mode) {
    const std::vector<unsigned long> want = stridx_test::brute_force(keys, type, k, key, mode);
    for (unsigned long batch : kBatches) {
      SCOPED_TRACE("key `" + key + "' mode " + std::to_string(mode) + " kind " +
                   std::to_string(static_cast<int>(k)) + " batch " + std::to_string(batch));
      std::vector<unsigned long> got = s.run(k, key, mode, batch, want.size());
      std::sort(got.begin(), got.end());
      // Repeats across batches are tolerated only for substring searches in a STRIDX_CHARS
      // database; run still forbids them within a batch.
      const bool repeats_allowed = k == kind::substring && type == STRIDX_CHARS;
      if (repeats_allowed) got.erase(std::unique(got.begin(), got.end()), got.end());
      EXPECT_EQ(render(got), render(want));
    }
  };
  for (const std::string& q : queries(rng, keys)) {
    for (int mode = 0; mode < 4; ++mode) {
      check(kind::exact, q, mode);
      check(kind::substring, q, mode);
    }
  }
  for (const char* p : kPatterns) check(kind::regex, p, 0);
}

TEST(SearchProperty, MatchesBruteForceBeforeAndAfterBuildsAndAppends) {
  for (unsigned seed : {1u, 2u, 3u}) {
    for (int type : {STRIDX_CHARS, STRIDX_WORDS}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " type " + std::to_string(type));
      std::mt19937 rng(seed);
      testsupport::scratch_dir dir;
      // One rng drives keys and queries, so each stage draws different queries.
      const std::vector<std::string> first = random_keys(rng, 150, {});
      stridx_test::create_db(dir.path(), type, first);
      {
        SCOPED_TRACE("before any build");
        check_database(dir.path(), type, rng);
      }
      ASSERT_TRUE(stridx_test::build_index(dir.path()));
      {
        SCOPED_TRACE("after a build");
        check_database(dir.path(), type, rng);
      }
      // Appended keys draw partly from the first set, mixing variants of indexed keys into the
      // unindexed text.
      stridx_test::append_keys(dir.path(), random_keys(rng, 100, first));
      {
        SCOPED_TRACE("indexed and unindexed keys");
        check_database(dir.path(), type, rng);
      }
      // After the first configuration with a failure, the remaining seeds and types are skipped.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
