// A stable ordering of records by a 32-bit signed key, for the many records of a site that are
// ordered by a string start: a radix sort 11 bits of the key at a time, lowest first, that
// skips a pass whose digit all keys share. Records of equal keys keep their order.
//
//   stable_sort_by_int32(&postings, [](const site_posting &p) { return p.start; });
#ifndef PAGESIFT_BASE_RADIX_SORT_H
#define PAGESIFT_BASE_RADIX_SORT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename T, typename Key>
void stable_sort_by_int32(std::vector<T> *v, Key key) {
  constexpr unsigned kBits = 11;
  constexpr std::size_t kDigits = std::size_t{1} << kBits;
  std::vector<T> other(v->size());
  std::vector<std::size_t> at(kDigits + 1);
  for (unsigned shift = 0; shift < 32; shift += kBits) {
    // The sign bit turned over, so that negative keys go first.
    auto digit = [&key, shift](const T &x) {
      return ((static_cast<std::uint32_t>(static_cast<std::int32_t>(key(x))) ^ 0x80000000u) >> shift) & (kDigits - 1);
    };
    std::fill(at.begin(), at.end(), 0);
    for (const T &x : *v) ++at[digit(x) + 1];
    if (!v->empty() && at[digit(v->front()) + 1] == v->size()) continue;
    for (std::size_t d = 0; d < kDigits; ++d) at[d + 1] += at[d];
    for (const T &x : *v) other[at[digit(x)]++] = x;
    v->swap(other);
  }
}

#endif  // PAGESIFT_BASE_RADIX_SORT_H
