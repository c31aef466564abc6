// The continuation string of a search: what a later process needs to go on with the same
// search and print exactly the results that follow the ones already shown.
//
// Form (one shell word, only the bytes A-Z a-z 0-9 . _ -):
//
//   1.KCM.SHOWN.INF.FINITE.SITE.RECNO.WORD[.WORD...]
//
//   1       the form's version
//   K       search kind letter: E exact, S substring, R regular expression
//   C       case/accent mode digit 0-3
//   M       A: every word must match (AND), O: one is enough (OR)
//   SHOWN   results shown so far (decimal, 1 to 10^12): the next one is numbered SHOWN + 1;
//           a search numbers no result beyond 10^12
//   INF, FINITE, SITE, RECNO
//           the rank of the last result shown (search_query.h): INF decimal (0 to the word
//           count), FINITE the 16 lower-case hexadecimal digits of the IEEE double (finite),
//           SITE decimal (0 to 32767), RECNO decimal (32 bits)
//   WORD    one per query word (1 to 32): the string index's state string of that word's
//           search before its first match, "0 0 K C QUOTED", in base64url without padding
//           (a regular-expression search may stand at "1", the first key, in place of the
//           first "0"). QUOTED is the word with every byte outside '!'..'~' and every '%'
//           written as %xx (lower-case hexadecimal); the kind and mode in it equal K and C.
//           The words hold at most kMaxQueryBytes bytes together, as in a fresh query.
//
// A continuation restores each word's search into the string index from its state string,
// ranks the pages again, and shows those that rank after (INF, FINITE, SITE, RECNO). On an
// unchanged database these are exactly the next results; after a reload they are still the
// ones after that point, without repeats.
//
// The string is outside input: decoding checks every field and refuses anything else.
#ifndef PAGESIFT_SEARCH_SEARCH_STATE_H
#define PAGESIFT_SEARCH_SEARCH_STATE_H

#include <cstdint>
#include <string>
#include <vector>

#include "outcome.h"
#include "search_query.h"

struct search_cursor {
  search_query query;
  std::vector<std::string> word_states;  // the string index state string of each word
  result_rank last;                      // the rank of the last result shown
  std::uint64_t shown = 0;               // results shown so far
};

inline constexpr std::size_t kMaxStateLength = 65536;
inline constexpr std::uint64_t kMaxShownResults = 1000000000000ULL;

std::string encode_search_state(const search_cursor &cursor);
// Refused as bad input (saying why) when `text` is not a continuation string of the form above.
outcome decode_search_state(const std::string &text, search_cursor *out);

// The string index's state string of a search of `word` that has not yet given a match.
std::string word_state_string(search_kind kind, int case_mode, const std::string &word);
// Reads such a string back: refused as bad input unless it is exactly that form with a
// canonical quoted word that is not empty and holds no newline.
outcome parse_word_state(const std::string &text, search_kind *kind, int *case_mode, std::string *word);

// base64url without padding; decoding refuses other bytes and non-canonical endings.
std::string base64url_encode(const std::string &bytes);
[[nodiscard]] bool base64url_decode(const std::string &text, std::string *bytes);

#endif  // PAGESIFT_SEARCH_SEARCH_STATE_H
