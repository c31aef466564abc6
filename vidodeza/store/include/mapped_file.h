// A whole file mapped read-only, owned for the object's lifetime.
//
// An empty file is a valid, empty mapping (data() null, size() 0): the kernel refuses to map
// zero bytes, and readers of stored files must tell "empty" from "missing".
#ifndef PAGESIFT_STORE_MAPPED_FILE_H
#define PAGESIFT_STORE_MAPPED_FILE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "outcome.h"

// Where mapping a file failed, for a reader that reports the cases apart.
struct map_failure {
  enum class step {
    none,     // it did not fail
    open,     // the file could not be opened
    examine,  // its size and kind could not be read
    map,      // it could not be mapped (ENODEV for what is not a regular file)
  };
  step at = step::none;
  int error = 0;  // the system's error number

  bool missing() const { return at == step::open && error == ENOENT; }
};

class mapped_file {
 public:
  mapped_file() = default;
  ~mapped_file() { reset(); }
  mapped_file(const mapped_file &) = delete;
  mapped_file &operator=(const mapped_file &) = delete;
  mapped_file(mapped_file &&other) noexcept;
  mapped_file &operator=(mapped_file &&other) noexcept;

  // Maps `path` read-only, replacing any earlier mapping. A failure ("PATH: reason") when the
  // file cannot be opened, examined or mapped; *failure (when not null) tells where and why,
  // and whether the file does not exist.
  outcome open(const std::string &path, map_failure *failure = nullptr);
  void reset();

  // Lets the kernel drop the resident pages of bytes [offset, offset + len) (whole pages
  // inside the range only). The bytes stay readable: they are read from the file again when
  // touched. Keeps a long sequential pass over a large file from filling the process's memory.
  void drop(std::size_t offset, std::size_t len) const;
  // Maps the pages of bytes [offset, offset + len) at once, before a pass reads them: one call
  // instead of a page fault every few pages, which on a virtual machine costs microseconds.
  // Only a request: nothing happens where the kernel can't do it.
  void populate(std::size_t offset, std::size_t len) const;

  bool is_open() const { return open_; }
  // What the file was when it was mapped: its inode, device and modification time in
  // nanoseconds since 1970.
  std::uint64_t inode() const { return ino_; }
  std::uint64_t device() const { return dev_; }
  std::int64_t mtime_ns() const { return mtime_ns_; }
  const char *data() const { return static_cast<const char *>(base_); }
  std::size_t size() const { return size_; }

 private:
  void *base_ = nullptr;
  std::size_t size_ = 0;
  bool open_ = false;
  std::uint64_t ino_ = 0;
  std::uint64_t dev_ = 0;
  std::int64_t mtime_ns_ = 0;
};

#endif  // PAGESIFT_STORE_MAPPED_FILE_H
