// Test helpers for the trie build (see trie_build_util.h).
#include "trie_build_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <string_view>

namespace trie_test {

// EXPECT rather than ASSERT lets the test go on, and the handle is returned to the caller even
// when it is null.
unique_file temp_file(const std::string &contents) {
  unique_file fp = testsupport::temp_stream(contents);
  EXPECT_NE(nullptr, fp.get());
  return fp;
}

// Copies the whole stream into native-order 32-bit words; any 1 to 3 bytes past the last multiple
// of four are dropped.
std::vector<std::int32_t> file_words(FILE *fp) {
  std::string bytes = testsupport::stream_bytes(fp);
  std::vector<std::int32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// All four files are created in the initializer list, so they exist before the constructor body
// binds each stream to the fresh handle.
build_fixture::build_fixture()
    : text(temp_file()), infix(temp_file()), level(temp_file()), paged(temp_file()) {
  EXPECT_EQ(1, morvitAlloc(&cf));
  morvitSetTextFP(cf, text.get());
  morvitSetInfixFP(cf, infix.get());
  morvitSetLevelFP(cf, level.get());
  morvitSetPagedFP(cf, paged.get());
}

// Members are destroyed after this body runs, so the four files outlive morvitFree.
build_fixture::~build_fixture() { morvitFree(&cf); }

// The handle is given the new stream's pointer so that it no longer refers to the stream it
// replaced.
void build_fixture::set_text(const std::string &t) {
  text = temp_file(t);
  morvitSetTextFP(cf, text.get());
}

// prevnl lives in the caller's state, so a newline at a window's last byte marks offset 0 of the
// next window; with "a\nb", offset 2 is marked.
void index_after_newline(void *run, morvit_mark_fn mark, long n, const char *window, void *arg) {
  auto *state = static_cast<after_newline_state *>(arg);
  for (long i = 0; i < n; ++i) {
    if (state->prevnl) {
      mark(run, i);
      state->prevnl = 0;
    } else if (window[i] == '\n') {
      state->prevnl = 1;
    }
  }
}

namespace {

// Mode 0 strips accents and lowers case, mode 1 only lowers, mode 2 only strips, and any other
// mode leaves the byte unchanged; accents are stripped first, so a byte mapped into A..Z is
// lowered afterward.
unsigned char fold_byte(int mode, unsigned char c) {
  // Written from the maps' definitions, independently of the library's fold tables.
  auto lower = [](unsigned char x) -> unsigned char {
    if (x >= 'A' && x <= 'Z') return static_cast<unsigned char>(x + 0x20);
    // Adds 0x20 to 0xC0..0xDE except 0xD7, the same offset used for ASCII capitals.
    if (x >= 0xC0 && x <= 0xDE && x != 0xD7) return static_cast<unsigned char>(x + 0x20);
    return x;
  };
  if (mode == 0 || mode == 2) c = _morvitChNoAccent[c];
  if (mode == 0 || mode == 1) c = lower(c);
  return c;
}

// Counts zero bits from bit 7 downward in the low byte: 0x10 gives 3, and 0 gives 8.
int leading_zeros8(unsigned v) {
  int n = 0;
  for (int bit = 7; bit >= 0 && !((v >> bit) & 1); --bit) ++n;
  return n;
}

}  // namespace

// Folds the text, sorts the chosen start positions by folded suffix and writes 0, then each
// position as ~pos, then 0; from the second suffix on, the position is preceded by 1 plus the
// index of the first differing bit against the previous suffix.
std::vector<std::int32_t> model_infix(const std::string &text, int mode, points which) {
  std::string folded(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    folded[i] = static_cast<char>(fold_byte(mode, static_cast<unsigned char>(text[i])));
  std::vector<std::size_t> pos;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (which == points::every_byte || (i > 0 && text[i - 1] == '\n')) pos.push_back(i);
  std::string_view all(folded);
  // Distinct positions give suffixes of different lengths, so no two compare equal and the order
  // is fixed.
  std::sort(pos.begin(), pos.end(),
            [&](std::size_t a, std::size_t b) { return all.substr(a) < all.substr(b); });
  std::vector<std::int32_t> words{0};
  for (std::size_t k = 0; k < pos.size(); ++k) {
    if (k > 0) {
      std::string_view a = all.substr(pos[k - 1]), b = all.substr(pos[k]);
      std::size_t i = 0;
      while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
      unsigned ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
      unsigned cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
      // For "ab" against "ac", i = 1 and 'b' ^ 'c' = 1 has 7 leading zeros, giving 8 + 7 + 1 = 16;
      // for "a" against "ab", the missing byte counts as 0 and 0x62 has 1 leading zero, giving 10.
      words.push_back(static_cast<std::int32_t>(8 * i + leading_zeros8(ca ^ cb) + 1));
    }
    // ~pos equals -pos - 1, so even position 0 becomes -1 and never collides with the zero ends or
    // the positive heights.
    words.push_back(~static_cast<std::int32_t>(pos[k]));
  }
  words.push_back(0);
  return words;
}

namespace {

struct leaf_seq {
  std::vector<std::uint32_t> start;  // offset + 1
  // height[0] is padding that is never read, since a split always starts at lo + 1.
  std::vector<long> height;          // height[i]: between leaves i - 1 and i
};

// Splits lo..hi at the boundary with the smallest height, taking the first on ties; the root
// stores that height, and a child stores its height minus its parent's minus 1, so a split at 15
// under a parent at 10 stores 4.
void add_subtree(const leaf_seq &s, std::size_t lo, std::size_t hi, long parent_height,
                 std::size_t depth, model_levels &levels) {
  if (levels.size() <= depth) levels.resize(depth + 1);
  if (lo == hi) {
    levels[depth].push_back({true, s.start[lo]});
    return;
  }
  std::size_t split = lo + 1;
  for (std::size_t i = lo + 2; i <= hi; ++i)
    if (s.height[i] < s.height[split]) split = i;
  long h = s.height[split];
  long value = parent_height < 0 ? h : h - parent_height - 1;
  levels[depth].push_back({false, static_cast<std::uint32_t>(value)});
  // Left before right: every level then collects its nodes left to right.
  add_subtree(s, lo, split - 1, h, depth + 1, levels);
  add_subtree(s, split, hi, h, depth + 1, levels);
}

}  // namespace

// Skips the leading and trailing zero words; each negative word becomes a start of pos + 1, and a
// zero height is padded in so that height[i] always sits before leaf i.
model_levels model_trie(const std::vector<std::int32_t> &infix) {
  leaf_seq s;
  for (std::size_t i = 1; i + 1 < infix.size(); ++i) {
    if (infix[i] < 0) {
      s.start.push_back(static_cast<std::uint32_t>(-infix[i]));
      if (s.height.size() < s.start.size()) s.height.push_back(0);
    } else {
      s.height.push_back(infix[i]);
    }
  }
  model_levels levels;
  if (!s.start.empty()) add_subtree(s, 0, s.start.size() - 1, -1, 0, levels);
  return levels;
}

// The last word holds the level count, and the words just before it hold each level's first page;
// a word's low two bits are its type: 0 or 1 is a node (1 is a start), 2 jumps to page value, and
// 3 ends the level.
model_levels read_level_file(FILE *fp, int page_size) {
  std::vector<std::int32_t> words = file_words(fp);
  model_levels levels;
  if (words.empty()) {
    ADD_FAILURE() << "empty level file";
    return levels;
  }
  auto nlevs = static_cast<std::size_t>(words.back());
  if (nlevs + 1 > words.size()) {
    ADD_FAILURE() << "bad level count " << nlevs;
    return levels;
  }
  std::size_t per_page = static_cast<std::size_t>(page_size) / 4;
  for (std::size_t l = 0; l < nlevs; ++l) {
    std::vector<model_node> level;
    auto page = static_cast<std::uint32_t>(words[words.size() - 1 - nlevs + l]);
    // The guard caps the steps at the word count, so a cycle of jumps fails the test instead of
    // looping forever.
    std::size_t at = page * per_page, guard = 0;
    for (;;) {
      if (at >= words.size() || ++guard > words.size()) {
        ADD_FAILURE() << "level " << l << " runs off its pages";
        return levels;
      }
      auto w = static_cast<std::uint32_t>(words[at]);
      std::uint32_t type = w & 3, value = w >> 2;
      if (type == 3) break;
      if (type == 2) {
        at = value * per_page;
        continue;
      }
      level.push_back({type == 1, value});
      ++at;
    }
    levels.push_back(level);
  }
  return levels;
}

// Walks down from the last page, the root, which holds one first-level node; each band spans L
// levels of nodes, and the child pages found through each page's t-counts form the next band down.
model_levels read_paged_file(FILE *fp, int page_size, int L) {
  std::string bytes = testsupport::stream_bytes(fp);
  model_levels levels;
  if (bytes.size() % static_cast<std::size_t>(page_size) != 0) {
    ADD_FAILURE() << "paged file of " << bytes.size() << " bytes";
    return levels;
  }
  int npages = static_cast<int>(bytes.size() / static_cast<std::size_t>(page_size));
  if (npages == 0) return levels;
  auto word = [&](int page, std::size_t at) {
    std::uint32_t w;
    std::memcpy(&w, bytes.data() + static_cast<std::size_t>(page) * page_size + at, 4);
    return w;
  };
  std::map<int, int> band = {{npages - 1, 1}};  // page -> first-level nodes it holds
  int used_pages = 0, lowest_page = npages;
  for (int b = 0; !band.empty(); ++b) {
    int first = band.begin()->first, last = band.rbegin()->first;
    EXPECT_EQ(last - first + 1, static_cast<int>(band.size())) << "band " << b << " not contiguous";
    EXPECT_LT(last, lowest_page) << "band " << b << " after the band above it";
    lowest_page = first;
    std::map<int, int> below;
    int running_children = 0;
    for (auto [page, count] : band) {
      SCOPED_TRACE(testing::Message() << "page " << page << " band " << b);
      ++used_pages;
      // Word 0 counts the children of earlier pages in the band, word 1 gives the first child page
      // and word 2 gives the number of t-counts that follow.
      auto bCount = static_cast<int>(word(page, 0));
      auto nT = static_cast<int>(word(page, 8));
      EXPECT_EQ(running_children, bCount);
      std::size_t at = 12 + 4 * static_cast<std::size_t>(std::max(nT, 0));
      int width = count, last_skips = 0;
      for (int k = 0; k < L && width > 0; ++k) {
        std::size_t lev = static_cast<std::size_t>(b * L + k);
        if (levels.size() <= lev) levels.resize(lev + 1);
        int skips = 0;
        for (int j = 0; j < width; ++j, at += 4) {
          if (at + 4 > static_cast<std::size_t>(page_size)) {
            ADD_FAILURE() << "nodes run past the page";
            return levels;
          }
          std::uint32_t w = word(page, at);
          bool start = (w & 0x80000000u) != 0;
          levels[lev].push_back({start, w & 0x7FFFFFFFu});
          if (!start) ++skips;
        }
        last_skips = k == L - 1 ? skips : 0;
        // Each level is twice as wide as the skips above it: a root skip gives width 2, and if
        // both are skips, 4.
        width = 2 * skips;
      }
      for (std::size_t i = at; i < static_cast<std::size_t>(page_size); ++i)
        if (static_cast<unsigned char>(bytes[static_cast<std::size_t>(page) * page_size + i]) != 0x7F) {
          ADD_FAILURE() << "fill byte " << i << " is not 0x7F";
          break;
        }
      int children = 2 * last_skips;
      // A page without children must have no t-counts, and its first-child word must hold the fill
      // pattern.
      if (children == 0) {
        EXPECT_EQ(0, nT);
        EXPECT_EQ(0x7F7F7F7Fu, word(page, 4));
        continue;
      }
      if (nT < 2) {
        ADD_FAILURE() << "page with children has " << nT << " t-counts";
        return levels;
      }
      auto fcp = static_cast<int>(word(page, 4));
      std::vector<int> tc(static_cast<std::size_t>(nT));
      for (int i = 0; i < nT; ++i) tc[static_cast<std::size_t>(i)] = static_cast<int>(word(page, 12 + 4 * static_cast<std::size_t>(i)));
      // With bCount 3 and 4 children, tc = {2, 5, 8} passes, since 2 <= 3 < 5 and 5 < 7 <= 8.
      EXPECT_LE(tc[0], bCount);
      EXPECT_GT(tc[1], bCount);
      EXPECT_GE(tc[static_cast<std::size_t>(nT - 1)], bCount + children);
      if (nT > 2) {
        EXPECT_LT(tc[static_cast<std::size_t>(nT - 2)], bCount + children);
      }
      for (int i = 1; i < nT; ++i) {
        int child_page = fcp + i - 1;
        int n = tc[static_cast<std::size_t>(i)] - tc[static_cast<std::size_t>(i - 1)];
        // Neighbouring pages can share a child page; the first count recorded for it stands, and
        // later pages must agree with it.
        auto [it, fresh] = below.emplace(child_page, n);
        if (!fresh) {
          EXPECT_EQ(it->second, n) << "child page " << child_page;
        }
      }
      running_children += children;
    }
    band = std::move(below);
  }
  // Every page must be reached from the root.
  EXPECT_EQ(npages, used_pages) << "pages not reached from the root";
  return levels;
}

// Writes one line per level, such as "L1: k4 s7", with s for start nodes.
std::string render(const model_levels &levels) {
  std::string out;
  for (std::size_t l = 0; l < levels.size(); ++l) {
    out += "L" + std::to_string(l + 1) + ":";
    for (const model_node &n : levels[l])
      out += (n.start ? " s" : " k") + std::to_string(n.value);
    out += "\n";
  }
  return out;
}

}  // namespace trie_test
