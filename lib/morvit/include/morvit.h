// morvit: a paged PATRICIA trie over the index points of a text file.
//
// A trie is built in three stages (infix, level, paged) into a paged trie file and searched
// for every index point whose text begins with a key, under four case/accent modes, in
// resumable batches.  Everything is described by one configuration record, morvit_config,
// created by morvitAlloc with all defaults, adjusted by the setters and released by
// morvitFree.  The record never owns the four files; the caller opens and closes them.
//
// Results: 1 (non-zero) for success and 0 for failure unless stated.  Diagnostics go to the
// standard error stream as "prog: function: message"; the build stages abort on a failed
// file operation or allocation with "unit:line: failed assertion `expr'.".
//
// All stored words (infix file, runs file, level file, paged file) are 32-bit integers in
// the host's byte order, whatever the size of `long` is.
#ifndef PAGESIFT_MORVIT_MORVIT_H
#define PAGESIFT_MORVIT_MORVIT_H

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/times.h>

// The program name printed at the start of every diagnostic of the trie library and of the
// string index.  Defined once, in the trie library; the program sets it from argv[0].
extern const char *prog;

// ---------------------------------------------------------------------------------------
// Case/accent modes: bit 1 set = case-sensitive, bit 0 set = accent-sensitive.
// Stored in built tries: never renumber.
enum morvit_case_accent_mode : int {
  CiAi = 0,  // case and accents ignored: fold is lower(noAccent(c))
  CiAs = 1,  // case ignored, accents significant: lower(c)
  CsAi = 2,  // case significant, accents ignored: noAccent(c)
  CsAs = 3,  // both significant: c
};

// ISO 8859-1 lower-casing map: 'A'..'Z' and 0xC0..0xDE (except 0xD7) move 0x20 up.
extern const std::array<unsigned char, 256> _morvitChLowerCase;
// ISO 8859-1 accent-stripping map: accented letters map to their base letter, same case.
extern const std::array<unsigned char, 256> _morvitChNoAccent;
// diffTab[v]: the number of leading zero bits of the 8-bit value v (diffTab[0] is 7).
// Filled when the program starts; _morvitInitDiffTab, which the infix stage calls at its
// start, fills it again with the same values.
extern std::array<int, 256> diffTab;

// The accent-stripping map's entry for the low byte of c.
int NoAccent(int c);
void _morvitInitDiffTab(void);

// Three-way comparisons of two NUL-terminated strings under a mode: -1, 0 or +1, comparing
// folded bytes as unsigned values.  The end of the strings sorts first.
int _morvitUStrCiAiCmp(const char *a, const char *b);
int _morvitUStrCiAsCmp(const char *a, const char *b);
int _morvitUStrCsAiCmp(const char *a, const char *b);
int _morvitUStrCsAsCmp(const char *a, const char *b);
int _morvitUStrCmp(const char *a, const char *b);      // = _morvitUStrCsAsCmp
int _morvitUStrCaseCmp(const char *a, const char *b);  // = _morvitUStrCiAsCmp
int _morvitUStrAccCmp(const char *a, const char *b);   // = _morvitUStrCsAiCmp

// First differing bit of two strings under a mode, numbered from 1 (bit 1 is the top bit of
// byte 0, bit 9 the top bit of byte 1): 8*i + diffTab[fa ^ fb] + 1 for the first byte i whose
// folded values fa, fb differ.  Returns 0 when the strings are equal under the fold (both end
// at the same byte); the walk never passes the terminator of either string.
long _morvitDiffBitCiAi(const char *a, const char *b);
long _morvitDiffBitCiAs(const char *a, const char *b);
long _morvitDiffBitCsAi(const char *a, const char *b);
long _morvitDiffBitCsAs(const char *a, const char *b);
long _morvitDiffBit(const char *a, const char *b);        // = _morvitDiffBitCsAs
long _morvitDiffBitCase(const char *a, const char *b);    // = _morvitDiffBitCiAs
long _morvitDiffBitAccent(const char *a, const char *b);  // = _morvitDiffBitCsAi

