// Replacing a file so that its name always holds a complete old or new version: the new
// contents go to a fresh temporary name beside it (created exclusively), are flushed to the
// disk, and the temporary is then renamed over the final name; the directory is flushed after
// the rename. A temporary that is never committed is removed when the object goes.
//
// Temporary names are FINAL.siteload-PID-N; a loader that finds such names left by a killed
// run removes them (remove_stale_temporaries) while it holds the loader lock.
#ifndef PAGESIFT_LOAD_DURABLE_FILE_H
#define PAGESIFT_LOAD_DURABLE_FILE_H

#include <cstddef>
#include <string>
#include <vector>

class durable_file {
 public:
  durable_file() = default;
  ~durable_file();
  durable_file(const durable_file &) = delete;
  durable_file &operator=(const durable_file &) = delete;

  // Creates the temporary for `final_path`. False with *err set.
  [[nodiscard]] bool create(const std::string &final_path, std::string *err);
  // Appends bytes (buffered). False with *err set when the system refuses a write.
  [[nodiscard]] bool write(const void *data, std::size_t size, std::string *err);
  // Writes what is buffered, flushes the file to the disk and closes it. False with *err set.
  [[nodiscard]] bool finish(std::string *err);
  // Renames the finished temporary over the final name. False with *err set (the temporary is
  // then removed by the destructor).
  [[nodiscard]] bool commit(std::string *err);

  const std::string &temp_path() const { return temp_; }

 private:
  bool flush_buffer(std::string *err);

  std::string final_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
  std::vector<char> buf_;
};

// Flushes directory `dir` (its entries: renames and removals) to the disk. False with *err set.
[[nodiscard]] bool sync_directory(const std::string &dir, std::string *err);
// Renames `from` to `to` and flushes the directory. False with *err set.
[[nodiscard]] bool rename_durably(const std::string &from, const std::string &to, std::string *err);
// Removes a file and flushes its directory; a missing file is no failure.
[[nodiscard]] bool remove_durably(const std::string &path, std::string *err);
// Removes every NAME.siteload-* temporary of directory `dir`.
void remove_stale_temporaries(const std::string &dir);

#endif  // PAGESIFT_LOAD_DURABLE_FILE_H
