// The check that every directory setter of the suite makes on its new path.
// Shared by the master, host and start database directory setters; each reports
// the outcome with its own messages.
#pragma once

namespace zindle {

enum class directory_status {
  ok,             // an existing directory
  no_access,      // its status cannot be read (errno tells why)
  not_directory,  // it exists but is not a directory
};

directory_status check_directory(const char *path);

}  // namespace zindle
