// String index benchmark: append throughput, build times, exact-search latency, a 3-letter
// substring search in a "chars" database and a regex search over the whole strings file.
//
//   stridx_bench WORKDIR [NKEYS]
//
// Generates NKEYS (default 500000) distinct pseudo-random words, fills a "words" and a "chars"
// database in WORKDIR, and prints "name value unit" lines.  It also prints the substring and
// the pattern it used ("substr_key" and "regex_pattern" lines) so that run.sh can time grep
// with the same ones over WORKDIR/words/Stridx.Strings.
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "regex_engine.h"
#include "stridx_handle.h"
#include "unique_file.h"
#include "zindstridx.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// CPU time of the process: the machine may be shared, so wall-clock figures are printed
// beside CPU-time ones.
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}


std::vector<std::string> make_words(std::size_t n, std::mt19937& rng) {
  std::uniform_int_distribution<int> len(4, 12);
  std::uniform_int_distribution<int> letter(0, 25);
  std::unordered_set<std::string> seen;
  std::vector<std::string> words;
  words.reserve(n);
  while (words.size() < n) {
    std::string w;
    for (int k = len(rng); k > 0; --k) w += static_cast<char>('a' + letter(rng));
    if (seen.insert(w).second) words.push_back(w);
  }
  return words;
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "stridx_bench: %s failed\n", what);
  std::exit(1);
}

double g_fill_cpu = 0;  // CPU seconds of the last fill's append loop

double fill(const std::string& dir, int type, const std::vector<std::string>& words) {
  ::mkdir(dir.c_str(), 0755);
  unique_stridx h(zindNewStrIdx());
  if (!zindCreateStrIdx(h.get(), dir.c_str(), type)) die("create");
  const auto t0 = clock_type::now();
  const double c0 = cpu_seconds();
  unsigned long start = 0;
  for (const std::string& w : words) {
    if (!zindAppendKey(h.get(), w.c_str(), &start)) die("append");
  }
  h.reset();  // closing writes the buffered keys
  g_fill_cpu = cpu_seconds() - c0;
  return seconds_since(t0);
}

double build(const std::string& dir, const std::string& tmp) {
  unique_stridx h(zindNewStrIdx());
  zindSetBuildMaxMem(h.get(), 64u << 20);
  if (!zindSetTempDir(h.get(), tmp.c_str())) die("temporary directory");
  const auto t0 = clock_type::now();
  if (!zindOpenStrIdx(h.get(), dir.c_str(), STRIDX_BUILD) || !zindBuildStrIdx(h.get())) {
    die("build");
  }
  return seconds_since(t0);
}

double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2] * 1e6;
}

