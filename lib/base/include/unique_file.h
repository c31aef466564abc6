// An owned stdio stream: closed when the owner goes.
//
//   unique_file fp(std::fopen(path, "rb"));
//   if (!fp) ...
//   std::fread(buf, 1, n, fp.get());
//   if (!close_file_checked(fp)) ...   // a close whose failure matters (written data)
#ifndef PAGESIFT_BASE_UNIQUE_FILE_H
#define PAGESIFT_BASE_UNIQUE_FILE_H

#include <cstdio>
#include <memory>

struct file_closer {
  void operator()(std::FILE *fp) const {
    if (fp != nullptr) std::fclose(fp);
  }
};

using unique_file = std::unique_ptr<std::FILE, file_closer>;

// Closes the stream held (none: true) and says whether everything written reached the
// system: false when a write failed earlier (the stream's error flag) or the final flush or
// close failed; errno then tells why.
inline bool close_file_checked(unique_file &fp) {
  std::FILE *f = fp.release();
  if (f == nullptr) return true;
  const bool had_error = std::ferror(f) != 0;
  const bool closed = std::fclose(f) == 0;
  return closed && !had_error;
}

#endif  // PAGESIFT_BASE_UNIQUE_FILE_H
