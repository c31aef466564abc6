// Durable replacement of files by exclusive temporary, flush and rename. Writes go on after
// interruptions and short writes; EFBIG and ENOSPC end the write with a message naming the file.
#include "durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "eintr.h"

namespace {

// Writes go out 64 KB at a time. The kernel keeps a freshly written file in the page cache
// in blocks as large as the writes, and a reader that maps the file and touches one byte
// has the whole block mapped: searchers touch a few records of many large stored files, and
// 1 MB writes made them hold four times the memory they hold with these.
constexpr std::size_t kBufferSize = 64 << 10;
constexpr const char *kTempMark = ".siteload-";
// Written bytes of a file flushed with its generation that are handed to the disk at once.
constexpr std::uint64_t kStartWritingEvery = std::uint64_t{8} << 20;

std::string dir_of(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

durable_file::~durable_file() {
  fd_.reset();  // ignoring errors: the temporary is discarded anyway
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

outcome durable_file::create(const std::string &final_path, flush_mode mode) {
  final_ = final_path;
  mode_ = mode;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = final_path + kTempMark + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++);
    unique_fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd) {
      fd_ = std::move(fd);
      temp_ = std::move(name);
      buf_.reserve(kBufferSize);
      return outcome::success();
    }
    if (errno != EEXIST) return outcome::system_failure("can't create " + name);
  }
  return outcome::failure("can't find a free temporary name for " + final_path);
}

outcome durable_file::flush_buffer() {
  if (!write_all(fd_.get(), buf_.data(), buf_.size())) return outcome::system_failure("can't write " + temp_);
  written_ += buf_.size();
  buf_.clear();
  // A large file's pages start on their way to the disk as it grows, so that the generation's
  // flush does not wait for all of them at once. Only a request, as in finish().
  if (mode_ == flush_mode::with_generation && written_ - started_ >= kStartWritingEvery) {
    ::sync_file_range(fd_.get(), static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                      SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
  return outcome::success();
}

outcome durable_file::write(const void *data, std::size_t size) {
  if (!fd_) return outcome::failure("write to a file that is not open");
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const std::size_t room = kBufferSize - buf_.size();
    const std::size_t take = size < room ? size : room;
    buf_.insert(buf_.end(), p, p + take);
    p += take;
    size -= take;
    if (buf_.size() == kBufferSize) {
      if (outcome o = flush_buffer(); !o.ok()) return o;
    }
  }
  return outcome::success();
}

outcome durable_file::finish() {
  if (!fd_) return outcome::failure("finish of a file that is not open");
  if (outcome o = flush_buffer(); !o.ok()) return o;
  if (mode_ == flush_mode::own && ::fsync(fd_.get()) != 0) return outcome::system_failure("can't flush " + temp_);
  // The generation's flush at the commit waits for the file's pages to reach the disk: those
  // not yet asked for (flush_buffer) start on their way now, while the load goes on. Only a
  // request; a failure to write shows at the commit's flush.
  if (mode_ == flush_mode::with_generation)
    ::sync_file_range(fd_.get(), static_cast<off_t>(started_), 0, SYNC_FILE_RANGE_WRITE);
  if (fd_.close() != 0) return outcome::system_failure("can't close " + temp_);
  return outcome::success();
}

outcome durable_file::commit() {
  if (fd_ || temp_.empty()) return outcome::failure("commit of an unfinished file " + final_);
  if (::rename(temp_.c_str(), final_.c_str()) != 0)
    return outcome::system_failure("can't rename " + temp_ + " to " + final_);
  committed_ = true;
  if (mode_ == flush_mode::with_generation) return outcome::success();
  return sync_directory(dir_of(final_));
}

outcome sync_directory(const std::string &dir) {
  const unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return outcome::system_failure("can't open directory " + dir);
  if (::fsync(fd.get()) != 0) return outcome::system_failure("can't flush directory " + dir);
  return outcome::success();
}
