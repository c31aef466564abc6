// A k-way merge of sorted sources, through a heap of their next records.
#ifndef PAGESIFT_STORE_MERGE_SOURCES_H
#define PAGESIFT_STORE_MERGE_SOURCES_H

#include <cstddef>
#include <queue>
#include <utility>
#include <vector>

#include "outcome.h"

// Merges records of type T from `count` sources, each giving its own in order through
// next(i, &record, &error) (false at its end), and hands them to emit(record) smallest first
// by `before`. Stops at the first failure of a source or of emit.
template <typename T, typename Next, typename Before, typename Emit>
outcome merge_sources(std::size_t count, Next next, Before before, Emit emit) {
  using item = std::pair<T, std::size_t>;
  auto after = [&before](const item &a, const item &b) { return before(b.first, a.first); };
  std::priority_queue<item, std::vector<item>, decltype(after)> heap(after);
  outcome error;
  for (std::size_t i = 0; i < count; ++i) {
    T r;
    if (next(i, &r, &error)) heap.push({r, i});
    if (!error.ok()) return error;
  }
  while (!heap.empty()) {
    const auto [r, i] = heap.top();
    heap.pop();
    if (outcome o = emit(r); !o.ok()) return o;
    T n;
    if (next(i, &n, &error)) heap.push({n, i});
    if (!error.ok()) return error;
  }
  return outcome::success();
}

#endif  // PAGESIFT_STORE_MERGE_SOURCES_H
