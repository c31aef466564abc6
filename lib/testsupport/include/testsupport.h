// Helpers that the suite's tests share: scratch directories, whole files and streams,
// capturing a standard stream, and running programs.
#ifndef PAGESIFT_TESTSUPPORT_H
#define PAGESIFT_TESTSUPPORT_H

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "unique_fd.h"
#include "unique_file.h"

namespace testsupport {

// A fresh directory below the system's temporary directory ($TMPDIR, else /tmp), removed with
// everything in it when the object goes, subdirectories that a test made unwritable included.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  const std::string &path() const { return path_; }
  // The path of `name` inside the directory.
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Writes `bytes` into the file `name` (making the directories above it); returns its path.
  std::string write(const std::string &name, const std::string &bytes) const;
  // Makes the directory `name` and those above it; returns its path.
  std::string mkdir(const std::string &name) const;

 private:
  std::string path_;
};

// A file's bytes; "" when it cannot be read.
std::string read_file(const std::string &path);
// Replaces the file with `bytes`; throws std::runtime_error when that fails.
void write_file(const std::string &path, const std::string &bytes);
// Whether `path` names a directory entry (a link to nothing counts).
bool file_exists(const std::string &path);

// An anonymous read-write temporary stream holding `bytes`, at its start (null when none can
// be made).
unique_file temp_stream(const std::string &bytes = "");
// Everything in a stream from its start.
std::string stream_bytes(std::FILE *fp);

// Sends everything written to descriptor `fd` (1 or 2) into an anonymous temporary file until
// destroyed; text() returns what arrived so far.
class captured_stream {
 public:
  explicit captured_stream(int fd);
  captured_stream(const captured_stream &) = delete;
  captured_stream &operator=(const captured_stream &) = delete;
  ~captured_stream();
  std::string text() const;

 private:
  int fd_;
  unique_fd saved_;
};

// What a program's run gave.
struct run_result {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output and standard error
};

struct run_limits {
  long file_size = -1;      // RLIMIT_FSIZE in bytes (SIGXFSZ ignored), -1 for none
  long kill_after_us = -1;  // SIGKILL after this many microseconds, -1 for never
};

struct run_options {
  std::string cwd;                                       // working directory; "": the test's
  std::vector<std::pair<std::string, std::string>> env;  // variables set for the program
  std::optional<std::string> input;                      // standard input; none: the test's
  run_limits limits;  // kill_after_us counts for run_program only
};

// Runs argv[0] (looked up in PATH when it holds no '/') with the words after it as arguments,
// to its end. A program that cannot start ends with 127, one whose cwd is missing with 126.
run_result run_program(const std::vector<std::string> &argv, const run_options &options = {});

// The directory of the suite's built programs (bin/ of the build directory), and the path of
// the program `name` in it.
std::string built_programs_dir();
std::string built_program(const std::string &name);

// A program running beside the test, its standard output and standard error kept in an
// anonymous file; stopped with SIGTERM and reaped when the object goes, unless wait() reaped
// it before.
class background_process {
 public:
  explicit background_process(const std::vector<std::string> &argv, const run_options &options = {});
  ~background_process();
  background_process(const background_process &) = delete;
  background_process &operator=(const background_process &) = delete;
  // Waits for the program's end: its exit status, or 128 + signal.
  int wait();
  // Sends the program `sig` (a running program only).
  void signal(int sig);
  // What the program wrote so far (all of it once wait() returned).
  std::string output() const;

 private:
  pid_t pid_ = -1;
  unique_fd out_;
};

}  // namespace testsupport

#endif  // PAGESIFT_TESTSUPPORT_H
