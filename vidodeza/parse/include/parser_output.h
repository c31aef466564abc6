// Writing parser records to an update file stream; the record's layout is drawn in
// parser_entry.h.
#ifndef PAGESIFT_VIDODEZA_PARSER_OUTPUT_H
#define PAGESIFT_VIDODEZA_PARSER_OUTPUT_H

#include <cstdio>

#include "parser_entry.h"
#include "zindle_types.h"

// Write one record: the 28 bytes of `pent`, then pent->slen bytes of `str`, then
// blanks up to the next multiple of 4. ERROR when the stream refuses a write.
status_t output(const parser_entry_t *pent, const char *str, std::FILE *outfp);

#endif  // PAGESIFT_VIDODEZA_PARSER_OUTPUT_H
