// Library-internal operations of the string index shared by several of its files: file and
// string utilities, locks, the split and type files, the opens of each mode, the new-string
// cache and the shared pieces of the searches.
#ifndef PAGESIFT_ZINDSTRIDX_STRIDX_INTERNAL_H
#define PAGESIFT_ZINDSTRIDX_STRIDX_INTERNAL_H

#include <fcntl.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "zindstridx.h"

// File names of a database directory.
inline constexpr const char* kStringsFile = "Stridx.Strings";
inline constexpr const char* kSplitFile = "Stridx.Split";
inline constexpr const char* kTypeFile = "Stridx.Type";
inline constexpr const char* kIndexFile = "Stridx.Index";
inline constexpr const char* kNewIndexFile = "Stridx.Index.new";
inline constexpr const char* kLockFile = "Stridx.Lock";
inline constexpr const char* kAppendFile = "Stridx.Append";

// The key separator.
inline constexpr char kKeySep = '\n';

// The built-in temporary directory of a new handle; never freed.
extern char tmpDir[];

// A lock on Stridx.Lock: the open lock file and the fcntl record (whole file).
struct zind_lock {
  std::FILE* fp;
  struct flock lock;
};

// --- utilities -----------------------------------------------------------------------------
// Opens dir/file with fopen.  With must_exist 0 a missing file is a success with *fp null.
int _zindFileOpen(const char* dir, const char* file, const char* mode, int must_exist,
                  std::FILE** fp);
// New string dir + sep + file (caller frees), or null.
char* _zindMakePath(const char* dir, const char* sep, const char* file);
// Formats into a new, exactly sized string; its length, or -1 with *buf null.
[[gnu::format(printf, 2, 3)]] int _zindMemSprintf(char** buf, const char* fmt, ...);
char* _zindStrDup(const char* s);
char* _zindStrNDup(const char* s, std::size_t n);
// First byte equal to c; the byte must exist.
char* _zindStrChr(char* s, int c);
// Unlinks dir/file ignoring the result; 0 only when the path cannot be built.
int _zindUnlinkFile(const char* dir, const char* file);
long _zindFileSizeFP(std::FILE* fp);
long _zindSystemPageSize();
int _zindAtEOF(std::FILE* fp);
int identical(int c);

// --- locks ---------------------------------------------------------------------------------
zind_lock* _zindLockShared(const char* dir, const char* file);
zind_lock* _zindLockExclusive(const char* dir, const char* file);
int _zindUnlock(zind_lock** lock);

// --- split and type files ------------------------------------------------------------------
int _zindReadSplit(zind_stridx_handle* h);
int _zindWriteSplit(zind_stridx_handle* h);
int _zindReadType(zind_stridx_handle* h);
int _zindWriteType(zind_stridx_handle* h);

// --- index file -----------------------------------------------------------------------------
// 1 when the paged trie file is structurally sound for cf's page size; otherwise reported.
int _zindIndexFileSane(std::FILE* fp, const morvit_config* cf);
// 1 when the file is a whole number of pages and its root page is sound (the search's
// check; the walker checks the other pages as it reads them); otherwise reported.
int _zindIndexRootSane(std::FILE* fp, const morvit_config* cf);

// --- opens of each mode --------------------------------------------------------------------
int _zindOpenSearch(zind_stridx_handle* h);
int _zindOpenAppend(zind_stridx_handle* h);
int _zindOpenBuild(zind_stridx_handle* h);
// An open, already unlinked temporary file in dir.
int tempOpen(const char* dir, const char* mode, std::FILE** fp);

// --- new-string cache ----------------------------------------------------------------------
new_string_cache* _zindNewStringCache(const char* dbdir);
int _zindInitStringCache(new_string_cache* nsc, std::FILE* fp, std::size_t start);
int _zindAddKeyToStringCache(new_string_cache* nsc, const char* key, unsigned long off);
int _zindKeyInStringCache(new_string_cache* nsc, const char* key, int* found,
                          unsigned long* off);
// Lookup and, for a key not cached, insertion with start off, in one step: *found and
// *existing tell whether the key was cached already and at which start.
int _zindFindOrAddKey(new_string_cache* nsc, const char* key, unsigned long off, int* found,
                      unsigned long* existing);
// The two hashes of a key that place it in the hash table: the first slot and the step.
struct string_cache_hashes {
  unsigned long h1;
  unsigned long h2;
};
string_cache_hashes _zindStringCacheHashes(const char* key, std::size_t klen);

// Whether the cache is its hash table (not the DBM fallback).
bool _zindStringCacheInMemory(const new_string_cache* nsc);
// Hints for a caller that looks up many keys: the first slot of a key's probe sequence, and (once
// that slot has arrived) the text of the key it holds, are fetched toward the processor while
// earlier keys are looked up. Nothing changes; without the hash table they do nothing.
void _zindStringCachePrefetchSlot(const new_string_cache* nsc, const string_cache_hashes& kh);
void _zindStringCachePrefetchKey(const new_string_cache* nsc, const string_cache_hashes& kh);

// _zindFindOrAddKey of the hash table (nsc->htab not null) for a key of klen bytes, not
// necessarily zero-terminated, whose hashes are kh.
int _zindFindOrAddHashedKey(new_string_cache* nsc, const char* key, std::size_t klen,
                            const string_cache_hashes& kh, unsigned long off, int* found,
                            unsigned long* existing);
int _zindStringCacheLoadFactor(new_string_cache* nsc, float lf);
int _zindFreeStringCache(new_string_cache** nsc);

// --- search pieces -------------------------------------------------------------------------
// 1 when case_acc_sens is one of the four modes; otherwise reports it for func.
int _zindValidCaseAccent(const char* func, int case_acc_sens);
// The key that an exact (SRCH_EXACT) or substring search for `key` looks up in the index of
// a database of type idxType.
std::string _zindIndexSearchKey(int idxType, search_type type, const char* key);
// One batch of a regular-expression search from rState on; case_sens is ignored.
int _zindRegexSearch(zind_stridx_handle* h, const char* key, int case_sens,
                     unsigned long maxhits, unsigned long* nhits, unsigned long* start);

#endif  // PAGESIFT_ZINDSTRIDX_STRIDX_INTERNAL_H
