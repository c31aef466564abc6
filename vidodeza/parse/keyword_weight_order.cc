// See keyword_weight_order.h.
#include "keyword_weight_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

std::uint64_t weight_order_key(double w) {
  if (std::isnan(w)) return UINT64_MAX;
  if (w == 0) w = 0;  // -0 weighs as much as +0
  std::uint64_t bits;
  std::memcpy(&bits, &w, sizeof bits);
  // The bit patterns of doubles order as the doubles once negative ones are inverted and
  // positive ones get the sign bit; the complement puts the heaviest first. No number but
  // a NaN's pattern comes out as UINT64_MAX.
  const std::uint64_t ascending = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
  return ~ascending;
}

bool sort_by_weight(keyword_elmt_t **list, int count) {
  if (count <= 1) return true;
  const auto n = static_cast<std::size_t>(count);
  struct slot {
    std::uint64_t key;
    int weight;  // index into `weights`; -1: empty
  };
  struct distinct {
    std::uint64_t key;
    int count;  // keywords of this weight
    int at;     // where the next of them goes in the sorted list
  };
  // Reused from page to page.
  static std::vector<slot> table;  // open addressing, distinct weights by key
  static std::vector<distinct> weights;
  static std::vector<int> weight_of;  // per keyword, its index into `weights`
  static std::vector<int> order;      // `weights` indexes, heaviest first
  static std::vector<keyword_elmt_t *> sorted;
  try {
    std::size_t capacity = 64;
    while (capacity < 2 * n) capacity *= 2;
    table.assign(capacity, slot{0, -1});
    weights.clear();
    weight_of.resize(n);
    sorted.resize(n);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t key = weight_order_key(list[i]->w);
      std::size_t at = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15u) >> 32) & mask;
      while (table[at].weight >= 0 && table[at].key != key) at = (at + 1) & mask;
      if (table[at].weight < 0) {
        table[at] = slot{key, static_cast<int>(weights.size())};
        weights.push_back(distinct{key, 0, 0});
      }
      ++weights[static_cast<std::size_t>(table[at].weight)].count;
      weight_of[i] = table[at].weight;
    }
    order.resize(weights.size());
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (std::size_t d = 0; d < weights.size(); ++d) order[d] = static_cast<int>(d);
  std::sort(order.begin(), order.end(), [](int a, int b) {
    return weights[static_cast<std::size_t>(a)].key < weights[static_cast<std::size_t>(b)].key;
  });
  // A weight's keywords come after those of every heavier weight, in their present order.
  int at = 0;
  for (const int d : order) {
    distinct &w = weights[static_cast<std::size_t>(d)];
    w.at = at;
    at += w.count;
  }
  for (std::size_t i = 0; i < n; ++i) {
    distinct &w = weights[static_cast<std::size_t>(weight_of[i])];
    sorted[static_cast<std::size_t>(w.at++)] = list[i];
  }
  std::copy(sorted.begin(), sorted.end(), list);
  return true;
}
