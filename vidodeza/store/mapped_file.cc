// A whole file mapped read-only. The descriptor is closed as soon as the mapping exists; the
// mapping alone keeps the file's pages.
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "eintr.h"
#include "unique_fd.h"

// Maps a whole regular file read-only and shared, and records its size, inode, device and
// modification time in nanoseconds so callers can compare it with another version of the file.
// open begins with reset, so an object holds at most one mapping, and an empty file counts as open
// with a null base. A move hands the mapping over and leaves the source empty, so a mapping is
// unmapped once, by whichever object holds it last. drop and populate clip a byte range to the
// file and pass page hints for it to the kernel.
mapped_file::mapped_file(mapped_file &&other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      open_(std::exchange(other.open_, false)),
      ino_(std::exchange(other.ino_, 0)),
      dev_(std::exchange(other.dev_, 0)),
      mtime_ns_(std::exchange(other.mtime_ns_, 0)) {}

mapped_file &mapped_file::operator=(mapped_file &&other) noexcept {
  if (this != &other) {
    // The mapping this object already holds is released first; overwriting base_ without it would
    // leave that mapping in place with nothing to unmap it.
    reset();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    open_ = std::exchange(other.open_, false);
    ino_ = std::exchange(other.ino_, 0);
    dev_ = std::exchange(other.dev_, 0);
    mtime_ns_ = std::exchange(other.mtime_ns_, 0);
  }
  return *this;
}

void mapped_file::reset() {
  if (base_ != nullptr) ::munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
  open_ = false;
  ino_ = 0;
  dev_ = 0;
  mtime_ns_ = 0;
}

void mapped_file::drop(std::size_t offset, std::size_t len) const {
  if (base_ == nullptr || offset >= size_) return;
  if (len > size_ - offset) len = size_ - offset;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // drop rounds inward, so only pages lying wholly inside the range are discarded: with 4096-byte
  // pages, offset 100 and len 10000 give first 4096 and last 8192, which is one page.
  const std::size_t first = (offset + page - 1) / page * page;
  const std::size_t last = (offset + len) / page * page;
  if (last > first) ::madvise(static_cast<char *>(base_) + first, last - first, MADV_DONTNEED);
}

void mapped_file::populate(std::size_t offset, std::size_t len) const {
#ifndef MADV_POPULATE_READ
  constexpr int MADV_POPULATE_READ = 22;  // Linux 5.14
#endif
  if (base_ == nullptr || offset >= size_) return;
  if (len > size_ - offset) len = size_ - offset;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // populate rounds outward, so every page the range touches is read: offset 100 and len 10000
  // give first 0 and last 12288, which is three pages.
  const std::size_t first = offset / page * page;
  const std::size_t last = (offset + len + page - 1) / page * page;
  // Refused by older kernels, and for pages past the end of a file cut short meanwhile: those
  // are then read as they are touched (and fault as any read of them would).
  ::madvise(static_cast<char *>(base_) + first, last - first, MADV_POPULATE_READ);
}

outcome mapped_file::open(const std::string &path, map_failure *failure) {
  reset();
  map_failure local;
  // failure may be null; a local then receives the step and the error, so the same code serves
  // both cases.
  map_failure &why = failure != nullptr ? *failure : local;
  why = map_failure{};
  const auto fail = [&](map_failure::step at, int error) {
    why.at = at;
    why.error = error;
    return outcome::system_failure(path, error);
  };
  const unique_fd fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return fail(map_failure::step::open, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(map_failure::step::examine, errno);
  // A file that is not regular is reported as a failure at the map step with ENODEV and is never
  // mapped.
  if (!S_ISREG(st.st_mode)) {
    why.at = map_failure::step::map;
    why.error = ENODEV;
    return outcome::failure(path + ": not a regular file");
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a zero length, so an empty file stays unmapped with base_ null, yet it is still
  // marked open with size 0.
  if (size > 0) {
    void *base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (base == MAP_FAILED) return fail(map_failure::step::map, errno);
    base_ = base;
  }
  size_ = size;
  open_ = true;
  ino_ = static_cast<std::uint64_t>(st.st_ino);
  dev_ = static_cast<std::uint64_t>(st.st_dev);
  // Seconds and nanoseconds become one count; for example, 5 s and 7 ns give 5000000007.
  mtime_ns_ = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return outcome::success();
}
