// The new-string cache: a hash table with open addressing and double hashing over a fixed
// list of prime sizes, with the DBM fallback.
//
// Probing: first slot h1 mod nelts, step (h2 mod (nelts - 1)) + 1, where h1 = h1*33 + b and
// h2 = h2*131 + b over the key's bytes.  Since every size is prime the sequence visits every
// slot.  A table is enlarged to the next prime when an insertion finds `inuse` at its limit
// (90 % of the slots by default), so lookups stay amortised constant time.
#include "string_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "huge_page_memory.h"
#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

constexpr std::size_t kPrimes[] = {
    2,         2,         5,         11,         17,         37,        67,
    131,       257,       521,       1031,       2053,       4099,      8209,
    16411,     32771,     65537,     131101,     262147,     524309,    1048583,
    2097169,   4194319,   8388617,   16777259,   33554467,   67108879,  134217757,
    268435459, 536870923, 1073741827, 2147483659UL};
static_assert(std::size(kPrimes) == 32);

constexpr std::size_t kFirstSize = 9;  // 521 slots
constexpr float kDefaultLoad = 0.9f;
constexpr std::size_t kFirstBuffer = 1000;
constexpr std::size_t kEmpty = SIZE_MAX;
constexpr int kKeyBufSize = 1024;

bool g_force_dbm = false;

bool slot_empty(const hash_table* t, const hash_elt& e) {
  return e.str >= t->sbuf->len;
}

std::size_t limit_for(std::size_t nelts, float lf) {
  return static_cast<std::size_t>(static_cast<double>(lf) * static_cast<double>(nelts));
}

str_buf* new_str_buf() {
  auto* b = static_cast<str_buf*>(std::malloc(sizeof(str_buf)));
  if (b == nullptr) {
    zind::report_sys("new_str_buf", "malloc", "can't allocate %lu bytes for structure: ",
                     static_cast<unsigned long>(sizeof(str_buf)));
    return nullptr;
  }
  b->str = static_cast<char*>(huge_page_alloc(kFirstBuffer));
  if (b->str == nullptr) {
    zind::report_sys("new_str_buf", "malloc", "can't allocate %lu bytes for buffer: ",
                     static_cast<unsigned long>(kFirstBuffer));
    std::free(b);
    return nullptr;
  }
  b->len = kFirstBuffer;
  b->next = 0;
  return b;
}

void free_hash_table(hash_table* t) {
  if (t == nullptr) return;
  if (t->sbuf != nullptr) huge_page_free(t->sbuf->str, t->sbuf->len);
  std::free(t->sbuf);
  huge_page_free(t->elt, t->nelts * sizeof(hash_elt));
  std::free(t);
}

hash_table* create_hash_table(std::size_t idx) {
  if (idx >= std::size(kPrimes)) {
    zind::report("create_hash_table", "no %lu'th element in primes table.\n",
                 static_cast<unsigned long>(idx));
    return nullptr;
  }
  auto* t = static_cast<hash_table*>(std::calloc(1, sizeof(hash_table)));
  if (t == nullptr) {
    zind::report_sys("create_hash_table", "malloc", "can't allocate %lu bytes for hash table: ",
                     static_cast<unsigned long>(sizeof(hash_table)));
    return nullptr;
  }
  t->szidx = idx;
  t->nelts = kPrimes[idx];
  const std::size_t bytes = t->nelts * sizeof(hash_elt);
  // A table is filled as soon as it is made; see huge_page_memory.h.
  t->elt = static_cast<hash_elt*>(huge_page_alloc(bytes));
  if (t->elt == nullptr) {
    zind::report_sys("create_hash_table", "malloc",
                     "can't allocate %lu bytes for hash table elements: ",
                     static_cast<unsigned long>(bytes));
    std::free(t);
    return nullptr;
  }
  for (std::size_t i = 0; i < t->nelts; ++i) t->elt[i] = hash_elt{kEmpty, 0};
  t->sbuf = new_str_buf();
  if (t->sbuf == nullptr) {
    zind::report("create_hash_table", "can't create string buffer.\n");
    huge_page_free(t->elt, bytes);
    std::free(t);
    return nullptr;
  }
  t->inuse = 0;
  t->rehash_lim = limit_for(t->nelts, kDefaultLoad);
  return t;
}

