// The suite's home directory and its master database directory.
//
// The home directory is the home of the user named by ZIND_USER (default user
// "zindle"), or "." when there is no such user. The master database directory
// defaults to HOME/db. The host and start database directories, which follow
// from the master directory, belong to the host and start database libraries
// (host_db_dir.h, start_db_dir.h).
#pragma once

#include "zindle_types.h"

// The home directory, looked up on the first call (static buffer).
char *get_zindle_home(void);

// With a non-null argument: set the master database directory (empty: HOME/db),
// check that it is a directory and return the setting, or null when the check
// fails (the setting keeps the new path). With null: a copy of the current
// setting in a static buffer (empty when never set).
char *set_master_db_dir(const char *master_db_dir);
char *get_master_db_dir(void);
// "MASTER/filename" in a static buffer; null when it would not fit.
char *master_db_filename(const char *filename);

// The name of the host the suite runs on: the first word of HOME/etc/zindle.hostname
// when that file is readable, else the system's host name. Copied into
// `host_string` (of `stringlen` bytes) when not null, else kept in a static buffer.
char *get_zindle_hostname(char *host_string, int stringlen);
