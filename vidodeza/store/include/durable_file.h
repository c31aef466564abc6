// Replacing a file so that its name always holds a complete old or new version: the new
// contents go to a fresh temporary name beside it (created exclusively), are flushed to the
// disk, and the temporary is then renamed over the final name; the directory is flushed after
// the rename. A temporary that is never committed is removed when the object goes.
//
// Temporary names are FINAL.siteload-PID-N. The loader writes them in a generation of the
// database that goes as a whole when the run is killed, and a commit never carries such names
// into the next generation (db_commit.h).
#ifndef PAGESIFT_STORE_DURABLE_FILE_H
#define PAGESIFT_STORE_DURABLE_FILE_H

#include <cstddef>
#include <string>
#include <vector>

#include "outcome.h"
#include "unique_fd.h"

class durable_file {
 public:
  durable_file() = default;
  ~durable_file();
  durable_file(const durable_file &) = delete;
  durable_file &operator=(const durable_file &) = delete;

  // Creates the temporary for `final_path`.
  outcome create(const std::string &final_path);
  // Appends bytes (buffered). A failure when the system refuses a write.
  outcome write(const void *data, std::size_t size);
  // Writes what is buffered, flushes the file to the disk and closes it.
  outcome finish();
  // Renames the finished temporary over the final name. On failure the temporary is removed by
  // the destructor.
  outcome commit();

  const std::string &temp_path() const { return temp_; }

 private:
  outcome flush_buffer();

  std::string final_;
  std::string temp_;
  unique_fd fd_;
  bool committed_ = false;
  std::vector<char> buf_;
};

// Flushes directory `dir` (its entries: renames and removals) to the disk.
outcome sync_directory(const std::string &dir);

#endif  // PAGESIFT_STORE_DURABLE_FILE_H