// The first slot of the probe sequence of a key of hashes kh in a table of n slots.
std::size_t first_slot(const string_cache_hashes& kh, std::size_t n) { return kh.h1 % n; }
// The step from a slot of that sequence to the next (the table's size is prime).
std::size_t probe_step(const string_cache_hashes& kh, std::size_t n) { return (kh.h2 % (n - 1)) + 1; }

// The slot that holds the key of hashes kh, or the empty slot where it would go.
hash_elt* probe(hash_table* t, const char* key, std::size_t klen, const string_cache_hashes& kh) {
  const std::size_t n = t->nelts;
  std::size_t i = first_slot(kh, n);
  const std::size_t step = probe_step(kh, n);
  // The probe sequence does not depend on the table's contents, so the slots ahead are
  // fetched while the current one is compared: a nearly full table costs several probes.
  std::size_t ahead = i;
  for (int k = 0; k < 3; ++k) {
    ahead += step;
    if (ahead >= n) ahead -= n;
    __builtin_prefetch(&t->elt[ahead]);
  }
  for (;;) {
    hash_elt& e = t->elt[i];
    if (slot_empty(t, e)) return &e;
    const char* s = t->sbuf->str + e.str;
    if (s[0] == key[0] && std::memcmp(s, key, klen) == 0 && s[klen] == '\0') return &e;
    i += step;
    if (i >= n) i -= n;
    ahead += step;
    if (ahead >= n) ahead -= n;
    __builtin_prefetch(&t->elt[ahead]);
  }
}

hash_elt* probe(hash_table* t, const char* key, std::size_t klen) {
  return probe(t, key, klen, _zindStringCacheHashes(key, klen));
}

bool append_str_buf(str_buf* b, const char* key, std::size_t klen, std::size_t* at) {
  std::size_t len = b->len;
  while (len - b->next <= klen) len *= 2;
  if (len != b->len) {
    char* grown = static_cast<char*>(huge_page_realloc(b->str, b->len, len));
    if (grown == nullptr) {
      zind::report_sys("append_str_buf", "realloc", "can't allocate %lu bytes: ",
                       static_cast<unsigned long>(len));
      return false;
    }
    b->str = grown;
    b->len = len;
  }
  std::memcpy(b->str + b->next, key, klen);
  b->str[b->next + klen] = '\0';
  *at = b->next;
  b->next += klen + 1;
  return true;
}

bool insert_hash_table(const char* key, std::size_t klen, unsigned long off, hash_table** table);

bool expand_hash_table(hash_table** table) {
  hash_table* old = *table;
  hash_table* bigger = create_hash_table(old->szidx + 1);
  if (bigger == nullptr) {
    zind::report("expand_hash_table", "can't create new hash table.\n");
    return false;
  }
  // Enlarging never triggers inside the loop: the new table's limit exceeds the old count.
  bigger->rehash_lim = limit_for(bigger->nelts, kDefaultLoad);
  // The texts stay where they are: the bigger table takes the buffer. The keys are distinct, so
  // each goes to the first empty slot of its probe sequence, without comparing texts.
  std::swap(bigger->sbuf, old->sbuf);
  const str_buf* texts = bigger->sbuf;
  const std::size_t n = bigger->nelts;
  constexpr std::size_t kAhead = 8;  // the text of the key kAhead slots on is fetched meanwhile
  for (std::size_t i = 0; i < old->nelts; ++i) {
    if (i + kAhead < old->nelts && old->elt[i + kAhead].str < texts->len)
      __builtin_prefetch(texts->str + old->elt[i + kAhead].str);
    const hash_elt& e = old->elt[i];
    if (slot_empty(bigger, e)) continue;  // the texts are the bigger table's now
    const char* key = texts->str + e.str;
    const string_cache_hashes kh = _zindStringCacheHashes(key, std::strlen(key));
    std::size_t at = first_slot(kh, n);
    const std::size_t step = probe_step(kh, n);
    while (!slot_empty(bigger, bigger->elt[at])) {
      at += step;
      if (at >= n) at -= n;
    }
    bigger->elt[at] = e;
    ++bigger->inuse;
  }
  free_hash_table(old);
  *table = bigger;
  return true;
}

// The slot for an insertion of the key of hashes kh: the key's slot, or the empty one where it
// goes. The table is enlarged first when the insertion would reach its limit, so that the
// slot stays valid; nullptr when it can't be enlarged.
hash_elt* insertion_slot(hash_table** table, const char* key, std::size_t klen, const string_cache_hashes& kh) {
  if ((*table)->inuse >= (*table)->rehash_lim && !expand_hash_table(table)) return nullptr;
  return probe(*table, key, klen, kh);
}

