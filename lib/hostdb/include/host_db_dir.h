// The host database directory: by default "host_db" inside the master database
// directory (written MASTER/./host_db).
#pragma once

// With a non-null argument: set the directory (empty: the default), check that it
// is a directory and return the setting, or null when the check fails (the
// setting keeps the new path). With null: a newly allocated copy of the setting,
// which the caller frees (null when it cannot be allocated).
char *set_host_db_dir(const char *host_db_dir);
char *get_host_db_dir(void);
// "HOSTDIR/filename" in a static buffer; null when it would not fit.
char *host_db_filename(const char *filename);
