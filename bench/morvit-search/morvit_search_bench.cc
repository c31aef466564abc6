// Speed of the trie search on a string-index-like text: a strings file of distinct
// generated words (one per line, starting with a newline, at least 8 MB), indexed at every
// byte under the case- and accent-insensitive mode, as the string index builds it.
//
// Measures, each as the median over many searches:
//   exact-key lookups, key "\nWORD\n", one hit wanted (search mode 1 as keyword weighting
//   asks, and mode 0);
//   3-letter prefix searches, key "\nABC", every hit drawn in batches of 1000.
// Prints `name value unit` lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "morvit.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t kTextBytes = 8u << 20;
constexpr int kExactLookups = 20000;
constexpr int kPrefixSearches = 2000;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<std::string> make_words(std::mt19937& rng) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz\xe9\xe8\xe0";
  std::unordered_set<std::string> seen;
  std::vector<std::string> words;
  std::size_t bytes = 1;
  while (bytes < kTextBytes) {
    std::string w;
    const int len = 4 + static_cast<int>(rng() % 9);
    for (int i = 0; i < len; ++i) w += letters[rng() % letters.size()];
    if (!seen.insert(w).second) continue;
    bytes += w.size() + 1;
    words.push_back(std::move(w));
  }
  return words;
}

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORKDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string text_path = dir + "/strings";
  const std::string paged_path = dir + "/paged";
  std::mt19937 rng(20261215);
  const std::vector<std::string> words = make_words(rng);
  // A work directory that already holds the built index (from an earlier run with the same
  // words) is searched as it is.
  std::FILE* built = std::fopen(paged_path.c_str(), "rb");
  const bool reuse = built != nullptr && std::fseek(built, 0, SEEK_END) == 0 && std::ftell(built) > 0;
  if (built != nullptr) std::fclose(built);
  if (!reuse) {
    std::FILE* f = std::fopen(text_path.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fputc('\n', f);
    for (const std::string& w : words) std::fprintf(f, "%s\n", w.c_str());
    std::fclose(f);
  }

  // Build with the library's driver.
  if (!reuse) {
    std::FILE* text = std::fopen(text_path.c_str(), "rb");
    std::FILE* infix = std::fopen((dir + "/infix").c_str(), "w+b");
    std::FILE* level = std::fopen((dir + "/level").c_str(), "w+b");
    std::FILE* paged = std::fopen(paged_path.c_str(), "w+b");
    morvit_config* cf = nullptr;
    if (text == nullptr || infix == nullptr || level == nullptr || paged == nullptr ||
        !morvitAlloc(&cf))
      return 1;
    morvitSetCaseSensitive(cf, CiAi);
    morvitSetSortMaxMem(cf, 64u << 20);
    morvitSetSortTempDir(cf, dir.c_str());
    morvitSetTextFP(cf, text);
    morvitSetInfixFP(cf, infix);
    morvitSetLevelFP(cf, level);
    morvitSetPagedFP(cf, paged);
    const auto t0 = clock_type::now();
    if (!morvitBuild(cf)) return 1;
    std::printf("morvit_search_build_time %.1f s\n", seconds_since(t0));
    morvitFree(&cf);
    for (std::FILE* f : {text, infix, level, paged}) std::fclose(f);
    std::remove((dir + "/infix").c_str());
    std::remove((dir + "/level").c_str());
  }

  std::FILE* text = std::fopen(text_path.c_str(), "rb");
  std::FILE* paged = std::fopen(paged_path.c_str(), "rb");
  morvit_config* cf = nullptr;
  if (text == nullptr || paged == nullptr || !morvitAlloc(&cf)) return 1;
  morvitSetCaseSensitive(cf, CiAi);
  morvitSetTextFP(cf, text);
  morvitSetPagedFP(cf, paged);
  std::fseek(text, 0, SEEK_END);
  std::fseek(paged, 0, SEEK_END);
  std::printf("morvit_search_text_size %ld bytes\n", std::ftell(text));
  std::printf("morvit_search_words %zu words\n", words.size());
  std::printf("morvit_search_paged_size %ld bytes\n", std::ftell(paged));

  // Exact-key lookups.
  std::vector<unsigned long> start(1000);
  // The first pass touches the index (page faults of the mapping, the page cache); the
  // second measures lookups on a warm index.
  for (const char* pass : {"cold", "warm"}) {
  for (int mode : {CiAs, CiAi}) {
    std::vector<double> us;
    int misses = 0;
    std::mt19937 pick(7);
    for (int i = 0; i < kExactLookups; ++i) {
      std::string key(1, '\n');
      key += words[pick() % words.size()];
      key += '\n';
      unsigned long n = 0;
      morvit_state* st = nullptr;
      const auto t0 = clock_type::now();
      const int rc = morvitSearchSub(cf, key.c_str(), mode, 1, &n, start.data(), &st);
      morvitFreeState(&st);
      us.push_back(seconds_since(t0) * 1e6);
      if (rc != 1 || n != 1) ++misses;
    }
    std::printf("morvit_exact_lookup_%s_mode%d_median %.2f us\n", pass, mode, median(us));
    if (misses != 0) std::printf("morvit_exact_lookup_mode%d_misses %d lookups\n", mode, misses);
  }
  }

  // 3-letter prefix searches.
  {
    std::vector<double> per_search;
    std::vector<double> per_offset;
    std::vector<double> counts;
    std::mt19937 pick(9);
    for (int i = 0; i < kPrefixSearches; ++i) {
      std::string key(1, '\n');
      key.append(words[pick() % words.size()], 0, 3);
      unsigned long total = 0;
      unsigned long n = 0;
      morvit_state* st = nullptr;
      const auto t0 = clock_type::now();
      if (morvitSearchSub(cf, key.c_str(), CiAi, start.size(), &n, start.data(), &st) != 1) return 1;
      total += n;
      while (n == start.size()) {
        if (morvitGetMoreStarts(cf, start.size(), &n, start.data(), st) != 1) return 1;
        total += n;
      }
      morvitFreeState(&st);
      const double t = seconds_since(t0) * 1e6;
      per_search.push_back(t);
      if (total > 0) per_offset.push_back(t / static_cast<double>(total));
      counts.push_back(static_cast<double>(total));
    }
    std::printf("morvit_prefix3_search_median %.2f us\n", median(per_search));
    std::printf("morvit_prefix3_per_offset_median %.3f us\n", median(per_offset));
    std::printf("morvit_prefix3_offsets_median %.0f offsets\n", median(counts));
  }
  morvitFree(&cf);
  std::fclose(text);
  std::fclose(paged);
  return 0;
}