bool insert_hash_table(const char* key, std::size_t klen, unsigned long off, hash_table** table) {
  hash_elt* e = insertion_slot(table, key, klen, _zindStringCacheHashes(key, klen));
  if (e == nullptr) return false;
  hash_table* t = *table;
  if (slot_empty(t, *e)) {
    std::size_t at = 0;
    if (!append_str_buf(t->sbuf, key, klen, &at)) {
      zind::report("insert", "error appending new string to buffer.\n");
      return false;
    }
    e->str = at;
  }
  e->off = off;
  ++t->inuse;
  return true;
}

// Creates the cache's private DBM database, created exclusively so that no two handles share
// it.  *file receives the path of the one file that Berkeley DB makes, "<name>.db".
DBM* create_dbm(const char* dbdir, char** file) {
  char* path = _zindMakePath(dbdir, "/", kAppendFile);
  *file = nullptr;
  if (path == nullptr || _zindMemSprintf(file, "%s.db", path) < 0) {
    zind::report("create_dbm", "can't build paths to DBM files.\n");
    std::free(path);
    return nullptr;
  }
  DBM* db = dbm_open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (db == nullptr) {
    zind::report_sys("create_dbm", "dbm_open", "can't create temporary database file `%s': ",
                     path);
    std::free(*file);
    *file = nullptr;
  }
  std::free(path);
  return db;
}

// DBM values are the start as an unsigned long in host byte order.
bool dbm_put(DBM* db, const char* key, std::size_t klen, unsigned long off, int* status) {
  datum k{const_cast<char*>(key), static_cast<decltype(datum::dsize)>(klen)};
  datum v{reinterpret_cast<char*>(&off), sizeof off};
  *status = dbm_store(db, k, v, DBM_INSERT);
  return *status >= 0;
}

// Reads one key of the strings file.  1 with the key in buf, 0 at end of file, -1 on error.
int get_key(std::FILE* fp, char* buf, std::size_t* klen) {
  if (std::fgets(buf, kKeyBufSize, fp) == nullptr) {
    if (std::ferror(fp)) {
      zind::report_sys("get_key", "fgets", "error reading key: ");
      return -1;
    }
    return 0;
  }
  std::size_t len = std::strlen(buf);
  if (len == 0 || buf[len - 1] != kKeySep) {
    if (len >= kKeyBufSize - 1) {
      zind::report("get_key", "key `%s' is too long.\n", buf);
    } else {
      zind::report("get_key", "`%s' is not followed by a key separator.\n", buf);
    }
    zind::report("get_key", "this key occurred before offset %ld.\n", std::ftell(fp));
    return -1;
  }
  if (len == 1) {
    zind::report("get_key", "read an empty key near offset %ld.\n", std::ftell(fp));
    return -1;
  }
  buf[len - 1] = '\0';
  *klen = len - 1;
  return 1;
}

// Reads the keys from `start` to the end of the strings file and hands each, with its
// start, to `insert`; `func` names the caller in the diagnostics.
template <typename Insert>
bool load_keys(const char* func, std::FILE* fp, std::size_t start, Insert insert) {
  char buf[kKeyBufSize];
  std::size_t off = start;
  for (;;) {
    std::size_t klen = 0;
    const int r = get_key(fp, buf, &klen);
    if (r == 0) return true;
    if (r < 0) {
      zind::report(func, "error reading key.\n");
      return false;
    }
    if (!insert(buf, klen, off)) return false;
    off += klen + 1;
  }
}

// The number of key separators from the stream's position to its end; -1 on a read error.
long count_keys(std::FILE* fp) {
  char buf[1 << 16];
  long n = 0;
  for (;;) {
    const std::size_t got = std::fread(buf, 1, sizeof buf, fp);
    const char* end = buf + got;
    for (const char* p = buf; (p = static_cast<const char*>(std::memchr(p, kKeySep, static_cast<std::size_t>(end - p)))) != nullptr; ++p)
      ++n;
    if (got < sizeof buf) return std::ferror(fp) ? -1 : n;
  }
}

