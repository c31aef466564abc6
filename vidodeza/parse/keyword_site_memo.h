// The number of stored sites that hold a keyword, remembered for the rest of a run.
//
// Weighting asks the string index and the start database about every distinct keyword of
// every page; a site repeats most of its vocabulary from page to page. Keys equal ignoring
// ASCII case share an entry: the string index is searched ignoring case, so they find the same
// key and the same count. The memo is a table of sets of four slots: a key goes into the set
// its case-folded hash (ascii_folded_hash) names, so that weighting can reuse the hash it
// merged the page's keys with. A key that finds its set full replaces the oldest key of the
// set, so the memory stays bounded whatever the site's vocabulary while keys whose hashes meet
// seldom push each other out. Counts are only valid for the handles they were found with: the
// memo belongs to one pair of handles and empties itself when asked about another pair.
#ifndef PAGESIFT_VIDODEZA_KEYWORD_SITE_MEMO_H
#define PAGESIFT_VIDODEZA_KEYWORD_SITE_MEMO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class keyword_site_memo {
 public:
  // `slots` is rounded up to a power of two; sets have four slots (fewer when `slots` is).
  explicit keyword_site_memo(std::size_t slots);

  // A key with its length and ascii_folded_hash(), worked out once for a prefetch, a find and
  // a remember.
  struct key_ref {
    const char *key;
    std::size_t len;
    std::uint32_t hash;
  };
  static key_ref ref(const char *key);

  // Asks the processor to fetch the slots of the key's set, so that a find of it a little
  // later does not wait for memory: weighting looks up hundreds of keys per page, scattered
  // over a table far larger than the processor's caches.
  void prefetch(const key_ref &k) const;

  // The count remembered for `key` (or a key equal to it ignoring ASCII case) under the
  // handles, or -1.
  int find(const key_ref &k, const void *start_db, const void *strhan);
  int find(const char *key, const void *start_db, const void *strhan) {
    return find(ref(key), start_db, strhan);
  }
  // Remembers `count` for `key` under the handles. A failure to allocate only loses the entry.
  void remember(const key_ref &k, int count, const void *start_db, const void *strhan);
  void remember(const char *key, int count, const void *start_db, const void *strhan) {
    remember(ref(key), count, start_db, strhan);
  }
  // Drops every entry.
  void forget();

 private:
  struct slot {
    std::uint32_t hash = 0;
    int count = -1;  // -1: empty
    std::string key;
  };
  void bind(const void *start_db, const void *strhan);
  // The first slot of the set of hash h.
  slot *set_of(std::uint32_t h) { return &slots_[(h & set_mask_) * ways_]; }
  const slot *set_of(std::uint32_t h) const { return &slots_[(h & set_mask_) * ways_]; }

  std::size_t mask_;
  std::size_t ways_;
  std::size_t set_mask_;
  std::vector<slot> slots_;  // allocated on the first remember
  const void *start_db_ = nullptr;
  const void *strhan_ = nullptr;
};

#endif  // PAGESIFT_VIDODEZA_KEYWORD_SITE_MEMO_H
