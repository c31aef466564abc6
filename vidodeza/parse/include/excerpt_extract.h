// Excerpt extraction: the title and first text of a page, freed of markup, with white space
// folded, as one 640-byte excerpt record.
#ifndef PAGESIFT_VIDODEZA_EXCERPT_EXTRACT_H
#define PAGESIFT_VIDODEZA_EXCERPT_EXTRACT_H

#include <cstddef>
#include <cstdio>

#include "excerpt.h"
#include "zindle_types.h"

// Rewind the page `infp`, extract its title and text and append one excerpt record to
// `outfp`. ERROR only when the record cannot be written.
status_t excerpt_extract(std::FILE *infp, std::FILE *outfp);
// The same for a page of `len` bytes held in memory.
status_t excerpt_extract_bytes(const char *page, std::size_t len, std::FILE *outfp);
// Fill the 128-byte `title` with the text between "<TITLE>" and "</TITLE>" (any case), at most
// 126 characters, and leave `infp` where the text part starts: after the title's end tag, or
// at the end of the file when there is none. Under PAGE TEXT visible (parse_globals.h) the
// start tag may carry attributes, and a page without a title takes its first h1 (the text part
// then starts after the h1's end tag).
void title_extract(std::FILE *infp, char *title);
// Fill the 512-byte `text` with at most 511 characters of page text from the current position.
void text_extract(std::FILE *infp, char *text);

#endif  // PAGESIFT_VIDODEZA_EXCERPT_EXTRACT_H
