// Trie build benchmark.
//
//   morvit_build_bench generate FILE            writes a strings file of distinct words, one per
//                                               line, starting with a newline (at least 8 MB)
//   morvit_build_bench build FILE MEM POINTS    builds a case- and accent-insensitive trie over
//                                               it with MEM bytes of sort memory; POINTS is
//                                               "chars" (every byte) or "words" (key starts)
//
// Each build runs in a process of its own so that its peak resident memory is its own; it
// prints "name value unit" lines: wall seconds and MB/s of text, the process's CPU seconds
// (user + system) and MB/s per CPU second (steadier on a shared machine), peak resident memory
// and the size of the paged file.  With MORVIT_BENCH_KEEP=PREFIX set, the infix, level and
// paged files are written to PREFIX.infix, PREFIX.level and PREFIX.paged and kept, so that two
// builds can be compared byte for byte.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "morvit.h"
#include "unique_file.h"

namespace {

constexpr std::size_t kTextBytes = 8u << 20;

int generate(const char *path) {
  unique_file out(std::fopen(path, "w"));
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  std::string text = "\n";
  // Distinct words: a bijection of the counter, written in base 26 without a leading 'a'.
  for (std::uint32_t i = 0; text.size() < kTextBytes; ++i) {
    std::uint32_t x = i * 2654435761u;
    do {
      text += static_cast<char>('a' + x % 26);
      x /= 26;
    } while (x != 0);
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), out.get());
  return close_file_checked(out) ? 0 : 1;
}

void index_words(void *run, morvit_mark_fn mark, long n, const char *window, void *arg) {
  int *prevnl = static_cast<int *>(arg);
  for (long i = 0; i < n; ++i) {
    if (*prevnl) {
      mark(run, i);
      *prevnl = 0;
    } else if (window[i] == '\n') {
      *prevnl = 1;
    }
  }
}

int build(const char *path, std::size_t mem, const char *points) {
  const unique_file text_file(std::fopen(path, "r"));
  unique_file infix_file, level_file, paged_file;
  if (const char *keep = std::getenv("MORVIT_BENCH_KEEP")) {
    std::string prefix = keep;
    infix_file.reset(std::fopen((prefix + ".infix").c_str(), "w+b"));
    level_file.reset(std::fopen((prefix + ".level").c_str(), "w+b"));
    paged_file.reset(std::fopen((prefix + ".paged").c_str(), "w+b"));
  } else {
    infix_file.reset(std::tmpfile());
    level_file.reset(std::tmpfile());
    paged_file.reset(std::tmpfile());
  }
  FILE *text = text_file.get(), *infix = infix_file.get(), *level = level_file.get(),
       *paged = paged_file.get();
  if (text == nullptr || infix == nullptr || level == nullptr || paged == nullptr) {
    std::perror("open");
    return 1;
  }
  morvit_config *cf = nullptr;
  if (!morvitAlloc(&cf)) return 1;
  morvitSetCaseSensitive(cf, CiAi);
  morvitSetTextFP(cf, text);
  morvitSetInfixFP(cf, infix);
  morvitSetLevelFP(cf, level);
  morvitSetPagedFP(cf, paged);
  morvitSetSortMaxMem(cf, mem);
  if (std::getenv("MORVIT_BENCH_STATS") != nullptr) morvitSetStats(cf, 1);
  int prevnl = 0;
  bool words = std::strcmp(points, "words") == 0;
  if (words) morvitSetIndexPointsFunction(cf, index_words, &prevnl);

  auto t0 = std::chrono::steady_clock::now();
  int ok = morvitBuild(cf);
  auto t1 = std::chrono::steady_clock::now();
  if (!ok) return 1;
  double seconds = std::chrono::duration<double>(t1 - t0).count();
  double mb = static_cast<double>(_morvitFpSize(text)) / 1e6;
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::string name = std::string("morvit_build_") + points + "_mem" + std::to_string(mem / 1000000) + "mb";
  std::printf("%s_seconds %.3f s\n", name.c_str(), seconds);
  std::printf("%s_throughput %.2f MB/s\n", name.c_str(), mb / seconds);
  double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::printf("%s_cpu_seconds %.3f s\n", name.c_str(), cpu);
  std::printf("%s_cpu_throughput %.2f MB/s\n", name.c_str(), mb / cpu);
  std::printf("%s_peak_rss %.1f MB\n", name.c_str(), static_cast<double>(ru.ru_maxrss) * 1024 / 1e6);
  std::printf("%s_paged_size %.2f MB\n", name.c_str(), static_cast<double>(_morvitFpSize(paged)) / 1e6);
  morvitFree(&cf);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "generate") == 0) return generate(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "build") == 0)
    return build(argv[2], std::strtoul(argv[3], nullptr, 10), argv[4]);
  std::fprintf(stderr, "usage: %s generate FILE | build FILE MEM chars|words\n", argv[0]);
  return 2;
}
