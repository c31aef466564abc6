// The start database directory: by default "start_db" inside the directory of
// the database DB (DB followed by "_db") inside the master database directory
// (written MASTER/DB_db/./start_db).
#pragma once

// With a non-null first argument: set the directory (empty: the default for the
// database `db_dir`), check that it is a directory and return the setting, or
// null when the check fails (the setting keeps the new path). With a null first
// argument: a newly allocated copy of the setting, which the caller frees (null
// when it cannot be allocated).
char *set_start_db_dir(const char *start_db_dir, const char *db_dir);
char *get_start_db_dir(void);
// "STARTDIR/filename" in a static buffer; null when it would not fit.
char *start_db_filename(const char *filename);
