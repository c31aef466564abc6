// Message texts of the sub-header reader. They belong to the program's message table
// (lang_parsers includes this header) but live beside the reader, a library of its own.
// Defined in the header so that the compiler checks every call's arguments against the
// text. The texts are part of the suite's log format: keep them as they stand.
#pragma once

inline constexpr const char *READ_SUB_HEADER_001 = "Premature end of file";
inline constexpr const char *READ_SUB_HEADER_002 = "%s record not found";
inline constexpr const char *READ_SUB_HEADER_003 = "%s found but no %s. Aborting";
inline constexpr const char *READ_SUB_HEADER_004 = "Duplicate %s found. Ignored";
inline constexpr const char *READ_SUB_HEADER_005 = "Invalid %s field: %s";
inline constexpr const char *READ_SUB_HEADER_006 = "Unknown field in header: %s";
