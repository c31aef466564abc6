// Extraction of one page from the raw site file.
//
// A plain page (no compression) of up to 16 MiB is read where it lies in the raw site file
// and handed from memory to keyword extraction (keyword records on the record stream) and
// excerpt extraction (one excerpt record on the excerpt stream). A compressed page, or a
// larger plain one, is copied into a temporary file of its own in tmp_dir, decompressed when
// the sub-header says it is compressed, and extracted from there; the temporary files are
// removed afterwards. Both roads give the same records, and a page cut short by the end of
// the file is reported alike on both.
//
// Temporary names: "TMP_DIR/ROOT.tempWeb_N_t" with ROOT the server name (every "/" made
// "_") followed by "-vidodeza" and N a number below 100; a compressed page is first copied
// to that name plus ".Z" or ".gz", which the decompression program turns into the plain
// name.
#ifndef PARSE_PARSE_REC_H
#define PARSE_PARSE_REC_H

#include <cstdio>

#include "sub_header.h"
#include "zindstridx.h"

// Parses the page of sub-header *shrec whose bytes begin at offset of infp. Returns A_OK
// when the page was handed to extraction (or has no bytes), ERROR when it failed (reported
// here; nothing is then written for it).
status_t parse_rec(FILE *infp, FILE *outfp, FILE *excerptfp, sub_header_t *shrec, long offset,
                   zind_stridx_handle *strhan);

// Fills file (256 bytes) with a free plain temporary name for root and cfile (256 bytes)
// with its compressed twin (file followed by ext, or a copy of file when ext is null). A
// name is free when nothing, not even a dangling symbolic link, has it. Returns ERROR when
// all 100 numbers are taken or the name would not fit in 255 bytes.
status_t get_tmpfiles(const char *root, char *file, char *cfile, const char *ext);

// Runs the decompression program uncompress_pgm (program path and options separated by
// blanks) with "-f", for gzip also "-n", and the compressed file name, without a shell, and
// waits for it. Returns ERROR when the program could not be run or did not succeed.
status_t run_uncompress(const char *ctmpname);

#endif
