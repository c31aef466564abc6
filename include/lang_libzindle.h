// Message table of the common runtime library. Each text is a printf format
// passed as the format argument of error(); a name is the reporting function in
// upper case and a number counted within that function (000: general messages).
// The texts are part of the suite's log format: keep them as they stand.
//
// Defined in the header so that the compiler checks every call's arguments
// against the text.
#pragma once

// General messages.
inline constexpr const char *EXITING_000 = "Exiting";
inline constexpr const char *NULL_POINTER_000 = "Invalid NULL pointer";
inline constexpr const char *NOT_OPEN_MASTER_000 = "Can't open master database directory";

// File handles and file utilities.
inline constexpr const char *OPEN_FILE_001 = "NULL file info structure";
inline constexpr const char *OPEN_FILE_002 = "No filename in given structure";
inline constexpr const char *OPEN_FILE_003 = "Can't open file %s";
inline constexpr const char *CLOSE_FILE_001 = "NULL file info structure";
inline constexpr const char *CLOSE_FILE_002 = "Can't close given file %s";
inline constexpr const char *MMAP_FILE_001 = "Given file information pointer is NULL";
inline constexpr const char *MMAP_FILE_002 = "non-null file information pointer. File: %s";
inline constexpr const char *MMAP_FILE_003 = "Can't stat mapfile %s";
inline constexpr const char *MMAP_FILE_004 = "mmap() of file %s failed";
inline constexpr const char *MUNMAP_FILE_001 = "Can't munmap() file %s";
inline constexpr const char *MUNMAP_FILE_002 = "Attempt to munmap non mmaped, or zero length file %s";
inline constexpr const char *CREATE_FINFO_001 = "Can't allocate new file_info_t structure";
inline constexpr const char *GET_FILE_LIST_001 = "Can't open directory %s";
inline constexpr const char *GET_FILE_LIST_002 = "Can't malloc() space for file list";
inline constexpr const char *GET_FILE_LIST_003 = "Can't realloc() space for file list";
inline constexpr const char *GET_FILE_LIST_004 = "Can't close directory %s";
inline constexpr const char *RENAME_001 = "Can't open dest file %s, errno = %d";
inline constexpr const char *RENAME_002 = "Can't open src file %s, errno = %d";
inline constexpr const char *RENAME_003 = "While copying file %s to %s, errno = %d";
inline constexpr const char *UNLOCK_DB_001 = "Can't remove lock file %s !!";

// Site header.
inline constexpr const char *READ_HEADER_001 = "Premature end of file";
inline constexpr const char *READ_HEADER_002 = "%s record not found";
inline constexpr const char *READ_HEADER_003 = "%s found but no %s. Aborting";
inline constexpr const char *READ_HEADER_004 = "Duplicate %s found. Ignored";
inline constexpr const char *READ_HEADER_005 = "Invalid %s field: %s";
inline constexpr const char *READ_HEADER_006 = "Unknown field in header: %s";
inline constexpr const char *WRITE_ERROR_HEADER_001 = "Can't write error header for %s";

// Directories.
inline constexpr const char *SET_MASTER_DB_DIR_001 = "Can't access directory %s";
inline constexpr const char *SET_MASTER_DB_DIR_002 = "%s is not a directory";

// Time conversions.
inline constexpr const char *CVT_TO_USERTIME_001 = "Can't convert given time %u to string";
inline constexpr const char *CVT_TO_INTTIME_001 = "Given string %s not in YYYYMMDDHHMMSS format";
inline constexpr const char *CVT_FROM_INTTIME_001 = "Can't convert from %u to YYYYMMDDHHMMSS format";

// DBM record access.
inline constexpr const char *GET_DBM_ENTRY_001 = "NULL key pointer given";
inline constexpr const char *GET_DBM_ENTRY_002 = "Invalid or unopened dbm database given %s";
inline constexpr const char *GET_DBM_ENTRY_003 = "Error while reading dbm database %s";
inline constexpr const char *PUT_DBM_ENTRY_001 = "NULL key or data pointer given";
inline constexpr const char *PUT_DBM_ENTRY_002 = "Unable to insert data into dbm database %s";
inline constexpr const char *PUT_DBM_ENTRY_003 = "Error while writing dbm database %s";

// String utilities.
inline constexpr const char *STR_SEP_001 = "Can't allocate space for string";
inline constexpr const char *STR_SEP_002 = "Can't reallocate space for string";
inline constexpr const char *STR_DECOMPOSE_001 = "Can't allocate space for string";

// Domain lists.
inline constexpr const char *COMPILE_DOMAINS_001 = "Error trying to construct domain list";