// Makes an empty table large enough for `keys` insertions at its load factor, so that loading
// them does not enlarge it again and again (each time inserting every key once more).
bool presize_hash_table(hash_table** table, std::size_t keys) {
  hash_table* t = *table;
  if (t->inuse != 0 || t->rehash_lim >= keys) return true;
  const float lf = static_cast<float>(static_cast<double>(t->rehash_lim) / static_cast<double>(t->nelts));
  std::size_t idx = t->szidx;
  while (idx + 1 < std::size(kPrimes) && limit_for(kPrimes[idx], lf) < keys) ++idx;
  hash_table* bigger = create_hash_table(idx);
  if (bigger == nullptr) return false;
  bigger->rehash_lim = limit_for(bigger->nelts, lf);
  free_hash_table(t);
  *table = bigger;
  return true;
}

// The key at `key` (klen bytes, its text already at offset `at` of the table's buffer) with
// start `off`: as insert_hash_table, without copying the text.
bool insert_loaded_key(hash_table** table, const char* key, std::size_t klen, const string_cache_hashes& kh,
                       std::size_t at, unsigned long off) {
  hash_elt* e = insertion_slot(table, key, klen, kh);
  if (e == nullptr) return false;
  hash_table* t = *table;
  if (slot_empty(t, *e)) e->str = at;
  e->off = off;
  ++t->inuse;
  return true;
}

// Loads the keys from `start` to the end of the strings file. The keys are read at once into
// the table's text buffer, where each separator becomes the key's terminating zero, so that
// no key is copied again; they go into the table in groups whose first slots are fetched
// while the group is measured and hashed. The faults are those of get_key.
bool init_hash_table(hash_table** table, std::FILE* fp, std::size_t start) {
  const long keys = count_keys(fp);
  if (keys < 0) {
    zind::report_sys("init_hash_table", "fread", "error reading key: ");
    return false;
  }
  const long end = std::ftell(fp);
  if (end < 0 || static_cast<std::size_t>(end) < start || std::fseek(fp, static_cast<long>(start), SEEK_SET) != 0) {
    zind::report_sys("init_hash_table", "fseek", "can't seek to offset %ld in strings file: ",
                     static_cast<long>(start));
    return false;
  }
  // A table that can't be made larger now still grows as the keys come.
  (void)presize_hash_table(table, static_cast<std::size_t>(keys));
  const std::size_t size = static_cast<std::size_t>(end) - start;
  if (size == 0) return true;
  str_buf* b = (*table)->sbuf;
  const std::size_t base = b->next;
  if (b->len - base <= size) {
    // Room for the keys and one byte more: a slot is empty when its text offset is not below
    // the buffer's size, so the buffer must stay larger than every key's offset.
    std::size_t len = b->len;
    while (len - base <= size) len *= 2;
    char* grown = static_cast<char*>(huge_page_realloc(b->str, b->len, len));
    if (grown == nullptr) {
      zind::report_sys("init_hash_table", "realloc", "can't allocate %lu bytes: ", static_cast<unsigned long>(len));
      return false;
    }
    // Slots of a table still empty hold kEmpty, which stays above any size.
    b->str = grown;
    b->len = len;
  }
  char* const text = b->str + base;
  if (std::fread(text, 1, size, fp) != size) {
    zind::report_sys("init_hash_table", "fread", "error reading key: ");
    return false;
  }
  constexpr std::size_t kGroup = 32;
  struct pending {
    std::size_t at;  // offset of the key in the file after `start`
    std::size_t len;
    string_cache_hashes kh;
  } group[kGroup];
  std::size_t at = 0;
  while (at < size) {
    std::size_t n = 0;
    for (; n < kGroup && at < size; ++n) {
      char* key = text + at;
      char* sep = static_cast<char*>(std::memchr(key, kKeySep, size - at));
      const std::size_t klen = sep == nullptr ? size - at : static_cast<std::size_t>(sep - key);
      // The faults get_key reports, with the text as far as its line buffer would have held it
      // (a zero byte ends that text early).
      const bool too_long = klen >= static_cast<std::size_t>(kKeyBufSize - 1);
      const std::size_t line = std::min<std::size_t>(klen + (sep != nullptr ? 1 : 0), kKeyBufSize - 1);
      const char* zero = static_cast<const char*>(std::memchr(key, '\0', line));
      if (too_long || sep == nullptr || zero != nullptr) {
        const std::string head(key, zero != nullptr ? static_cast<std::size_t>(zero - key) : line);
        if (too_long && zero == nullptr)
          zind::report("get_key", "key `%s' is too long.\n", head.c_str());
        else
          zind::report("get_key", "`%s' is not followed by a key separator.\n", head.c_str());
        zind::report("get_key", "this key occurred before offset %ld.\n", static_cast<long>(start + at + line));
        zind::report("init_hash_table", "error reading key.\n");
        return false;
      }
      if (klen == 0) {
        zind::report("get_key", "read an empty key near offset %ld.\n", static_cast<long>(start + at + 1));
        zind::report("init_hash_table", "error reading key.\n");
        return false;
      }
      *sep = '\0';
      group[n] = {at, klen, _zindStringCacheHashes(key, klen)};
      const hash_table* t = *table;
      __builtin_prefetch(&t->elt[first_slot(group[n].kh, t->nelts)]);
      at += klen + 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const pending& k = group[i];
      if (!insert_loaded_key(table, text + k.at, k.len, k.kh, base + k.at, start + k.at)) {
        zind::report("init_hash_table", "error inserting key into hash table.\n");
        return false;
      }
    }
    b = (*table)->sbuf;
    b->next = base + at;
  }
  return true;
}

