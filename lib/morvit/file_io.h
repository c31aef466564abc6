// Whole-block reads and writes at a file offset, for the build stages' page files.  They
// bypass the stream's buffer, so a stage flushes the stream before it starts and leaves it
// positioned at the end of the file when it is done.
#ifndef PAGESIFT_MORVIT_FILE_IO_H
#define PAGESIFT_MORVIT_FILE_IO_H

#include <cstddef>

// Read or write exactly n bytes at offset; false on an error or a short read (end of file).
bool _morvitReadAt(int fd, void *buf, std::size_t n, long offset);
bool _morvitWriteAt(int fd, const void *buf, std::size_t n, long offset);

#endif  // PAGESIFT_MORVIT_FILE_IO_H
