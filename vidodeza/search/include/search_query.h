// A keyword search over the web-index database and the order of its results.
//
// Every query word is looked up in the string index (exactly, as a substring, or as a regular
// expression); every key it hits is a keyword, the start database names the sites that hold
// the keyword, and each site's stored site file names the pages and their weights. A page's
// score is the sum over the query words of the page's best weight for that word.
#ifndef PAGESIFT_SEARCH_SEARCH_QUERY_H
#define PAGESIFT_SEARCH_SEARCH_QUERY_H

#include <cstdint>
#include <string>
#include <vector>

// How a word is looked up; the letters are those of the string index's state strings.
enum class search_kind : char {
  exact = 'E',      // the whole key equals the word (under the case/accent mode)
  substring = 'S',  // the word occurs somewhere in the key
  regex = 'R',      // the key holds a match of the basic regular expression
};

inline constexpr std::size_t kMaxQueryWords = 32;
// The bytes that a query's words may hold together. It bounds the continuation string (at most
// four bytes for each byte of a word, plus a few dozen per word), so that every string a search
// prints fits one command-line argument and one request line.
inline constexpr std::size_t kMaxQueryBytes = 1000;

struct search_query {
  std::vector<std::string> words;  // distinct, non-empty, without newlines
  search_kind kind = search_kind::exact;
  int case_mode = 1;               // 0 CiAi, 1 CiAs, 2 CsAi, 3 CsAs (ignored by regex)
  bool any = false;                // true: a page needs one word (OR); false: all (AND)
};

// Where a page stands in the ranking. Pages with more words of infinite weight come first;
// then the higher sum of the finite weights; ties go to the lower site index, then to the
// lower record number, so that the order is total and a later process finds the same one.
struct result_rank {
  int infinite = 0;         // query words whose best weight on the page is infinite
  double finite = 0;        // sum of the other words' best weights (never NaN)
  int site = 0;             // start host table index of the site
  std::uint32_t recno = 0;  // record number of the page entry in the stored site file
};

// True when a ranks above b. (Inline: a search compares every page it finds.)
inline bool rank_before(const result_rank &a, const result_rank &b) {
  if (a.infinite != b.infinite) return a.infinite > b.infinite;
  if (a.finite != b.finite) return a.finite > b.finite;
  if (a.site != b.site) return a.site < b.site;
  return a.recno < b.recno;
}

#endif  // PAGESIFT_SEARCH_SEARCH_QUERY_H