// ---------------------------------------------------------------------------------------
// The search's in-memory copy of one page of the paged file (see paged_file.h for the layout).
// The record and its two arrays are allocated with malloc; morvitFree releases them.
struct morvit_page {
  int bCount;          // bytes 0..3
  int nTCounts;        // bytes 8..11
  int firstChildPage;  // bytes 4..7
  int *tCount;         // capacity 8 * pagedPageSize / (bitsPerSkip + 1) entries
  int nodeBitOff;      // bit offset of the first node word: 96 + 32 * nTCounts
  char *bits;          // the raw page, pagedPageSize bytes
  int pageNum;         // the page held; a new buffer holds none
};

// A position in the trie: nine 32-bit fields, in this order (the state string keeps them so).
struct morvit_node {
  std::uint32_t val;  // skip value, or start offset + 1
  int is_skip;        // 1 skip node, 0 start node
  int lev;            // level, root 1
  int height;         // skip node: its height; start node: parent's height + 1
  int pos;            // bit offset of the node's word within its page
  int inode;          // skip nodes on the node's level within the page, up to this one
  int enode;          // start nodes on that level within the page, up to this one
  int tnode;          // nodes of the node's level within the page
  int pageNum;        // the page that holds the node
};

// A resumable search: the stack of trie positions still to visit and what is needed to check
// further matches.  Owns `stack` and `searchKey`.
struct morvit_state {
  int top;             // index of the top node; -1 when empty
  int stackSize;       // node slots allocated in `stack`
  morvit_node *stack;  // bottom first
  char *searchKey;     // the search string as the caller gave it, or null
  int caseAccSens;     // the search's case/accent mode
  int firstMatched;    // 1 when the first leaf reached matched the key under the index mode
};

// The index-points function: calls mark(run, pos) once for each chosen offset pos in [0, n)
// of a window of the text, windows in text order; `arg` is passed through unchanged.
typedef void (*morvit_mark_fn)(void *run, long pos);
typedef void (*morvit_index_points_fn)(void *run, morvit_mark_fn mark, long n,
                                       const char *window, void *arg);

// The configuration record.  Fields marked "not read" only record their setter's value.
struct morvit_config {
  int doInfix;         // morvitBuild runs the infix stage
  int doInfixDistrib;  // not read
  int doInfixMerge;    // not read
  int doLevels;        // morvitBuild runs the level stage
  int doPaged;         // morvitBuild runs the paged stage
  FILE *infixTrieFP;   // infix file: written by the infix stage, read by the level stage
  FILE *levelTrieFP;   // level file: written by the level stage, read by the paged stage
  FILE *pagedTrieFP;   // paged trie file: written by the paged stage, read by every search
  FILE *textFP;        // the text over which the trie is built
  int buildCaseAccentSens;  // case/accent mode of the index
  int levelPageSize;        // bytes per page of the level file
  int pagedPageSize;        // bytes per page of the paged trie file
  int levelsPerPage;        // trie levels packed into one page of the paged file
  int bitsPerSkip;          // 31, no setter
  int bitsPerStart;         // 31, no setter
  int assertCheck;          // not read
  int printStats;           // build stages print their statistics lines
  int printDebug;           // build stages and the search print tracing output
  int (*allocError)(void);  // not read
  int (*ioError)(void);     // not read
  char *sortTempDir;        // directory of the sort's temporary runs file
  int sortKeep;             // not read
  int infixKeepTemp;        // not read
  long sortStart;           // not read
  long sortEnd;             // not read
  std::size_t sortMaxMem;   // bytes of the infix stage's work memory
  std::size_t sortPadLen;   // bytes of text read beyond each sort window
  int mapText;              // the infix stage may map the text file read-only (default 1)
  void *indexArg;           // caller's argument to setIndexPoints
  morvit_index_points_fn setIndexPoints;
  int (*strcomp)(const char *, const char *);
  long (*diffbit)(const char *, const char *);
  unsigned long statsMaxHeight;
  unsigned long statsMaxSkip;
  unsigned long statsExtNodes;     // start nodes written by the level stage
  unsigned long statsIntNodes;     // skip nodes written by the level stage
  unsigned long statsNodesOutput;  // nodes written to the level file
  unsigned long statsSortCmpDA;
  unsigned long statsSortHgtDA;
  unsigned long statsSortNumCmp;
  unsigned long statsSortNumHgt;
  unsigned long statsSortNumSs;
  unsigned long statsSortHgtDist[126];
  unsigned long debugMaxHeight;
  unsigned long debugMaxStart;
  unsigned long debugMinHeight;
  unsigned long debugMinStart;
  unsigned long debugNodesLoaded;
  unsigned long debugNodesWritten;
  std::size_t trailerSize;      // bytes after the level count at the end of the level file (0)
  unsigned long nextAvailPage;  // next free page of the level file
  morvit_page *triePage;        // page buffer of the search; created by the first search
};

