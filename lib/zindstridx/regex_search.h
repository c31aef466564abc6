// One batch of a regular-expression search over a string index's strings file.
//
// Every key of the strings file, in file order from a continuation offset on, is tested
// against a basic regular expression (regex_engine.h); the starts of the keys that hold a
// match are answered. The file is read through a 64 KiB buffer from its descriptor; keys
// are terminated and tested in place.
#ifndef PAGESIFT_ZINDSTRIDX_REGEX_SEARCH_H_
#define PAGESIFT_ZINDSTRIDX_REGEX_SEARCH_H_

#include <cstddef>
#include <cstdio>

// Tests the keys of the strings file `strsFP` from offset *rState on against `pattern`,
// storing up to maxhits key starts in start[0..*nhits-1] (increasing). *rState becomes the
// offset where the next batch begins: the start of the first untested key, or the end of
// the file once it has been read through. The stream's stdio position is not used (the
// descriptor is positioned and read directly): callers position the stream themselves
// before each stdio read.
//
// An empty pattern or maxhits 0 answers no matches. An invalid pattern, a failed seek, a
// read error and a key longer than the buffer are reported on stderr and end the batch
// with the matches found so far; all of these return 1. Returns 0 (after a message) when
// the file's size can't be had, and when a pattern with back-references runs out of its
// step budget: 10,000,000 backtracking steps per batch plus 1,000 per byte of key text
// tested (*rState is then left as it was). Given a `budget`, the batch takes its steps from
// that instead, with no grant per byte, and sets budget->spent when it runs out (without a
// message: the caller knows its budget and says so). Matching is
// case-sensitive; the engine's state is private to the call.
//
// This is the body of _zindRegexSearch (which also records the search type in its handle).
struct regex_step_budget {
  unsigned long long left;  // steps left
  bool spent;               // a batch ran out
};
int _zindRegexSearchText(std::FILE* strsFP, const char* pattern, unsigned long maxhits,
                         unsigned long* nhits, unsigned long* start, std::size_t* rState,
                         regex_step_budget* budget = nullptr);

#endif  // PAGESIFT_ZINDSTRIDX_REGEX_SEARCH_H_
