/*
 * Redirects a descriptor into a mkstemp file below the build directory and puts the descriptor
 * back on destruction. Also makes mkdtemp scratch directories that are removed with their
 * contents, and reads, writes and checks files. Standard I/O buffers are flushed before each
 * redirect, read and restore, so text written through stdio lands on the side of the switch where
 * it was written.
 */
#include "zindle_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zindle_test {

captured_stream::captured_stream(int fd) : fd_(fd) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::string tmpl = std::string(PAGESIFT_BINARY_DIR) + "/capture.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int out = ::mkstemp(name.data());
  if (out == -1) throw std::runtime_error("mkstemp failed");
  path_ = name.data();
  // The original descriptor is duplicated so that the destructor can restore it with dup2.
  saved_ = ::dup(fd_);
  ::dup2(out, fd_);
  ::close(out);
}

captured_stream::~captured_stream() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_, fd_);
  ::close(saved_);
  ::unlink(path_.c_str());
}

std::string captured_stream::text() {
  std::fflush(stdout);
  std::fflush(stderr);
  return read_file(path_);
}

scratch_dir::scratch_dir() {
  const std::string base = std::string(PAGESIFT_BINARY_DIR) + "/test-scratch";
  std::filesystem::create_directories(base);
  std::string tmpl = base + "/dir.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string &path, const std::string &contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

bool file_exists(const std::string &path) {
  struct stat st;
  // lstat counts a dangling symbolic link as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace zindle_test
