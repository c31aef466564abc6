// The distinct keys of one page, keys equal ignoring ASCII case counting as one.
//
// Each key added gets the next number (0, 1, ...); a key met again, in any spelling, finds
// the number of its first spelling. The keys are found through an open-addressing table of
// their case-folded hashes (ascii_folded_hash_n). Its slots are stamped with the page they
// belong to, so that starting the next page clears nothing. The keys' bytes belong to the
// caller and must last until clear().
#ifndef PAGESIFT_VIDODEZA_FOLDED_KEY_TABLE_H
#define PAGESIFT_VIDODEZA_FOLDED_KEY_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ascii_fold.h"
#include "keyword_site_memo.h"

class folded_key_table {
 public:
  using key_ref = keyword_site_memo::key_ref;

  // The number of the key equal ignoring case to the len bytes at `word` (whose
  // ascii_folded_hash_n is h), or -1 when the page has no such key yet.
  std::int32_t find(const char *word, std::size_t len, std::uint32_t h) {
    if (slots_.empty()) return -1;  // add() makes the table first
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = h & mask;
    for (; slots_[at].page == page_; at = (at + 1) & mask) {
      const slot &s = slots_[at];
      const key_ref &r = refs_[static_cast<std::size_t>(s.key)];
      if (s.hash == h && ascii_same_key(r.key, r.len, word, len)) return s.key;
    }
    free_ = at;
    return -1;
  }

  // Adds the key that the last find() did not find, its lasting bytes at `key`; it gets the
  // number size() had. Throws std::bad_alloc, the table then staying as it was. (Always
  // inlined: it runs for every new keyword of every page, and a call cost more than it does.)
  [[gnu::always_inline]] void add(const char *key, std::size_t len, std::uint32_t h) {
    if (refs_.size() == refs_.capacity()) refs_.reserve(2 * refs_.size() + 64);
    std::size_t at = free_;
    if (2 * (refs_.size() + 1) > slots_.size()) {
      grow();
      at = free_slot(h);
    }
    slots_[at] = slot{h, static_cast<std::int32_t>(refs_.size()), page_};
    refs_.push_back(key_ref{key, len, h});  // cannot fail: reserved above
  }

  std::size_t size() const { return refs_.size(); }
  // The keys in the order of their numbers, with their lengths and hashes.
  const key_ref *refs() const { return refs_.data(); }

  // Forgets the page's keys.
  void clear() {
    refs_.clear();
    // Slots stamped with an earlier page are free; when the stamp wraps, every slot is freed.
    if (++page_ == 0) {
      for (slot &s : slots_) s.page = 0;
      page_ = 1;
    }
  }

 private:
  struct slot {
    std::uint32_t hash;
    std::int32_t key;    // the key's number
    std::uint32_t page;  // the slot is in use when this is the current page's stamp
  };

  std::size_t free_slot(std::uint32_t h) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = h & mask;
    while (slots_[at].page == page_) at = (at + 1) & mask;
    return at;
  }

  // Doubles the table (first 1024 slots) and places the page's keys again.
  void grow() {
    std::vector<slot> bigger(slots_.empty() ? 1024 : 2 * slots_.size(), slot{0, 0, 0});
    slots_.swap(bigger);
    for (std::size_t i = 0; i < refs_.size(); ++i) {
      slots_[free_slot(refs_[i].hash)] = slot{refs_[i].hash, static_cast<std::int32_t>(i), page_};
    }
  }

  std::vector<slot> slots_;
  std::vector<key_ref> refs_;
  std::uint32_t page_ = 1;
  std::size_t free_ = 0;  // where the last find() that failed would place its key
};

#endif  // PAGESIFT_VIDODEZA_FOLDED_KEY_TABLE_H
