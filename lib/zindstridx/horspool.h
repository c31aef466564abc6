// Text searches over a buffer with an explicit length (not terminated), in Sunday's
// quick-search form of Boyer-Moore-Horspool: the window moves by the distance looked up
// for the byte just after it, and a byte absent from the key moves it by the key length
// plus one.
//
// All three searches store up to maxhits match positions (offsets from `text`, strictly
// increasing; matches may overlap) in start[0..*nhits-1]. The caller gives room for
// maxhits entries. No byte at or after text[tlen] is read, and maxhits 0 reads nothing.
// A key longer than the text finds nothing.
#ifndef PAGESIFT_ZINDSTRIDX_HORSPOOL_H_
#define PAGESIFT_ZINDSTRIDX_HORSPOOL_H_

// Character functions of the general search. Every function value is used as a byte
// (taken modulo 256). Two bytes a and b are equal when
// lowerCase(noAccent(a)) == lowerCase(noAccent(b)); that is the search's fold.
struct funcs {
  int (*lowerCase)(int);   // case folding used in comparisons
  int (*upperCase)(int);   // a further skip-table variant of each key byte
  int (*noAccent)(int);    // accent removal used in comparisons
  int (*withAccent)(int);  // a further skip-table variant of each key byte
  // Compares the n bytes at a and b under the same fold; 0 means equal. Used for the
  // window that ends at the last byte of the text. Reads exactly n bytes of each.
  int (*toComp)(const char* a, const char* b, unsigned long n);
};

// The record for a case/accent mode (0 CiAi, 1 CiAs, 2 CsAi, 3 CsAs). Folding uses the
// trie library's ISO 8859-1 lower-casing and accent-stripping maps, so the fold of a text
// byte is exactly the one the trie index is built and searched with. A mode outside 0..3
// gets the mode 3 record (bytes compared as they are).
funcs _zindBMHFuncs(int case_acc_sens);

// Byte-exact search.
void _zindBMHSearch(const char* text, unsigned long tlen, const char* key, unsigned long klen,
                    unsigned long maxhits, unsigned long* nhits, unsigned long* start);

// ASCII case-insensitive search: only 'A'..'Z' and 'a'..'z' fold (bytes of 128 or more
// compare as they are), whatever the process locale.
void _zindBMHCaseSearch(const char* text, unsigned long tlen, const char* key,
                        unsigned long klen, unsigned long maxhits, unsigned long* nhits,
                        unsigned long* start);

// Search under the fold of `funs`. Every text byte whose fold equals the fold of a key
// byte gets that key byte's distance in the skip table (as do the lowerCase, upperCase,
// noAccent and withAccent variants of each key byte), so no match is ever skipped.
void _zindBMHGeneralSearch(const char* text, unsigned long tlen, const char* key,
                           unsigned long klen, unsigned long maxhits, unsigned long* nhits,
                           unsigned long* start, funcs funs);

#endif  // PAGESIFT_ZINDSTRIDX_HORSPOOL_H_