// ---------------------------------------------------------------------------------------
// Configuration.
int morvitAlloc(morvit_config **cf);
void morvitFree(morvit_config **cf);
void _morvitZeroStats(morvit_config *cf);

int morvitSetCaseSensitive(morvit_config *cf, int mode);
int morvitSetSortTempDir(morvit_config *cf, const char *dir);
int morvitSetCreateInfix(morvit_config *cf, int doInfix, int sortKeep, int infixKeepTemp);
int morvitSetCreateLevels(morvit_config *cf, int doLevels);
int morvitSetCreatePaged(morvit_config *cf, int doPaged);
int morvitSetSortDistribute(morvit_config *cf, int doDistrib);
int morvitSetSortMerge(morvit_config *cf, int doMerge);
int morvitSetInfixFP(morvit_config *cf, FILE *fp);
FILE *morvitGetInfixFP(const morvit_config *cf);
int morvitSetLevelFP(morvit_config *cf, FILE *fp);
FILE *morvitGetLevelFP(const morvit_config *cf);
int morvitSetPagedFP(morvit_config *cf, FILE *fp);
FILE *morvitGetPagedFP(const morvit_config *cf);
int morvitSetTextFP(morvit_config *cf, FILE *fp);
FILE *morvitGetTextFP(const morvit_config *cf);
int morvitSetLevelPageSize(morvit_config *cf, int size);
int morvitSetPagedPageSize(morvit_config *cf, int size);
int morvitSetLevelsPerPage(morvit_config *cf, int levels);
int morvitSetSortMaxMem(morvit_config *cf, std::size_t bytes);
int morvitSetSortPadLen(morvit_config *cf, std::size_t bytes);
int morvitSetIndexPointsFunction(morvit_config *cf, morvit_index_points_fn fn, void *arg);
int morvitSetTextStart(morvit_config *cf, long start);
int morvitSetStats(morvit_config *cf, int on);
int morvitSetDebug(morvit_config *cf, int on);
int morvitSetAssert(morvit_config *cf, int on);
// Whether the infix stage may map the text file (1, the default) or must read it (0).
int _morvitSetMapText(morvit_config *cf, int on);

// ---------------------------------------------------------------------------------------
// Build: the enabled stages in order (infix, level, paged); 0 after the first that fails.
int morvitBuild(morvit_config *cf);
// The infix stage: sorts the index points of textFP (which must stand at its beginning) and
// writes them with the heights of adjacent pairs to infixTrieFP.
int _morvitInfixBuild(morvit_config *cf);
// The default index-points function: every byte of the window is an index point.
void _morvitSetIndexPoints(void *run, morvit_mark_fn mark, long n, const char *window,
                           void *arg);
// The level stage: infixTrieFP (rewound) to levelTrieFP.
int _morvitLevelBuild(morvit_config *cf);
// The paged stage: levelTrieFP to pagedTrieFP, which must be empty.
int _morvitPagedBuild(morvit_config *cf);

// Debugging prints of the level file (standard output).  `levels` holds n levels, root
// first, as the level stage keeps them (level_file.h).
struct trie_single_level;
// A table of each level's pages, skip, start and total nodes, the expected number (1 for the
// root level, then twice the previous level's skip nodes), the share of the pages' room in
// use and "*" where the total is not the expected number; then the grand totals.
void printLevelInfo(morvit_config *cf, int n, trie_single_level **levels);
// Every node of each level's page chain in levelTrieFP, one per line ("%d" a skip node,
// "-%d" a start node, each with its value), each level under a "Level k" line when flag is set.
void dumpTrieLevels(morvit_config *cf, int flag, int n, trie_single_level **levels);
// The words of a level's buffer on one line: "(v)" skip, ".v." start, "[v]" link, "T" end.
// A buffer being filled shows its `used` words; a buffer read from the file (used 0) its words
// up to its first link or end word.
void printAllTrieNodes(FILE *file, trie_single_level *level);

// ---------------------------------------------------------------------------------------
// Search.
int morvitSearchSub(morvit_config *cf, const char *key, int case_acc_sens,
                    unsigned long maxhits, unsigned long *nhits, unsigned long *start,
                    morvit_state **state);
