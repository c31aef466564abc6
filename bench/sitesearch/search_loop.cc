// Runs one search again and again on one open database and prints the time each took on
// average, in microseconds, and the total the search found:
//
//   bench_search_loop MASTER_DIR ROUNDS [-s] WORD...
//
// -s: substring search. The words are searched with the default case mode (AND).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "site_search.h"
#include "web_index.h"

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_search_loop MASTER_DIR ROUNDS [-s] WORD...\n");
    return 2;
  }
  web_index db;
  if (outcome o = db.open(argv[1]); !o.ok()) {
    std::fprintf(stderr, "bench_search_loop: %s\n", o.message().c_str());
    return 1;
  }
  const long rounds = std::strtol(argv[2], nullptr, 10);
  search_query q;
  int first = 3;
  if (std::strcmp(argv[first], "-s") == 0) {
    q.kind = search_kind::substring;
    ++first;
  }
  for (int i = first; i < argc; ++i) q.words.push_back(argv[i]);
  if (outcome o = check_query(&q); !o.ok() || rounds < 1) {
    std::fprintf(stderr, "bench_search_loop: %s\n", o.ok() ? "ROUNDS must be at least 1" : o.message().c_str());
    return 2;
  }
  search_outcome out;
  const auto start = std::chrono::steady_clock::now();
  for (long r = 0; r < rounds; ++r) {
    if (outcome o = run_search(db, q, nullptr, 10, &out); !o.ok()) {
      std::fprintf(stderr, "bench_search_loop: %s\n", o.message().c_str());
      return 1;
    }
  }
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  std::printf("%.1f us per search, total %zu, keyword index %s\n", took.count() / static_cast<double>(rounds),
              out.total, db.keywords() != nullptr ? "used" : "absent");
  return 0;
}
