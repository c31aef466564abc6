// Showing search results: excerpt fields made fit for a terminal, URL paths, and the text and
// JSON forms of a result.
#ifndef PAGESIFT_SEARCH_RESULT_FORMAT_H
#define PAGESIFT_SEARCH_RESULT_FORMAT_H

#include <cstddef>
#include <string>
#include <string_view>

struct search_hit;

// The field's bytes up to its first zero byte (at most `size`), with every control byte
// turned into a blank, runs of blanks made one, and no blank at either end; only the first
// `most` bytes of that (text_start(clean_excerpt_field(f, n, max + 1), max) is
// text_start(clean_excerpt_field(f, n), max)).
std::string clean_excerpt_field(const char *field, std::size_t size, std::size_t most = std::string::npos);

// At most `max` bytes of `text`, cut after a whole word when it is longer (or inside a word
// that alone is longer), never inside a UTF-8 sequence, followed by "..." when cut.
std::string text_start(const std::string &text, std::size_t max);

// `s` with blanks, control bytes, '%', bytes 0x7F and up and the bytes of `also` written as
// %XX.
std::string percent_escaped(std::string_view s, std::string_view also = {});

// A URL path with blanks, control bytes, '%' and bytes 0x7F and up written as %XX.
std::string url_path_text(const std::string &path);

// `s` as a JSON string with its quotes; bytes that are not valid UTF-8 are taken as Latin-1.
std::string json_string(const std::string &s);
// `s` as valid UTF-8: bytes that are not valid UTF-8 are taken as Latin-1, as json_string does.
std::string valid_utf8(const std::string &s);

// The score of a result as people read it: "inf" when a word's weight is infinite, else the
// sum with four decimals.
std::string score_text(const search_hit &hit);

// A result for a terminal: its number, URL, score and keywords, then its title and text
// indented, each on a line of its own.
std::string format_hit_text(const search_hit &hit);
// A result as one line holding a JSON object: number, url, score (the finite sum),
// infinite (words of infinite weight), keywords, title, text, continue (the continuation
// string after this result; null after the last result when nothing follows).
std::string format_hit_json(const search_hit &hit, bool last_of_all);

#endif  // PAGESIFT_SEARCH_RESULT_FORMAT_H