int morvitGetMoreStarts(morvit_config *cf, unsigned long maxhits, unsigned long *nhits,
                        unsigned long *start, morvit_state *state);
// A new copy of the text from offset up to (not including) the first byte of stopChars or
// the end of the text; null on failure.  The caller frees it.
char *morvitGetSubstring(morvit_config *cf, long offset, const char *stopChars);
// 1 when the stack of `state` is exactly what a search for its search string on this trie
// has pending at some point (every node with all its fields, in its place), or is empty; 0
// otherwise (and when the trie can't be read; that is reported). A state read back from a
// string is continued safely without this check, but only a state that passes it continues
// the search that wrote it.
int _morvitStateFitsTrie(morvit_config *cf, const morvit_state *state);

// Search state and state strings.
int morvitAllocState(morvit_state **state);
void morvitFreeState(morvit_state **state);
int _morvitStateEmpty(const morvit_state *state);
// On a failed growth the state is released; the caller must not use it again.
int _morvitStatePush(morvit_node node, morvit_state *state);
morvit_node _morvitStatePop(morvit_state *state);
void _morvitStateResetStack(morvit_state *state);
char *morvitGetStateString(const morvit_state *state);
int morvitSetStateFromString(const char *s, morvit_state **state);
int morvitQuoteKey(const char *key, char **quoted);
int morvitDequoteKey(const char *text, char **key, const char **end);

// ---------------------------------------------------------------------------------------
// Containers and utilities.

// A linked stack of pointers; the empty stack has no top cell.
struct ptr_stack_cell {
  void *ptr;
  ptr_stack_cell *next;
};
struct ptr_stack {
  ptr_stack_cell *top;
};
void newPtrStack(ptr_stack **s);
int isEmptyPtrStack(const ptr_stack *s);
int pushPtrStack(ptr_stack *s, void *p);
void *popPtrStack(ptr_stack *s);
void *topPtrStack(const ptr_stack *s);
int sizePtrStack(const ptr_stack *s);
void forEachEltPtrStack(ptr_stack *s, void (*fn)(void *ptr, void *arg), void *arg);
// Replaces a's pointers by fn(arg, a's, b's) pairwise from the tops; b's surplus cells are hung
// below a's last; b is left empty.
void mergePtrStack(ptr_stack *a, ptr_stack *b, void *(*fn)(void *arg, void *pa, void *pb),
                   void *arg);
void freePtrStack(ptr_stack **s);
void printPtrStack(const ptr_stack *s, const char *name, void (*fn)(FILE *out, void *ptr));

// A fixed-size stack of ints.
constexpr int INT_STACK_SZ = 10000;
struct int_stack {
  int top;  // number of elements; the top element is elts[top - 1]
  int elts[INT_STACK_SZ];
};
void newIntStack(int_stack **s);
int isEmptyIntStack(const int_stack *s);
void pushIntStack(int_stack *s, int v);
int popIntStack(int_stack *s);
int topIntStack(const int_stack *s);
void freeIntStack(int_stack **s);

// Two process-time samples.
struct morvit_timing {
  struct tms start;
  struct tms end;
};
void _morvitTimingStart(morvit_timing *t);
void _morvitTimingEnd(morvit_timing *t);
long double _morvitTimingDiff(const morvit_timing *t);

int _morvitReAlloc(void *mem, std::size_t n, void **out);
long _morvitFpSize(FILE *fp);
char *stringcopy(const char *s);
// Copies the 32-bit word at byte srcBit / 8 of src to byte dstBit / 8 of dst (nbits unused).
void copyBits32(int nbits, int srcBit, const char *src, int dstBit, char *dst);
// General copy of an nbits-wide bit field, bits numbered from the top bit of byte 0.
void copyBits(int nbits, int srcBit, const char *src, int dstBit, char *dst);
void _morvitDebugBreak(void);

int vslen(const char *fmt, std::va_list args);
[[gnu::format(printf, 2, 3)]] int memsprintf(char **out, const char *fmt, ...);
char *bdequote(const char *s, int n, char *buf);
int strch(const char *p);
char *chstr(int c);
int bmpreproc(const char *pat, int **tables);
char *bmstrstr(const char *pat, long n, const char *text, int *tables);

#endif  // PAGESIFT_MORVIT_MORVIT_H
