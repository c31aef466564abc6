// Appending keys to the strings file.  Keys are unique under exact (case- and accent-
// sensitive) comparison: a key already present, beyond the split (found in the new-string
// cache) or below it (found by an exact search of the index), answers the start it has.
#include <cstring>

#include "stridx_internal.h"
#include "stridx_report.h"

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
  // A search of the index reads the strings file, and a stream must be repositioned between
  // reading and writing.  Without an index the stream is only written after the open, which
  // left it positioned, so the per-key seek (which would flush the buffer) is skipped.
  if ((h->cf != nullptr || h->numNewKeysAdded == 0) && std::fseek(h->strsFP, 0, SEEK_END) != 0) {
    zind::report_sys("zindAppendKey", "fseek", "error seeking to end of strings file: ");
    return 0;
  }
  if (std::fwrite(key, 1, klen, h->strsFP) != klen || std::putc(kKeySep, h->strsFP) == EOF) {
    zind::report_sys("zindAppendKey", "fputs", "error appending key `%s' to strings list: ", key);
    return 0;
  }
  *start = new_start;
  h->next += static_cast<long>(klen) + 1;
  ++h->numNewKeysAdded;
  return 1;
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
