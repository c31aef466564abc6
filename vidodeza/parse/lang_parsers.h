// The message table of the pagesift program: one read-only text per message, named after
// the reporting function with a three-digit number. The texts are printf formats.
#ifndef PARSE_LANG_PARSERS_H
#define PARSE_LANG_PARSERS_H

#include "lang_sub_header.h"

// The run control of the program.
extern const char *const PAGESIFT_001;  // "Can't open default log file"
extern const char *const PAGESIFT_002;  // "Can't open log file %s"
extern const char *const PAGESIFT_003;  // "No input file given"
extern const char *const PAGESIFT_004;  // "No output file given"
extern const char *const PAGESIFT_005;  // "Error while trying to set master database directory"
extern const char *const PAGESIFT_006;  // "Can't open input file %s"
extern const char *const PAGESIFT_007;  // "Error reading header of input file %s"
extern const char *const PAGESIFT_008;  // "Input file %s not in raw format. Cannot process"
extern const char *const PAGESIFT_009;  // "Can't get temporary name for file %s"
extern const char *const PAGESIFT_010;  // "Can't open temporary file %s"
extern const char *const PAGESIFT_015;  // "Error from output_header(): aborting"
extern const char *const PAGESIFT_017;  // "Can't close input file %s"
extern const char *const PAGESIFT_018;  // "Can't close temporary file %s"
extern const char *const PAGESIFT_024;  // "Can't rename output file %s"
extern const char *const PAGESIFT_025;  // "Can't unlink input file %s"
extern const char *const PAGESIFT_026;  // "Can't unlink temporary file %s"
extern const char *const PAGESIFT_028;  // "Can't rename failed temporary file %s to %s"
extern const char *const OUTPUT_HEADER_001;  // "Error from write_header()"

// Messages the run control adds for conditions it refuses or detects.
extern const char *const PAGESIFT_029;  // "Argument of option -%c is longer than 255 characters"
extern const char *const PAGESIFT_030;  // "No free name for %s after %d tries"
extern const char *const PAGESIFT_031;  // "Can't write output file %s"

#endif
