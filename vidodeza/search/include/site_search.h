// Answering a search from the web-index database.
//
// 1. Each query word is looked up in the string index: its search starts from the state
//    string of a search that has not yet given a match (a fresh search, or one restored from
//    a continuation string), and all its matches are taken in batches. Each match is the
//    start of a keyword.
// 2. The keyword index of the whole database (keyword_index.h) gives the live postings of
//    each keyword: site, page and the page's best weight for it. A page's best weight for a
//    word is the largest among its keywords for that word (several keywords, "Tide" and
//    "tide", count once). A page that has every word (or, with OR, one) is a result, ranked
//    by result_rank (search_query.h). When each keyword stands for every word (a one-word
//    query), the postings are read block by block, the blocks with the largest weights
//    first, and the search stops at the first block that cannot hold a page among the best.
// 3. The best `limit` results after the continuation point are shown with their URL
//    (http://HOST:PORT/PATH: host name from the start host table, port and path rebuilt from
//    the tree through the index's entry parents), score, matched keywords and the title and
//    start of the text of their excerpt: only the stored files of the sites shown are read.
//
// A database without a keyword index (or with one that cannot be read: a warning says so) is
// searched the slow way: the start database gives the sites that hold each keyword (without
// OR, a site must hold a keyword of every word), and each such site's stored site file is
// mapped, checked and scanned once; a keyword record whose start is one of the site's
// keywords counts for the page entry before it. A stored site file that is missing or
// damaged is then skipped with a warning naming it.
#ifndef PAGESIFT_SEARCH_SITE_SEARCH_H
#define PAGESIFT_SEARCH_SITE_SEARCH_H

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "outcome.h"
#include "search_query.h"
#include "search_state.h"
#include "web_index.h"

struct search_hit {
  result_rank rank;
  std::uint64_t number = 0;           // place in the whole ranking, from 1
  std::string url;                    // http://HOST:PORT/PATH
  std::vector<std::string> keywords;  // the page's keywords that matched, in record order
  std::string title;                  // from the excerpt (cleaned: see result_format.h)
  std::string text;                   // the excerpt's text (cleaned)
  std::string state;                  // continuation string after this result
};

struct search_outcome {
  std::vector<search_hit> hits;
  bool more = false;                  // results follow the last hit
  std::size_t total = 0;              // pages that match, in the whole ranking
  std::vector<std::string> warnings;  // skipped stored files and the like, one line each
};

// Checks a fresh query: 1 to kMaxQueryWords words, none empty or holding a newline, a case
// mode of 0 to 3, and for regular expressions a pattern that the string index's engine
// compiles (refused as bad input with the engine's error text otherwise). Repeated words
// are dropped.
outcome check_query(search_query *q);

// Runs `q` (checked) from the start, or `from` when it is not null (then `q` is from->query),
// and fills *out with up to `limit` results (limit >= 1). Bad input: a word or continuation
// that cannot be searched; a failure: the database could not be read. Done (with or without
// results) otherwise. A search still running at `deadline` (checked between batches of string
// index matches and between sites) is given up as bad input: the request asked for more work
// than it is allowed.
using search_clock = std::chrono::steady_clock;
outcome run_search(web_index &db, const search_query &q, const search_cursor *from, std::size_t limit,
                   search_outcome *out, search_clock::time_point deadline = search_clock::time_point::max());

#endif  // PAGESIFT_SEARCH_SITE_SEARCH_H
