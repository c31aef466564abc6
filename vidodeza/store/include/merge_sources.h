// A k-way merge of sorted sources, through a tournament of their next records.
#ifndef PAGESIFT_STORE_MERGE_SOURCES_H
#define PAGESIFT_STORE_MERGE_SOURCES_H

#include <cstddef>
#include <utility>
#include <vector>

#include "outcome.h"

// Merges records of type T from `count` sources, each giving its own in order through
// next(i, &record, &error) (false at its end), and hands them to emit(record) smallest first
// by `before`. Stops at the first failure of a source or of emit.
//
// The sources' next records are the leaves of a tree of losers: each inner node keeps the
// source that lost the match played there, and the winner of the whole tree is the smallest.
// When the winner has given its record and taken its next one, only the matches on its way to
// the root are played again: one comparison for each level, against the loser kept there.
template <typename T, typename Next, typename Before, typename Emit>
outcome merge_sources(std::size_t count, Next next, Before before, Emit emit) {
  if (count == 0) return outcome::success();
  std::size_t leaves = 1;
  while (leaves < count) leaves <<= 1;
  std::vector<T> head(leaves);
  std::vector<char> live(leaves, 0);  // the source has a record in head
  outcome error;
  for (std::size_t i = 0; i < count; ++i) {
    live[i] = next(i, &head[i], &error) ? 1 : 0;
    if (!error.ok()) return error;
  }
  // Whether source a's record goes before source b's; a source at its end goes last.
  auto beats = [&](std::size_t a, std::size_t b) { return live[a] && (!live[b] || !before(head[b], head[a])); };

  // loser[n] for the inner nodes 1 .. leaves-1 (node n's children are 2n and 2n+1, leaf i is
  // node leaves + i); the winners of the first round only serve to build it.
  std::vector<std::size_t> loser(leaves, 0);
  std::size_t winner = 0;
  {
    std::vector<std::size_t> won(2 * leaves);
    for (std::size_t i = 0; i < leaves; ++i) won[leaves + i] = i;
    for (std::size_t n = leaves - 1; n >= 1; --n) {
      const std::size_t a = won[2 * n];
      const std::size_t b = won[2 * n + 1];
      const bool a_wins = beats(a, b);
      won[n] = a_wins ? a : b;
      loser[n] = a_wins ? b : a;
    }
    winner = leaves == 1 ? 0 : won[1];
  }
  while (live[winner]) {
    if (outcome o = emit(head[winner]); !o.ok()) return o;
    live[winner] = next(winner, &head[winner], &error) ? 1 : 0;
    if (!error.ok()) return error;
    for (std::size_t n = (leaves + winner) / 2; n >= 1; n /= 2) {
      if (beats(loser[n], winner)) std::swap(loser[n], winner);
    }
  }
  return outcome::success();
}

#endif  // PAGESIFT_STORE_MERGE_SOURCES_H
