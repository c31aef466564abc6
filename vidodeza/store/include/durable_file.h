// Replacing a file so that its name always holds a complete old or new version: the new
// contents go to a fresh temporary name beside it (created exclusively), are flushed to the
// disk, and the temporary is then renamed over the final name; the directory is flushed after
// the rename. A temporary that is never committed is removed when the object goes.
//
// Temporary names are FINAL.siteload-PID-N. The loader writes them in a generation of the
// database that goes as a whole when the run is killed, and a commit never carries such names
// into the next generation (db_commit.h).
//
// A file written in a generation that is not yet committed need not reach the disk by itself:
// the commit flushes every new file of the generation and its directories before it switches
// to it, and a run that stops before leaves nothing of the generation to readers. Such a file
// is made with flush_mode::with_generation and skips its own flushes (two fsync calls a file).
#ifndef PAGESIFT_STORE_DURABLE_FILE_H
#define PAGESIFT_STORE_DURABLE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "outcome.h"
#include "unique_fd.h"

// How a replaced file reaches the disk: by its own flushes (the file before the rename, the
// directory after it), or with the commit of the generation of the database it is written in.
enum class flush_mode { own, with_generation };

class durable_file {
 public:
  durable_file() = default;
  ~durable_file();
  durable_file(const durable_file &) = delete;
  durable_file &operator=(const durable_file &) = delete;

  // Creates the temporary for `final_path`.
  outcome create(const std::string &final_path, flush_mode mode = flush_mode::own);
  // Appends bytes (buffered). A failure when the system refuses a write.
  outcome write(const void *data, std::size_t size);
  // Writes what is buffered, flushes the file to the disk (flush_mode::own) and closes it.
  outcome finish();
  // Renames the finished temporary over the final name and, with flush_mode::own, flushes its
  // directory. On failure the temporary is removed by the destructor.
  outcome commit();

  const std::string &temp_path() const { return temp_; }

 private:
  outcome flush_buffer();

  std::string final_;
  std::string temp_;
  unique_fd fd_;
  flush_mode mode_ = flush_mode::own;
  bool committed_ = false;
  std::vector<char> buf_;
  std::uint64_t written_ = 0;  // bytes handed to the system
  std::uint64_t started_ = 0;  // of them, those whose writing to the disk was asked for
};

// Flushes directory `dir` (its entries: renames and removals) to the disk.
outcome sync_directory(const std::string &dir);

#endif  // PAGESIFT_STORE_DURABLE_FILE_H