// Runs a search to its end in batches; returns the number of starts delivered.
unsigned long drain(zind_stridx_handle* h, int ok, unsigned long nhits, std::vector<unsigned long>& buf) {
  if (!ok) die("search");
  unsigned long total = 0;
  while (nhits > 0) {
    total += nhits;
    if (!zindGetMoreMatches(h, buf.size(), &nhits, buf.data())) die("continuation");
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stridx_bench WORKDIR [NKEYS]\n");
    return 2;
  }
  const std::string work = argv[1];
  const std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500000;
  std::mt19937 rng(20261215);
  const std::vector<std::string> words = make_words(n, rng);

  const std::string wdir = work + "/words";
  const std::string cdir = work + "/chars";
  const double append_s = fill(wdir, STRIDX_WORDS, words);
  std::printf("stridx_keys %zu keys\n", n);
  std::printf("stridx_append_rate %.0f keys/s\n", static_cast<double>(n) / append_s);
  std::printf("stridx_append_rate_cpu %.0f keys/s\n", static_cast<double>(n) / g_fill_cpu);
  std::printf("stridx_build_words_time %.2f s\n", build(wdir, work));

  // Exact searches, mode CiAs, one hit wanted, no unindexed text.
  {
    unique_stridx h(zindNewStrIdx());
    if (!zindOpenStrIdx(h.get(), wdir.c_str(), STRIDX_SEARCH)) die("search open");
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    std::vector<double> hit_t;
    std::vector<double> miss_t;
    std::vector<double> hit_cpu;   // CPU time per lookup, averaged over batches of kBatch
    std::vector<double> miss_cpu;
    constexpr int kBatch = 50;
    unsigned long start = 0;
    unsigned long nhits = 0;
    unsigned long found = 0;
    for (int b = 0; b < 400; ++b) {
      const bool miss = b % 2 == 1;
      std::vector<std::string> keys;
      for (int i = 0; i < kBatch; ++i) {
        keys.push_back(words[pick(rng)] + (miss ? "0" : ""));  // digits never occur in words
      }
      const double c0 = cpu_seconds();
      for (const std::string& key : keys) {
        const auto t0 = clock_type::now();
        if (!zindSearchExact(h.get(), key.c_str(), 1, 1, &nhits, &start)) die("exact search");
        (miss ? miss_t : hit_t).push_back(seconds_since(t0));
        found += nhits;
      }
      (miss ? miss_cpu : hit_cpu).push_back((cpu_seconds() - c0) / kBatch);
    }
    if (found != hit_t.size()) die("exact search answers");
    std::printf("stridx_exact_hit_median %.2f us\n", median_us(hit_t));
    std::printf("stridx_exact_miss_median %.2f us\n", median_us(miss_t));
    std::printf("stridx_exact_hit_median_cpu %.2f us\n", median_us(hit_cpu));
    std::printf("stridx_exact_miss_median_cpu %.2f us\n", median_us(miss_cpu));
  }

  // The "chars" database over the same keys: a 3-letter substring search, all matches.
  fill(cdir, STRIDX_CHARS, words);
  std::printf("stridx_build_chars_time %.2f s\n", build(cdir, work));
  {
    unique_stridx h(zindNewStrIdx());
    if (!zindOpenStrIdx(h.get(), cdir.c_str(), STRIDX_SEARCH)) die("search open");
    const std::string key = words[7].substr(1, 3);
    std::vector<unsigned long> buf(1000);
    unsigned long nhits = 0;
    const auto t0 = clock_type::now();
    const double c0 = cpu_seconds();
    const int ok = zindSearchSub(h.get(), key.c_str(), 3, buf.size(), &nhits, buf.data());
    const unsigned long total = drain(h.get(), ok, nhits, buf);
    const double s = seconds_since(t0);
    const double c = cpu_seconds() - c0;
    std::printf("substr_key %s\n", key.c_str());
    std::printf("stridx_substr3_chars_hits %lu keys\n", total);
    std::printf("stridx_substr3_chars_time %.3f ms\n", s * 1e3);
    std::printf("stridx_substr3_chars_time_cpu %.3f ms\n", c * 1e3);
  }

  // A regular expression over the whole strings file.
  {
    unique_stridx h(zindNewStrIdx());
    if (!zindOpenStrIdx(h.get(), wdir.c_str(), STRIDX_SEARCH)) die("search open");
    long size = 0;
    zindGetStringsFileSize(h.get(), &size);
    const char* pattern = "^a.*b[cd]e";
    std::vector<unsigned long> buf(1000);
    unsigned long nhits = 0;
    const auto t0 = clock_type::now();
    const double c0 = cpu_seconds();
    const int ok = zindSearchRegex(h.get(), pattern, 0, buf.size(), &nhits, buf.data());
    const unsigned long total = drain(h.get(), ok, nhits, buf);
    const double s = seconds_since(t0);
    const double c = cpu_seconds() - c0;
    std::printf("regex_pattern %s\n", pattern);
    std::printf("stridx_regex_hits %lu keys\n", total);
    std::printf("stridx_regex_rate %.1f MB/s\n", static_cast<double>(size) / s / 1e6);
    std::printf("stridx_regex_rate_cpu %.1f MB/s\n", static_cast<double>(size) / c / 1e6);
    std::printf("strings_file_size %ld bytes\n", size);
  }

  // The regex engine alone over the keys in memory: the table matcher that the search uses
  // for patterns without back-references, and backtracking on the same patterns.
  {
    std::string text;
    {
      const unique_file fp(std::fopen((wdir + "/Stridx.Strings").c_str(), "rb"));
      if (fp == nullptr) die("strings file");
      char block[65536];
      for (std::size_t n; (n = std::fread(block, 1, sizeof block, fp.get())) > 0;) text.append(block, n);
    }
    for (char& c : text) {
      if (c == '\n') c = '\0';  // every key terminated in place
    }
    const char* const kPatterns[] = {"^a.*b[cd]e", "qu", "[xyz]a*e$"};
    for (int i = 0; i < 3; ++i) {
      zind_regexp::regexp_state st;
      char expbuf[zind_regexp::kExpBufSize];
      if (zind_regexp::compile(st, kPatterns[i], expbuf, expbuf + sizeof expbuf, 0) != 0) die("compile");
      for (int table = 1; table >= 0; --table) {
        const double c0 = cpu_seconds();
        unsigned long hits = 0;
        for (std::size_t at = 1; at < text.size(); at += std::strlen(text.c_str() + at) + 1) {
          hits += table ? zind_regexp::step(st, text.c_str() + at, expbuf)
                        : zind_regexp::step_backtracking(st, text.c_str() + at, expbuf);
        }
        const double c = cpu_seconds() - c0;
        std::printf("regex_engine_%s_pattern%d_rate_cpu %.1f MB/s (%lu keys)\n",
                    table ? "table" : "backtracking", i + 1,
                    static_cast<double>(text.size()) / c / 1e6, hits);
      }
    }
    // Ten ".*", ".", 0x1a, ".*" on a 36-byte key: minutes by backtracking.
    zind_regexp::regexp_state st;
    char expbuf[zind_regexp::kExpBufSize];
    if (zind_regexp::compile(st, ".*.*.*.*.*.*.*.*.*.*.\x1a.*", expbuf, expbuf + sizeof expbuf, 0) != 0)
      die("compile");
    // Without the byte the answer comes at once; with it the whole table is filled.
    const char* const kKeys[] = {"abcdefghijklmnopqrstuvwxyzabcdefghij",
                                 "abcdefghijklmnopqrstuvwxyzabcdefghi\x1a"};
    for (int k = 0; k < 2; ++k) {
      const int reps = 100000;
      const double c0 = cpu_seconds();
      int hits = 0;
      for (int r = 0; r < reps; ++r) hits += zind_regexp::step(st, kKeys[k], expbuf);
      const double c = cpu_seconds() - c0;
      std::printf("regex_engine_table_many_dot_stars_%s_cpu %.3f us per 36-byte key (%d hits)\n",
                  k == 0 ? "no_1a" : "1a_last", c / reps * 1e6, hits);
    }
  }
  return 0;
}
