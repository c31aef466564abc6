// The table matcher of patterns without back-references.
//
// Without back-references, whether items i.. of a pattern match the text from position j on
// depends on i and j alone. The matcher fills a table of those answers, one row of T + 1
// bits per item (T the text's length), from the last item to the first:
//
//   end of pattern          every position
//   group open or close     the next row
//   "$"                     position T, when the next row has it
//   one byte                t[j] matches and the next row has j + 1
//   a repeated byte         the next row has some j + c with low <= c <= min(most, run(j)),
//                           run(j) the number of bytes from j on that the item matches
//
// The last case is answered in constant time from running counts of the next row, so the
// whole table costs (items + 1) x (T + 1) steps. The match itself is then read off the
// table the way the backtracking matcher finds it: the leftmost start, and at every
// repeated item the most repetitions after which the rest still matches.
#include <cstdint>
#include <cstring>

#include "regex_compiled.h"

namespace zind_regexp {
namespace {

// Rows of bits over the positions 0..T, kept in the state's work space.
class bit_rows {
 public:
  bit_rows(std::vector<std::uint64_t>& store, std::size_t rows, std::size_t positions)
      : store_(store), words_((positions + 63) / 64) {
    store_.assign(rows * words_, 0);
  }
  bool get(std::size_t row, std::size_t j) const {
    return (store_[row * words_ + j / 64] >> (j % 64)) & 1u;
  }
  void set(std::size_t row, std::size_t j) {
    store_[row * words_ + j / 64] |= std::uint64_t{1} << (j % 64);
  }
  void copy(std::size_t to, std::size_t from) {
    std::memcpy(&store_[to * words_], &store_[from * words_], words_ * sizeof(std::uint64_t));
  }

 private:
  std::vector<std::uint64_t>& store_;
  std::size_t words_;
};

}  // namespace

int table_match(regexp_state& st, const char* string, const unsigned char* ep, bool anchored) {
  const auto* t = reinterpret_cast<const unsigned char*>(string);
  const std::size_t T = std::strlen(string);

  // Every item takes at least one byte of the compiled buffer.
  item items[kExpBufSize];
  std::size_t n = 0;
  for (;;) {
    const item it = next_item(ep);
    if (!is_item_op(it.op)) break;
    if (it.op == kBack || n == kExpBufSize) return 0;  // not for this matcher
    items[n++] = it;
  }
  // Anchored, a first item that takes exactly one byte must match the first byte.
  if (anchored && n > 0 && !items[0].repeated && items[0].op != kGroupOpen &&
      items[0].op != kDollar && !one_matches(items[0].op, items[0].operand, t[0]))
    return 0;
  // A byte that every match holds (a literal that is not optional) and the text lacks
  // settles the answer at once; most keys of a search end here.
  for (std::size_t i = 0; i < n; ++i) {
    if (items[i].op == kChar && (!items[i].repeated || items[i].low > 0) &&
        std::memchr(t, *items[i].operand, T) == nullptr)
      return 0;
  }

  bit_rows rows(st.table, n + 1, T + 1);
  for (std::size_t j = 0; j <= T; ++j) rows.set(n, j);
  std::vector<std::uint32_t>& before = st.counts;  // set bits of the next row before j
  for (std::size_t i = n; i-- > 0;) {
    const item& it = items[i];
    if (it.op == kGroupOpen || it.op == kGroupClose) {
      rows.copy(i, i + 1);
    } else if (it.op == kDollar) {
      if (rows.get(i + 1, T)) rows.set(i, T);
    } else if (!it.repeated) {
      for (std::size_t j = 0; j < T; ++j) {
        if (one_matches(it.op, it.operand, t[j]) && rows.get(i + 1, j + 1)) rows.set(i, j);
      }
    } else {
      before.assign(T + 2, 0);
      for (std::size_t j = 0; j <= T; ++j) before[j + 1] = before[j] + (rows.get(i + 1, j) ? 1 : 0);
      const auto low = static_cast<std::size_t>(it.low);
      const std::size_t most = it.most < 0 ? T : static_cast<std::size_t>(it.most);
      std::size_t run = 0;  // bytes from j on that the item matches
      for (std::size_t j = T + 1; j-- > 0;) {
        run = j < T && one_matches(it.op, it.operand, t[j]) ? run + 1 : 0;
        const std::size_t hi = run < most ? run : most;
        if (hi >= low && before[j + hi + 1] > before[j + low]) rows.set(i, j);
      }
    }
  }

  std::size_t j = 0;
  if (!anchored) {
    while (j <= T && !rows.get(0, j)) ++j;
  }
  if (j > T || !rows.get(0, j)) return 0;
  st.loc1 = string + j;
  for (std::size_t i = 0; i < n; ++i) {
    const item& it = items[i];
    if (it.op == kGroupOpen) {
      st.braslist[*it.operand] = string + j;
    } else if (it.op == kGroupClose) {
      st.braelist[*it.operand] = string + j;
    } else if (it.op == kDollar) {
      // j is T
    } else if (!it.repeated) {
      ++j;
    } else {
      const std::size_t most = it.most < 0 ? T : static_cast<std::size_t>(it.most);
      std::size_t c = 0;
      while (c < most && one_matches(it.op, it.operand, t[j + c])) ++c;
      while (!rows.get(i + 1, j + c)) --c;  // the table promises a c >= low
      j += c;
    }
  }
  st.loc2 = string + j;
  return 1;
}

}  // namespace zind_regexp
