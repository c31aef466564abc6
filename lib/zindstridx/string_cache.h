// The new-string cache: the keys that the index does not cover (those beyond the split and
// those appended by this handle), each with its start.  An in-memory hash table with open
// addressing and double hashing; only when the table cannot be made does the cache fall back
// to a DBM database in the database directory, private to the handle.
#ifndef PAGESIFT_ZINDSTRIDX_STRING_CACHE_H
#define PAGESIFT_ZINDSTRIDX_STRING_CACHE_H

#include <cstddef>

#define DB_DBM_HSEARCH 1
#include <db.h>

// Key texts, stored one after another with a terminating zero byte.
struct str_buf {
  char* str;         // the buffer
  std::size_t len;   // allocated size (1000 bytes at first)
  std::size_t next;  // offset of the first free byte
};

// One slot: str is the offset of the key's text in the buffer (all bits set when the slot is
// empty: a slot is empty when str is not below the buffer's size), off the key's start.
struct hash_elt {
  std::size_t str;
  std::size_t off;
};

struct hash_table {
  std::size_t szidx;       // index of the size in the primes table
  std::size_t nelts;       // number of slots, primes[szidx]
  std::size_t inuse;       // insertions into the table
  std::size_t rehash_lim;  // the insertion after this many first enlarges the table
  hash_elt* elt;           // the nelts slots
  str_buf* sbuf;           // texts of the keys
};

// Exactly one of htab and dbm is in use; dbm is null while the hash table is used.  The DBM
// database's file (Berkeley DB keeps it all in "<name>.db") is removed when the cache is freed:
// the library flushes pages to the file by its name, so it must exist while the cache lives.
struct new_string_cache {
  hash_table* htab;
  DBM* dbm;
  char* dbm_file;  // path of the DBM database's file; null with the hash table
};

// Test seam: while set, _zindNewStringCache acts as if the hash table could not be made and
// uses the DBM fallback.
void _zindStringCacheForceDbm(int on);

#endif  // PAGESIFT_ZINDSTRIDX_STRING_CACHE_H