bool init_dbm(DBM* db, std::FILE* fp, std::size_t start) {
  return load_keys("init_dbm", fp, start,
                   [db](const char* key, std::size_t klen, std::size_t off) {
                     int status = 0;
                     if (!dbm_put(db, key, klen, off, &status)) {
                       zind::report_sys("init_dbm", "dbm_store",
                                        "error inserting `%s' into temporary database: ", key);
                       return false;
                     }
                     if (status == 1) {
                       zind::report("init_dbm", "*** `%s' already in temporary database! ***\n",
                                    key);
                       return false;
                     }
                     return true;
                   });
}

}  // namespace

string_cache_hashes _zindStringCacheHashes(const char* key, std::size_t klen) {
  unsigned long h1 = 0;
  unsigned long h2 = 0;
  for (std::size_t i = 0; i < klen; ++i) {
    const auto b = static_cast<unsigned char>(key[i]);
    h1 = h1 * 33 + b;
    h2 = h2 * 131 + b;
  }
  return {h1, h2};
}

bool _zindStringCacheInMemory(const new_string_cache* nsc) {
  return nsc->htab != nullptr;
}

void _zindStringCachePrefetchSlot(const new_string_cache* nsc, const string_cache_hashes& kh) {
  if (nsc->htab == nullptr) return;
  __builtin_prefetch(&nsc->htab->elt[first_slot(kh, nsc->htab->nelts)]);
}

void _zindStringCachePrefetchKey(const new_string_cache* nsc, const string_cache_hashes& kh) {
  const hash_table* t = nsc->htab;
  if (t == nullptr) return;
  const hash_elt& e = t->elt[first_slot(kh, t->nelts)];
  if (!slot_empty(t, e)) __builtin_prefetch(t->sbuf->str + e.str);
}

void _zindStringCacheForceDbm(int on) {
  g_force_dbm = on != 0;
}

new_string_cache* _zindNewStringCache(const char* dbdir) {
  auto* c = static_cast<new_string_cache*>(std::malloc(sizeof(new_string_cache)));
  if (c == nullptr) {
    zind::report_sys("_zindNewStringCache", "malloc", "can't allocate cache structure: ");
    return nullptr;
  }
  c->dbm = nullptr;
  c->dbm_file = nullptr;
  c->htab = g_force_dbm ? nullptr : create_hash_table(kFirstSize);
  if (c->htab != nullptr) return c;
  zind::report("_zindNewStringCache", "can't create hash table; trying DBM file.\n");
  c->dbm = create_dbm(dbdir, &c->dbm_file);
  if (c->dbm == nullptr) {
    zind::report("_zindNewStringCache", "can't create DBM file for new strings.\n");
    std::free(c);
    return nullptr;
  }
  return c;
}

int _zindInitStringCache(new_string_cache* nsc, std::FILE* fp, std::size_t start) {
  const long here = std::ftell(fp);
  if (std::fseek(fp, static_cast<long>(start), SEEK_SET) != 0) {
    zind::report_sys("_zindInitStringCache", "fseek",
                     "can't seek to offset %ld in strings file: ", static_cast<long>(start));
    return 0;
  }
  bool ok;
  if (nsc->htab != nullptr) {
    ok = init_hash_table(&nsc->htab, fp, start);
    if (!ok) zind::report("_zindInitStringCache", "can't load unindexed text into hash table.\n");
  } else {
    ok = init_dbm(nsc->dbm, fp, start);
    if (!ok) {
      zind::report("_zindInitStringCache", "can't load unindexed text into DBM database.\n");
    }
  }
  if (std::fseek(fp, here < 0 ? 0 : here, SEEK_SET) != 0) {
    zind::report_sys("_zindInitStringCache", "fseek",
                     "can't seek to original position in strings file: ");
    return 0;
  }
  return ok ? 1 : 0;
}

