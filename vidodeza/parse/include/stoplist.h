// The stop list: words too common to be worth indexing.
//
// The list is the file HOME/etc/stoplist, one word per line, read once per run and kept
// for case-insensitive lookups; keyword extraction asks stoplist_keyword() for every word.
#ifndef PAGESIFT_VIDODEZA_STOPLIST_H
#define PAGESIFT_VIDODEZA_STOPLIST_H

#include <cstddef>
#include <cstdint>

// Load the stop list from HOME/etc/stoplist. 0 when the file was read, 1 when it could not be
// opened (no message; the list is then empty).
int stoplist_setup(void);
// Load the stop list from `path` instead; same results. A list loaded before is replaced.
int stoplist_load(const char *path);
// Non-zero when the word that `key` points to is on the list (case-insensitive); 0 for an
// empty list. `key` is the address of the word's pointer.
int stoplist_keyword(const char *const *key);
// stoplist_keyword for the `len` bytes at `word`, whose ascii_folded_hash_n is `folded_hash`:
// keyword extraction hashes each word once for the stop list and for counting its occurrences.
int stoplist_has(const char *word, std::size_t len, std::uint32_t folded_hash);
// strcasecmp of the two words the arguments point to (each a `const char *const *`).
int strcomp(const void *a, const void *b);

#endif  // PAGESIFT_VIDODEZA_STOPLIST_H
