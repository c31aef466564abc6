// Message table of the page parser (see lang_libzindle.h for the naming). The texts are part
// of the suite's log format: keep them as they stand.
#pragma once

#include "lang_sub_header.h"

// Page content analysis: keyword extraction, weighting and the stop list.
inline constexpr const char *KEYWORD_EXTRACT_001 = "Can't stat start/host database";
// KEYWORD_EXTRACT_001 and KEYWORD_EXTRACT_002 take no arguments, so their callers pass the text as
// it stands.
inline constexpr const char *KEYWORD_EXTRACT_002 = "Can't open start/host database";
inline constexpr const char *ADD_KEYWORD_001 = "Unable to malloc memory";
inline constexpr const char *ADD_KEYWORD_002 = "Unable to realloc memory";
inline constexpr const char *COMPUTE_WEIGHT_001 = "Cannot allocate memory";
// %s takes the keyword that could not be stemmed; compute_weight then returns ERROR and its caller
// must not write the weights.
inline constexpr const char *COMPUTE_WEIGHT_002 = "Unable to stem keyword %s";
// Reported when an exact search fails; compute_weight then returns ERROR, as it does when a
// keyword cannot be stemmed.
inline constexpr const char *COMPUTE_WEIGHT_003 = "Could not perform exact search successfully.";
inline constexpr const char *COMPUTE_WEIGHT_004 = "Error in counting the number of sites for keywords %s";
// Same text as ADD_KEYWORD_001; only the constant's name tells the two reports apart.
inline constexpr const char *ADD_TABLE_001 = "Unable to malloc memory";

// The run control of the program.
inline constexpr const char *PAGESIFT_001 = "Can't open default log file";
// Each %s, %d or %c in these texts is filled by the caller's arguments in order, so adding or
// removing a placeholder means changing every call that uses the text.
inline constexpr const char *PAGESIFT_002 = "Can't open log file %s";
inline constexpr const char *PAGESIFT_003 = "No input file given";
inline constexpr const char *PAGESIFT_004 = "No output file given";
inline constexpr const char *PAGESIFT_005 = "Error while trying to set master database directory";
inline constexpr const char *PAGESIFT_006 = "Can't open input file %s";
inline constexpr const char *PAGESIFT_007 = "Error reading header of input file %s";
inline constexpr const char *PAGESIFT_008 = "Input file %s not in raw format. Cannot process";
inline constexpr const char *PAGESIFT_009 = "Can't get temporary name for file %s";
inline constexpr const char *PAGESIFT_010 = "Can't open temporary file %s";
// output_header returns 0 after reporting OUTPUT_HEADER_001 when the header does not reach the
// stream, or after an internal error for a null argument.
inline constexpr const char *PAGESIFT_015 = "Error from output_header(): aborting";
inline constexpr const char *PAGESIFT_017 = "Can't close input file %s";
inline constexpr const char *PAGESIFT_018 = "Can't close temporary file %s";
inline constexpr const char *PAGESIFT_024 = "Can't rename output file %s";
inline constexpr const char *PAGESIFT_025 = "Can't unlink input file %s";
inline constexpr const char *PAGESIFT_026 = "Can't unlink temporary file %s";
// The first %s is the temporary name and the second is the name it was to take.
inline constexpr const char *PAGESIFT_028 = "Can't rename failed temporary file %s to %s";
// Conditions the run refuses or detects beyond those above.
inline constexpr const char *PAGESIFT_029 = "Argument of option -%c is longer than 255 characters";
inline constexpr const char *PAGESIFT_030 = "No free name for %s after %d tries";
inline constexpr const char *PAGESIFT_031 = "Can't write output file %s";
inline constexpr const char *PAGESIFT_032 = "Output prefix %s is too long";
inline constexpr const char *PAGESIFT_033 = "Can't use temporary directory %s";
// Passed through "%s" when write_header returns ERROR, when the flush fails or when the stream
// shows an error.
inline constexpr const char *OUTPUT_HEADER_001 = "Error from write_header()";
// page_text_setup fills %s with the option value; after this report page_text stays all.
inline constexpr const char *PARSE_FILE_001 =
    "Unknown value %s of PAGE TEXT in the options file (visible or all); all page text is read";

// The tree writer and the page extraction.
inline constexpr const char *RECURSE_001 = "Error while trying to set vidodeza database directory";
inline constexpr const char *RECURSE_002 = "Could not create string handler";
inline constexpr const char *RECURSE_003 = "Error while trying to set vidodeza index database";
inline constexpr const char *RECURSE_004 = "The Site is not present";
inline constexpr const char *RECURSE_005 = "Cannot open site %s, assuming not present";
inline constexpr const char *RECURSE_006 = "Cannot mmap site %s, assuming not present";
inline constexpr const char *RECURSE_007 = "There is no data to be parsed";
inline constexpr const char *RECURSE_008 = "Error processing the list of URLs";
inline constexpr const char *OUTPUT_SITE_REC_001 = "No site ... ";
inline constexpr const char *OUTPUT_SITE_REC_002 = "No excerpt site ... ";
inline constexpr const char *GET_INFO_001 = "Found duplicate urls in the parse file";
inline constexpr const char *GET_INFO_002 = "URL key of %s on %s is longer than 255 bytes; skipped";
inline constexpr const char *PARSE_REC_001 = "Unable to find COMPRESS GZIP in the options file";
// compression_of reports these two texts when get_option_path fails; it still returns ".gz", so
// the page goes on to a temporary copy.
inline constexpr const char *PARSE_REC_002 = "Unable to find UNCOMPRESS GZIP in the options file";
// %s is the temporary name that would not open and %d the errno of create_exclusive, or of open or
// fdopen.
inline constexpr const char *PARSE_REC_003 = "Cannot open file %s, errno = %d";
// %d is the errno saved after the copy; parse_rec also uses this text when a seek fails, and with
// EINVAL for a negative offset.
inline constexpr const char *PARSE_REC_004 = "Error copying data, errno = %d";
// Reported when the compressed name is empty after a successful copy.
inline constexpr const char *PARSE_REC_005 = "Invalid compressed filename";
// run_uncompress fills %d with ENOENT when the program setting holds no word, and otherwise with
// the errno of pipe2, fork or exec.
inline constexpr const char *PARSE_REC_006 = "Cannot run uncompress program %s, errno = %d";
// %d is the exit status, or 128 plus the signal number when the program was killed.
inline constexpr const char *PARSE_REC_007 = "Uncompress program %s failed on %s (status %d)";
// Filled with root, then tmp_dir, once all 100 numbers are taken or a name would not fit.
inline constexpr const char *GET_TMPFILES_001 = "No free temporary name for %s in %s";
