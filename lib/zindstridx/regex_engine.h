// Basic regular expressions of the classic compile/step/advance kind, used by the
// string index's regular-expression search.
//
// The language: "." (any byte), "*" after a one-character expression, bracket
// expressions "[...]" and "[^...]" with ranges (a byte of 128 or more inside the
// brackets makes the class 256 bits wide), "^" as the first and "$" as the last
// character (anchors; elsewhere they stand for themselves), groups "\(" "\)" with
// back-references "\1" to "\9", intervals "\{m\}", "\{m,\}", "\{m,n\}" after a
// one-character expression or a back-reference, and "\n" for a newline byte. Any other
// escaped byte stands for itself. A "*" at the start of the pattern or of a group, or
// right after "\)", stands for itself, and so does a "\{" there.
//
// Matching is byte-exact and case-sensitive. The compiled form lives in a fixed
// buffer (kExpBufSize bytes); a pattern that does not fit fails with code 50.
//
// The engine's state (the anchoring flag, the group count, the match bounds and the
// group bounds) lives in a regexp_state that the caller owns, so two searches never
// share it.
#ifndef PAGESIFT_ZINDSTRIDX_REGEX_ENGINE_H_
#define PAGESIFT_ZINDSTRIDX_REGEX_ENGINE_H_

#include <cstddef>

namespace zind_regexp {

inline constexpr std::size_t kExpBufSize = 512;  // bytes of a compiled pattern
inline constexpr int kMaxGroups = 9;             // "\(" groups per pattern
inline constexpr int kMaxBound = 254;            // largest interval bound
inline constexpr int kOpenBoundExtra = 20000;    // "\{m,\}" allows m + 20000 repetitions

// Compilation error codes. Stored in messages only; never renumber.
enum regerr_code : int {
  kErrRangeTooLarge = 11,     // "range endpoint too large"
  kErrBadNumber = 16,         // "bad number"
  kErrDigitOutOfRange = 25,   // "\ digit out of range"
  kErrDelimiter = 36,         // "illegal or missing delimiter"
  kErrNoRemembered = 41,      // "no remembered search string"
  kErrGroupImbalance = 42,    // "\( \) imbalance"
  kErrTooManyGroups = 43,     // "too many \("
  kErrTooManyNumbers = 44,    // "more than two numbers given in \{ \}"
  kErrBraceExpected = 45,     // "} expected after \"
  kErrFirstExceeds = 46,      // "first number exceeds second in \{ \}"
  kErrBracketImbalance = 49,  // "[] imbalance"
  kErrTooLong = 50,           // "regular expression too long"
};

// The text of an error code, or null for a code the engine never gives.
const char* regerr_text(int code);

// What compile leaves for step and advance, and what a match reports.
struct regexp_state {
  int circf = 0;                         // pattern anchored at the start of the text
  int nbra = 0;                          // groups in the compiled pattern
  const char* loc1 = nullptr;            // first byte of the last match
  const char* loc2 = nullptr;            // one past the last byte of the last match
  const char* locs = nullptr;            // unused lower bound for repetition back-off
  const char* braslist[kMaxGroups] = {};  // start of each group in the last match
  const char* braelist[kMaxGroups] = {};  // end of each group in the last match
  int nodelim = 0;                       // set when the pattern ended without delimiter
  int low = 0;                           // fewest repetitions of the interval in progress
  int size = 0;                          // extra repetitions allowed beyond low
  int sed = 0;                           // always 0: no editor-specific behaviour
};

// Compiles the terminated pattern `instring` into expbuf (up to endbuf), reading until
// the byte `eof` (0 for a terminated pattern). Returns 0 on success, else the error
// code; a failed compilation leaves nothing usable in expbuf.
[[nodiscard]] int compile(regexp_state& st, const char* instring, char* expbuf,
                          const char* endbuf, int eof);

// 1 when the compiled pattern matches somewhere in the terminated text `string`
// (sets loc1 and loc2), else 0.
[[nodiscard]] int step(regexp_state& st, const char* string, const char* expbuf);

// 1 when the compiled pattern from ep matches at exactly lp (sets loc2), else 0.
[[nodiscard]] int advance(regexp_state& st, const char* lp, const char* ep);

}  // namespace zind_regexp

#endif  // PAGESIFT_ZINDSTRIDX_REGEX_ENGINE_H_
