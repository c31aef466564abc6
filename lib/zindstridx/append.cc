// Appending keys to the strings file.  Keys are unique under exact (case- and accent-
// sensitive) comparison: a key already present, beyond the split (found in the new-string
// cache) or below it (found by an exact search of the index), answers the start it has.
#include <cstring>
#include <string>

#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

// Writes a key that the cache or the index did not hold to the end of the strings file.
bool write_new_key(zind_stridx_handle* h, const char* key, std::size_t klen) {
  // A search of the index reads the strings file, and a stream must be repositioned between
  // reading and writing.  Without an index the stream is only written after the open, which
  // left it positioned, so the per-key seek (which would flush the buffer) is skipped.
  if ((h->cf != nullptr || h->numNewKeysAdded == 0) && std::fseek(h->strsFP, 0, SEEK_END) != 0) {
    zind::report_sys("zindAppendKey", "fseek", "error seeking to end of strings file: ");
    return false;
  }
  if (std::fwrite(key, 1, klen, h->strsFP) != klen || std::putc(kKeySep, h->strsFP) == EOF) {
    const std::string shown(key, klen);
    zind::report_sys("zindAppendKey", "fputs", "error appending key `%s' to strings list: ", shown.c_str());
    return false;
  }
  h->next += static_cast<long>(klen) + 1;
  ++h->numNewKeysAdded;
  return true;
}

}  // namespace

int zindAppendKey(zind_stridx_handle* h, const char* key, unsigned long* start) {
  if (key == nullptr || key[0] == '\0') {
    zind::report("zindAppendKey", "key is the empty string!\n");
    return 0;
  }
  const std::size_t klen = std::strlen(key);
  if (std::memchr(key, kKeySep, klen) != nullptr) {
    zind::report("zindAppendKey", "error -- key `%s' contains the key separator!\n", key);
    return 0;
  }
  if (h->nsc == nullptr || h->strsFP == nullptr || h->next < 0) {
    zind::report("zindAppendKey", "database is not open for appending.\n");
    return 0;
  }
  ++h->numKeysProcessed;
  int found = 0;
  unsigned long off = 0;
  const auto new_start = static_cast<unsigned long>(h->next);
  if (h->cf == nullptr) {
    // Without an index the cache alone decides: look up and add in one step.
    if (!_zindFindOrAddKey(h->nsc, key, new_start, &found, &off)) {
      zind::report("_zindAddKeyToStringCache", "error adding key to cache.\n");
      return 0;
    }
    if (found) {
      *start = off;
      return 1;
    }
  } else {
    if (!_zindKeyInStringCache(h->nsc, key, &found, &off)) {
      zind::report("_zindAddStringCache", "error looking for key in string cache.\n");
      return 0;
    }
    if (found) {
      *start = off;
      return 1;
    }
    unsigned long nhits = 0;
    if (!zindSearchExact(h, key, STRIDX_CSAS, 1, &nhits, &off)) {
      zind::report("zindAppendKey", "error looking for key `%s' in index.\n", key);
      return 0;
    }
    if (nhits == 1) {
      *start = off;
      return 1;
    }
    if (!_zindAddKeyToStringCache(h->nsc, key, new_start)) {
      zind::report("_zindAddKeyToStringCache", "error adding key to cache.\n");
      return 0;
    }
  }
  if (!write_new_key(h, key, klen)) return 0;
  *start = new_start;
  return 1;
}

std::size_t zindAppendKeys(zind_stridx_handle* h, const std::string_view* keys, std::size_t n,
                           unsigned long* starts) {
  if (h->nsc == nullptr || h->cf != nullptr || !_zindStringCacheInMemory(h->nsc)) {
    // With an index (or the DBM fallback) key by key.
    std::string key;
    for (std::size_t i = 0; i < n; ++i) {
      key.assign(keys[i]);
      if (key.size() != keys[i].size() || std::memchr(key.data(), '\0', key.size()) != nullptr) {
        zind::report("zindAppendKeys", "error -- key `%s' contains a zero byte!\n", key.c_str());
        return i;
      }
      if (!zindAppendKey(h, key.c_str(), &starts[i])) return i;
    }
    return n;
  }
  if (h->strsFP == nullptr || h->next < 0) {
    zind::report("zindAppendKeys", "database is not open for appending.\n");
    return 0;
  }
  // Each key's slot is fetched kAhead keys before its lookup, and the text of the key in that
  // slot kAhead / 2 keys before: the lookups then rarely wait for memory.
  constexpr std::size_t kAhead = 16;
  string_cache_hashes ring[kAhead];
  auto hashes = [&](std::size_t i) { return _zindStringCacheHashes(keys[i].data(), keys[i].size()); };
  for (std::size_t i = 0; i < n && i < kAhead; ++i) {
    ring[i] = hashes(i);
    _zindStringCachePrefetchSlot(h->nsc, ring[i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = keys[i];
    const string_cache_hashes kh = ring[i % kAhead];
    if (i + kAhead < n) {
      ring[i % kAhead] = hashes(i + kAhead);
      _zindStringCachePrefetchSlot(h->nsc, ring[i % kAhead]);
    }
    if (i + kAhead / 2 < n) _zindStringCachePrefetchKey(h->nsc, ring[(i + kAhead / 2) % kAhead]);
    if (key.empty()) {
      zind::report("zindAppendKeys", "key is the empty string!\n");
      return i;
    }
    if (std::memchr(key.data(), kKeySep, key.size()) != nullptr || std::memchr(key.data(), '\0', key.size()) != nullptr) {
      const std::string shown(key);
      zind::report("zindAppendKeys", "error -- key `%s' contains the key separator or a zero byte!\n", shown.c_str());
      return i;
    }
    ++h->numKeysProcessed;
    int found = 0;
    unsigned long off = 0;
    const auto new_start = static_cast<unsigned long>(h->next);
    if (!_zindFindOrAddHashedKey(h->nsc, key.data(), key.size(), kh, new_start, &found, &off)) {
      zind::report("_zindAddKeyToStringCache", "error adding key to cache.\n");
      return i;
    }
    if (found) {
      starts[i] = off;
      continue;
    }
    if (!write_new_key(h, key.data(), key.size())) return i;
    starts[i] = new_start;
  }
  return n;
}

void zindPrintStats(zind_stridx_handle* h) {
  const char* p = zind::program_name();
  if (h->numKeysProcessed == 0) {
    std::fprintf(stderr, "%s: no keys were processed.\n", p);
    return;
  }
  const long existing = h->numKeysProcessed - h->numNewKeysAdded;
  const double total = static_cast<double>(h->numKeysProcessed);
  std::fprintf(stderr, "%s: processed %ld keys.\n", p, h->numKeysProcessed);
  std::fprintf(stderr, "%s: %ld (%.1f%%) were new, %ld (%.1f%%) already existed.\n", p,
               h->numNewKeysAdded, 100.0 * static_cast<double>(h->numNewKeysAdded) / total,
               existing, 100.0 * static_cast<double>(existing) / total);
}

void zindSetHashLoadFactor(zind_stridx_handle* h, float lf) {
  h->loadFactor = lf;
}

int zindUpdateStrIdx(zind_stridx_handle*) {
  return 1;
}

void rollback(zind_stridx_handle*) {}
