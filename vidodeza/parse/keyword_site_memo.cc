#include "keyword_site_memo.h"

#include <cstring>
#include <new>

keyword_site_memo::keyword_site_memo(std::size_t slots) {
  std::size_t n = 1;
  while (n < slots) n *= 2;
  mask_ = n - 1;
}

std::uint32_t keyword_site_memo::hash_of(const char *key, std::size_t len) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < len; ++i) {
    h ^= static_cast<unsigned char>(key[i]);
    h *= 16777619u;
  }
  return h;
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

int keyword_site_memo::find(const char *key, const void *start_db, const void *strhan) {
  bind(start_db, strhan);
  if (slots_.empty()) return -1;
  const std::size_t len = std::strlen(key);
  const std::uint32_t h = hash_of(key, len);
  const slot &s = slots_[h & mask_];
  if (s.count < 0 || s.hash != h || s.key.size() != len || std::memcmp(s.key.data(), key, len) != 0)
    return -1;
  return s.count;
}

void keyword_site_memo::remember(const char *key, int count, const void *start_db,
                                 const void *strhan) {
  if (count < 0) return;
  bind(start_db, strhan);
  try {
    if (slots_.empty()) slots_.resize(mask_ + 1);
    const std::size_t len = std::strlen(key);
    const std::uint32_t h = hash_of(key, len);
    slot &s = slots_[h & mask_];
    s.count = -1;
    s.key.assign(key, len);
    s.hash = h;
    s.count = count;
  } catch (const std::bad_alloc &) {
    // Not remembered: the next page asks the databases again.
  }
}
