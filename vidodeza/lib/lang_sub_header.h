// Message texts of the sub-header reader. They belong to the program's message table
// (lang_parsers includes this header) but live beside the reader, which is a library of
// its own.
#ifndef VIDODEZA_LANG_SUB_HEADER_H
#define VIDODEZA_LANG_SUB_HEADER_H

extern const char *const READ_SUB_HEADER_001;  // "Premature end of file"
extern const char *const READ_SUB_HEADER_002;  // "%s record not found"
extern const char *const READ_SUB_HEADER_003;  // "%s found but no %s. Aborting"
extern const char *const READ_SUB_HEADER_004;  // "Duplicate %s found. Ignored"
extern const char *const READ_SUB_HEADER_005;  // "Invalid %s field: %s"
extern const char *const READ_SUB_HEADER_006;  // "Unknown field in header: %s"

#endif
