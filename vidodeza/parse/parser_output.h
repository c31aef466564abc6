// Writing one parser record of the update file.
//
// A parser record is the 28-byte parser_entry_t in the host's byte order, then its name
// (slen bytes, no terminator), then spaces (0x20) up to the next multiple of 4 bytes.
#ifndef PARSE_PARSER_OUTPUT_H
#define PARSE_PARSER_OUTPUT_H

#include <cstdio>

#include "parser_entry.h"

// Writes *pent, then pent->slen bytes of str, then the blank fill. Returns A_OK, or ERROR
// when the stream could not take the bytes (the stream's error indicator stays set, so the
// run notices it when it closes the file).
status_t output(parser_entry_t *pent, const char *str, FILE *outfp);

#endif
