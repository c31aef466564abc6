// Helpers for the runtime library's tests: capturing what goes to a standard
// stream, scratch directories below the build tree, and small file helpers.
#pragma once

#include <string>

namespace zindle_test {

// Sends everything written to descriptor `fd` (1 or 2) into a scratch file
// until destroyed; text() returns what arrived so far.
class captured_stream {
 public:
  explicit captured_stream(int fd);
  captured_stream(const captured_stream &) = delete;
  captured_stream &operator=(const captured_stream &) = delete;
  ~captured_stream();
  std::string text();

 private:
  int fd_;
  int saved_;
  std::string path_;
};

// A fresh directory below the build tree, removed with everything in it.
class scratch_dir {
 public:
  scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;
  ~scratch_dir();
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);
bool file_exists(const std::string &path);

}  // namespace zindle_test
