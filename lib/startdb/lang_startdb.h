// Message table of the start database library (see lang_libzindle.h for the
// naming). The texts are part of the suite's log format: keep them as they stand.
#pragma once

// Start database directory.
inline constexpr const char *SET_START_DB_DIR_001 = "Error trying to malloc for host database directory name";
inline constexpr const char *SET_START_DB_DIR_002 = "Can't access host database directory %s";
inline constexpr const char *SET_START_DB_DIR_003 = "%s is not a directory";

// Start database.
inline constexpr const char *OPEN_START_DBS_001 = "Can't open startdb host database %s";
inline constexpr const char *OPEN_START_DBS_002 = "Can't open domain database %s";
