// The string index: a database of unique keys kept in one directory.
//
// All keys lie one after another in the strings file (Stridx.Strings), each followed by a
// newline, the file itself beginning with one.  A key is known only by its start, the offset
// of its first byte in that file.  A paged trie index (Stridx.Index, built by the morvit
// library) covers the file up to the split (Stridx.Split); keys appended after the last build
// form the unindexed text, which is searched directly.  Stridx.Type says whether every byte
// ("chars") or only the first byte of each key ("words") is an index point.  Processes that
// share a directory coordinate through fcntl locks on Stridx.Lock.
//
// Every function returns 1 for success and 0 for failure unless stated otherwise, and reports
// each failure on stderr as "prog: function: message".  A search with no match is a success.
#ifndef PAGESIFT_ZINDSTRIDX_H
#define PAGESIFT_ZINDSTRIDX_H

#include <cstddef>
#include <cstdio>
#include <string_view>

struct morvit_config;
struct morvit_state;
struct new_string_cache;
struct zind_lock;

// Type of the current search on a handle; the letter written in state strings follows it.
enum search_type {
  SRCH_EXACT = -99,   // "E"
  SRCH_REGEX = -98,   // "R"
  SRCH_SUBSTR = -97,  // "S"
  SRCH_UNSET = -96    // no search has been done
};

// Open modes of zindOpenStrIdx; a new handle holds -1.
enum {
  STRIDX_APPEND = 0,
  STRIDX_BUILD = 1,
  STRIDX_SEARCH = 2
};

// Index types, written in Stridx.Type as "chars" and "words"; 0 means none was read.
enum {
  STRIDX_CHARS = 1,
  STRIDX_WORDS = 2
};

// Case/accent modes of the searches (bit 1 case-sensitive, bit 0 accent-sensitive).
enum {
  STRIDX_CIAI = 0,
  STRIDX_CIAS = 1,
  STRIDX_CSAI = 2,
  STRIDX_CSAS = 3
};

// The handle of one open database.  It owns dbdir, tmpdir (unless it is the built-in "/tmp"),
// the five streams, the mapping of the unindexed text, key, cf, pState and nsc.  lock is
// non-null only inside an operation that holds the lock.
struct zind_stridx_handle {
  int mode;                 // open mode; -1 on a new handle
  char* dbdir;              // database directory
  char* tmpdir;             // directory for a build's temporary files
  std::size_t buildMaxMem;  // memory for the build's sort
  std::FILE* strsFP;        // Stridx.Strings
  std::FILE* idxFP;         // Stridx.Index (search, append); null without an index
  std::FILE* nidxFP;        // Stridx.Index.new (build)
  std::FILE* infxFP;        // infix trie temporary file (build)
  std::FILE* levFP;         // level trie temporary file (build)
  int idxType;              // STRIDX_CHARS, STRIDX_WORDS or 0
  int prevnl;               // "words" index points: the byte before the next position is a newline
  void* uiMem;              // mapping that holds the unindexed text; null when nothing is mapped
  char* uiText;             // first byte of the unindexed text: the newline at offset split - 1
  std::size_t uiLen;        // strings file size - split + 1
  std::size_t uState;       // where the next continuation starts in the unindexed text
  std::size_t rState;       // strings file offset where a regex search continues
  char* key;                // key of the current search
  int caseAccentSens;       // case/accent mode of the current search
  morvit_config* cf;        // trie handle; null when no index is open
  morvit_state* pState;     // trie state of the current indexed search; null when none
  search_type srchType;     // type of the current search
  long split;               // the split; -1 until read
  long next;                // start of the next appended key (the strings file size); -1 until known
  float loadFactor;         // wanted load factor of the new-string cache; applied only when > 0
  new_string_cache* nsc;    // new-string cache (append and create)
  zind_lock* lock;          // lock held at this moment, if any
  long numKeysProcessed;    // keys given to zindAppendKey that passed its checks
  long numNewKeysAdded;     // keys that zindAppendKey wrote
  unsigned long long regexBudget;     // steps the regex batches may take together; 0: a budget per batch
  unsigned long long regexStepsLeft;  // what is left of regexBudget
  int regexOutOfSteps;                // 1 once a batch ran out of regexBudget
};

