/*
 * Defines the printf-style message texts that read_sub_header and its helpers hand to error(),
 * filled in with field names and values.
 */
#include "lang_sub_header.h"

const char *const READ_SUB_HEADER_001 = "Premature end of file";
const char *const READ_SUB_HEADER_002 = "%s record not found";
// The first %s gets the end line's marker and the second the begin line's, in the order
// read_sub_header passes them.
const char *const READ_SUB_HEADER_003 = "%s found but no %s. Aborting";
const char *const READ_SUB_HEADER_004 = "Duplicate %s found. Ignored";
const char *const READ_SUB_HEADER_005 = "Invalid %s field: %s";
const char *const READ_SUB_HEADER_006 = "Unknown field in header: %s";
