// Basic regular expressions of the classic compile/step/advance kind, used by the
// string index's regular-expression search.
//
// The language: "." (any byte), "*" after a one-character expression, bracket
// expressions "[...]" and "[^...]" with ranges (a byte of 128 or more inside the
// brackets makes the class 256 bits wide), "^" as the first and "$" as the last
// character (anchors; elsewhere they stand for themselves), groups "\(" "\)" with
// back-references "\1" to "\9" (a reference must come after the "\)" that closes its
// group; "\1" inside group 1 is refused like a reference to a group that does not exist),
// intervals "\{m\}", "\{m,\}", "\{m,n\}" after a
// one-character expression or a back-reference, and "\n" for a newline byte. Any other
// escaped byte stands for itself. A "*" at the start of the pattern or of a group, or
// right after "\)", stands for itself, and so does a "\{" there.
//
// Matching is byte-exact and case-sensitive. The compiled form lives in a fixed
// buffer (kExpBufSize bytes); a pattern that does not fit fails with code 50.
//
// Matching time. A pattern without back-references is matched by a table of (pattern item,
// text position) answers, in time and memory proportional to (items x text length) whatever
// the pattern. With back-references no such bound exists: those patterns are matched by
// backtracking over the ways of splitting the text among the repetitions, which can take
// exponential time; the caller bounds it with a step budget (steps_left). Both matchers find
// the same match: the leftmost, with the longest repetitions that let the rest match.
//
// The engine's state (the anchoring flag, the group count, the match bounds and the
// group bounds) lives in a regexp_state that the caller owns, so two searches never
// share it.
#ifndef PAGESIFT_ZINDSTRIDX_REGEX_ENGINE_H_
#define PAGESIFT_ZINDSTRIDX_REGEX_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zind_regexp {

inline constexpr std::size_t kExpBufSize = 512;  // bytes of a compiled pattern
inline constexpr int kMaxGroups = 9;             // "\(" groups per pattern
inline constexpr int kMaxBound = 254;            // largest interval bound
inline constexpr int kOpenBoundExtra = 20000;    // "\{m,\}" allows m + 20000 repetitions
inline constexpr unsigned long long kNoStepLimit = ~0ull;  // steps_left of a fresh state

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
  const char* locs = nullptr;            // kept for the interface; never read (no editor mode)
  const char* braslist[kMaxGroups] = {};  // start of each group in the last match
  const char* braelist[kMaxGroups] = {};  // end of each group in the last match
  int nodelim = 0;                       // set when the pattern ended without delimiter
  int low = 0;                           // fewest repetitions of the interval in progress
  int size = 0;                          // extra repetitions allowed beyond low
  int sed = 0;                           // always 0: no editor-specific behaviour

  // Backtracking steps still allowed; a step is one attempt to match the rest of the pattern
  // at one text position, or one byte compared while repeating an item or a back-reference,
  // so the time of a match grows with its steps. Only patterns with back-references
  // backtrack (in step and advance). When the steps run
  // out the attempt gives up: step and advance answer 0 and out_of_steps becomes 1 (and
  // stays 1, so every later attempt gives up at once).
  unsigned long long steps_left = kNoStepLimit;
  int out_of_steps = 0;

  std::vector<std::uint64_t> table;   // work space of the table matcher
  std::vector<std::uint32_t> counts;  // work space of the table matcher
};

// Compiles the terminated pattern `instring` into expbuf (up to endbuf), reading until
// the byte `eof` (0 for a terminated pattern). Returns 0 on success, else the error
// code; a failed compilation leaves nothing usable in expbuf.
[[nodiscard]] int compile(regexp_state& st, const char* instring, char* expbuf,
                          const char* endbuf, int eof);

// 1 when the compiled pattern matches somewhere in the terminated text `string`
// (sets loc1 and loc2), else 0. Also 0 when the pattern has back-references and the step
// budget ran out (out_of_steps is then 1).
[[nodiscard]] int step(regexp_state& st, const char* string, const char* expbuf);

// 1 when the compiled pattern from ep matches at exactly lp (sets loc2), else 0; out of
// steps as for step.
[[nodiscard]] int advance(regexp_state& st, const char* lp, const char* ep);

// The backtracking matcher alone, whatever the pattern: the same answers as step and
// advance, but in time that can grow exponentially with the pattern when no step budget
// is set.
[[nodiscard]] int step_backtracking(regexp_state& st, const char* string, const char* expbuf);
[[nodiscard]] int advance_backtracking(regexp_state& st, const char* lp, const char* ep);

}  // namespace zind_regexp

#endif  // PAGESIFT_ZINDSTRIDX_REGEX_ENGINE_H_