// Handle life: zindNewStrIdx -> zindOpenStrIdx or zindCreateStrIdx -> ... -> zindCloseStrIdx
// -> zindFreeStrIdx.  A handle whose open failed, or that was closed, finds nothing when
// searched and may be closed again.
zind_stridx_handle* zindNewStrIdx();
void zindFreeStrIdx(zind_stridx_handle** h);
int zindOpenStrIdx(zind_stridx_handle* h, const char* dbdir, int mode);
void zindCloseStrIdx(zind_stridx_handle* h);
int zindCreateStrIdx(zind_stridx_handle* h, const char* dbdir, int indexType);

// *ans: 1 when Stridx.Strings, Stridx.Split and Stridx.Type all exist, -1 when some do, 0 when
// none does.
int zindStridxExists(const char* dbdir, int* ans);
// The split, or 0 for a database that was never built.
int zindGetIndexedSize(zind_stridx_handle* h, long* sz);
// The offset at which the next appended key would start.
int zindGetStringsFileSize(zind_stridx_handle* h, long* sz);

// Searches.  start has room for maxhits entries and receives key starts; *nhits their number.
// case_acc_sens is 0..3 (CiAi, CiAs, CsAi, CsAs); other values are refused.
int zindSearchExact(zind_stridx_handle* h, const char* key, int case_acc_sens,
                    unsigned long maxhits, unsigned long* nhits, unsigned long* start);
int zindSearchSub(zind_stridx_handle* h, const char* key, int case_acc_sens,
                  unsigned long maxhits, unsigned long* nhits, unsigned long* start);
int zindSearchRegex(zind_stridx_handle* h, const char* key, int case_acc_sens,
                    unsigned long maxhits, unsigned long* nhits, unsigned long* start);
// Continues the current search; 0 matches means it is finished.
int zindGetMoreMatches(zind_stridx_handle* h, unsigned long maxhits, unsigned long* nhits,
                       unsigned long* start);
// Bounds the backtracking of the regular-expression searches made on h from now on: together
// they may take at most `steps` steps, whatever the size of the strings file (0: each batch gets
// its own budget, 10,000,000 steps plus 1,000 per byte of key text it tests). A batch that runs
// out fails without a message (the caller says what ran out); zindRegexBudgetSpent then answers
// 1 until the budget is set again.
void zindSetRegexBudget(zind_stridx_handle* h, unsigned long long steps);
int zindRegexBudgetSpent(const zind_stridx_handle* h);
// *str: a new string (caller frees) holding the key that begins at offset.
int zindGetString(zind_stridx_handle* h, long offset, char** str);
// *str: a new string (caller frees) describing the current search's continuation point.
int zindGetStateString(zind_stridx_handle* h, char** str);
// Restores a state written by zindGetStateString, so that zindGetMoreMatches continues it.
int zindSetStateFromString(zind_stridx_handle* h, const char* str);

// Appending (append mode or a just-created handle): *start is the key's start, new or existing.
int zindAppendKey(zind_stridx_handle* h, const char* key, unsigned long* start);
// zindAppendKey of keys[0] .. keys[n - 1] in turn (texts without a terminating zero byte, and
// none within), each start into starts[i]; for many keys at once, looked up several at a time.
// The number of keys appended: n, or the index of the key that failed (reported).
std::size_t zindAppendKeys(zind_stridx_handle* h, const std::string_view* keys, std::size_t n,
                           unsigned long* starts);
// Building (build mode): builds the trie over the strings file and installs it.
int zindBuildStrIdx(zind_stridx_handle* h);
void zindPrintStats(zind_stridx_handle* h);
int zindSetTempDir(zind_stridx_handle* h, const char* newdir);
int zindSetBuildMaxMem(zind_stridx_handle* h, std::size_t mem);
void zindSetHashLoadFactor(zind_stridx_handle* h, float lf);
int zindUpdateStrIdx(zind_stridx_handle* h);
void rollback(zind_stridx_handle* h);

#endif  // PAGESIFT_ZINDSTRIDX_H