int _zindAddKeyToStringCache(new_string_cache* nsc, const char* key, unsigned long off) {
  const std::size_t klen = std::strlen(key);
  if (nsc->htab != nullptr) {
    if (!insert_hash_table(key, klen, off, &nsc->htab)) {
      zind::report("_zindAddKeyToStringCache", "error inserting key into hash table.\n");
      return 0;
    }
    return 1;
  }
  int status = 0;
  if (!dbm_put(nsc->dbm, key, klen, off, &status)) {
    zind::report_sys("_zindAddKeyToStringCache", "dbm_store", "can't store new key and offset: ");
    return 0;
  }
  return 1;
}

int _zindKeyInStringCache(new_string_cache* nsc, const char* key, int* found,
                          unsigned long* off) {
  const std::size_t klen = std::strlen(key);
  if (nsc->htab != nullptr) {
    const hash_elt* e = probe(nsc->htab, key, klen);
    *found = slot_empty(nsc->htab, *e) ? 0 : 1;
    *off = e->off;
    return 1;
  }
  datum k{const_cast<char*>(key), static_cast<decltype(datum::dsize)>(klen)};
  const datum v = dbm_fetch(nsc->dbm, k);
  *found = 0;
  *off = 0;
  if (v.dptr != nullptr && static_cast<std::size_t>(v.dsize) == sizeof(unsigned long)) {
    std::memcpy(off, v.dptr, sizeof *off);
    *found = 1;
  }
  return 1;
}

int _zindFindOrAddKey(new_string_cache* nsc, const char* key, unsigned long off, int* found,
                      unsigned long* existing) {
  const std::size_t klen = std::strlen(key);
  *found = 0;
  *existing = 0;
  if (nsc->htab == nullptr) {
    if (!_zindKeyInStringCache(nsc, key, found, existing)) return 0;
    return *found ? 1 : _zindAddKeyToStringCache(nsc, key, off);
  }
  return _zindFindOrAddHashedKey(nsc, key, klen, _zindStringCacheHashes(key, klen), off, found, existing);
}

int _zindFindOrAddHashedKey(new_string_cache* nsc, const char* key, std::size_t klen,
                            const string_cache_hashes& kh, unsigned long off, int* found,
                            unsigned long* existing) {
  *found = 0;
  *existing = 0;
  // One probe sequence for the lookup and the insertion.
  hash_elt* e = insertion_slot(&nsc->htab, key, klen, kh);
  if (e == nullptr) {
    zind::report("_zindAddKeyToStringCache", "error inserting key into hash table.\n");
    return 0;
  }
  hash_table* t = nsc->htab;
  if (!slot_empty(t, *e)) {
    *found = 1;
    *existing = e->off;
    return 1;
  }
  std::size_t at = 0;
  if (!append_str_buf(t->sbuf, key, klen, &at)) {
    zind::report("insert", "error appending new string to buffer.\n");
    zind::report("_zindAddKeyToStringCache", "error inserting key into hash table.\n");
    return 0;
  }
  e->str = at;
  e->off = off;
  ++t->inuse;
  return 1;
}

int _zindStringCacheLoadFactor(new_string_cache* nsc, float lf) {
  if (nsc->htab == nullptr) {
    zind::report("_zindStringCacheLoadFactor", "value ignored -- not using hash table.\n");
    return 0;
  }
  if (lf < 0.01f) {
    zind::report("set_load_factor", "load factor too small (< %f).\n", 0.01);
    return 0;
  }
  if (lf > 0.99f) {
    zind::report("set_load_factor", "load factor too large (> %f).\n", 0.99);
    return 0;
  }
  nsc->htab->rehash_lim = limit_for(nsc->htab->nelts, lf);
  return 1;
}

int _zindFreeStringCache(new_string_cache** nsc) {
  if (nsc == nullptr || *nsc == nullptr) return 1;
  free_hash_table((*nsc)->htab);
  if ((*nsc)->dbm != nullptr) dbm_close((*nsc)->dbm);
  if ((*nsc)->dbm_file != nullptr) {
    (void)::unlink((*nsc)->dbm_file);
    std::free((*nsc)->dbm_file);
  }
  std::free(*nsc);
  *nsc = nullptr;
  return 1;
}
