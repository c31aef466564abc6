// Temporary files of the helpers themselves.
#ifndef PAGESIFT_TESTSUPPORT_ANONYMOUS_FILE_H
#define PAGESIFT_TESTSUPPORT_ANONYMOUS_FILE_H

#include <string>

#include "unique_fd.h"

namespace testsupport {

// A read-write file in the system's temporary directory that no name leads to; throws
// std::runtime_error when none can be made.
unique_fd anonymous_file();
// The whole contents of a descriptor's file, read from its start (the position is kept).
std::string fd_bytes(int fd);

}  // namespace testsupport

#endif  // PAGESIFT_TESTSUPPORT_ANONYMOUS_FILE_H
