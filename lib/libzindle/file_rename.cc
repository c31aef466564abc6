// zindle_rename(): a rename that also moves a file across file systems, by
// copying it to "temp_COPY_file" in the destination's directory, renaming that
// into place and removing the original.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "eintr.h"
#include "file_info.h"
#include "lang_libzindle.h"
#include "unique_fd.h"
#include "zindle_error.h"

namespace {

constexpr std::size_t kCopyChunk = 8192;

}  // namespace

int zindle_rename(const char *orig, const char *copy) {
  if (!orig || !copy || orig[0] == '\0' || copy[0] == '\0') return -1;
  if (::rename(orig, copy) == 0) return 0;
  if (errno != EXDEV) return -1;

  const std::string dest(copy);
  const std::size_t slash = dest.rfind('/');
  const std::string temp = (slash == std::string::npos ? std::string() : dest.substr(0, slash + 1)) + "temp_COPY_file";

  unique_fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out) {
    error(A_ERR, "zindle_rename", RENAME_001, temp.c_str(), errno);
    return -1;
  }
  unique_fd in(::open(orig, O_RDONLY | O_CLOEXEC));
  if (!in) {
    error(A_ERR, "zindle_rename", RENAME_002, orig, errno);
    return -1;
  }
  char buffer[kCopyChunk];
  for (;;) {
    const ssize_t got = retry_eintr([&] { return ::read(in.get(), buffer, sizeof buffer); });
    if (got == 0) break;
    if (got < 0 || !write_all(out.get(), buffer, static_cast<std::size_t>(got))) {
      error(A_ERR, "zindle_rename", RENAME_003, orig, temp.c_str(), errno);
      return -1;
    }
  }
  in.close();
  // A failed close of the copy may mean lost data: the original stays.
  if (out.close() != 0) {
    error(A_ERR, "zindle_rename", RENAME_003, orig, temp.c_str(), errno);
    return -1;
  }
  if (::rename(temp.c_str(), copy) != 0) return -1;
  if (::unlink(orig) != 0) return -1;
  return 0;
}
