#include "keyword_site_memo.h"

#include "ascii_fold.h"

#include <new>
#include <utility>

keyword_site_memo::keyword_site_memo(std::size_t slots) {
  std::size_t n = 1;
  while (n < slots) n *= 2;
  mask_ = n - 1;
  ways_ = n < 4 ? n : 4;
  set_mask_ = n / ways_ - 1;
}

void keyword_site_memo::bind(const void *start_db, const void *strhan) {
  if (start_db == start_db_ && strhan == strhan_) return;
  forget();
  start_db_ = start_db;
  strhan_ = strhan;
}

void keyword_site_memo::forget() {
  for (slot &s : slots_) s.count = -1;
}

keyword_site_memo::key_ref keyword_site_memo::ref(const char *key) {
  std::size_t len = 0;
  const std::uint32_t h = ascii_folded_hash(key, &len);
  return key_ref{key, len, h};
}

void keyword_site_memo::prefetch(const key_ref &k) const {
  if (slots_.empty()) return;
  const slot *set = set_of(k.hash);
  // Every cache line the set's slots (and the short keys held inside them) lie on.
  const char *from = reinterpret_cast<const char *>(set);
  const char *last = reinterpret_cast<const char *>(set + ways_) - 1;
  for (const char *p = from; p <= last; p += 64) __builtin_prefetch(p);
  __builtin_prefetch(last);
}

int keyword_site_memo::find(const key_ref &k, const void *start_db, const void *strhan) {
  bind(start_db, strhan);
  if (slots_.empty()) return -1;
  const char *key = k.key;
  const std::size_t len = k.len;
  const std::uint32_t h = k.hash;
  const slot *set = set_of(h);
  for (std::size_t w = 0; w < ways_; ++w) {
    const slot &s = set[w];
    if (s.count >= 0 && s.hash == h && ascii_same_key(s.key.data(), s.key.size(), key, len)) {
      return s.count;
    }
  }
  return -1;
}

void keyword_site_memo::remember(const key_ref &k, int count, const void *start_db,
                                 const void *strhan) {
  if (count < 0) return;
  bind(start_db, strhan);
  try {
    if (slots_.empty()) slots_.resize(mask_ + 1);
    const char *key = k.key;
    const std::size_t len = k.len;
    const std::uint32_t h = k.hash;
    slot *set = set_of(h);
    // The key's own slot when it is there already, else the set's oldest: the slots of a set
    // run from the newest key to the oldest.
    std::size_t at = ways_ - 1;
    for (std::size_t w = 0; w < ways_; ++w) {
      if (set[w].count >= 0 && set[w].hash == h && ascii_same_key(set[w].key.data(), set[w].key.size(), key, len)) {
        at = w;
        break;
      }
    }
    slot &s = set[at];
    s.count = -1;
    s.key.assign(key, len);
    s.hash = h;
    s.count = count;
    for (; at > 0; --at) std::swap(set[at], set[at - 1]);
  } catch (const std::bad_alloc &) {
    // Not remembered: the next page asks the databases again.
  }
}
