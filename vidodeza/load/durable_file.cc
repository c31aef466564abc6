// Durable replacement of files by exclusive temporary, flush and rename. Writes retry on
// EINTR and on short writes; EFBIG and ENOSPC end the write with a message naming the file.
#include "durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Writes go out 64 KB at a time. The kernel keeps a freshly written file in the page cache
// in blocks as large as the writes, and a reader that maps the file and touches one byte
// has the whole block mapped: searchers touch a few records of many large stored files, and
// 1 MB writes made them hold four times the memory they hold with these.
constexpr std::size_t kBufferSize = 64 << 10;
constexpr const char *kTempMark = ".siteload-";

std::string sys_error(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string dir_of(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

durable_file::~durable_file() {
  if (fd_ >= 0) ::close(fd_);  // ignoring errors: the temporary is discarded anyway
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

bool durable_file::create(const std::string &final_path, std::string *err) {
  final_ = final_path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = final_path + kTempMark + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(name);
      buf_.reserve(kBufferSize);
      return true;
    }
    if (errno != EEXIST) {
      *err = sys_error("can't create", name);
      return false;
    }
  }
  *err = "can't find a free temporary name for " + final_path;
  return false;
}

bool durable_file::flush_buffer(std::string *err) {
  const char *p = buf_.data();
  std::size_t left = buf_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = sys_error("can't write", temp_);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buf_.clear();
  return true;
}

bool durable_file::write(const void *data, std::size_t size, std::string *err) {
  if (fd_ < 0) {
    *err = "write to a file that is not open";
    return false;
  }
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const std::size_t room = kBufferSize - buf_.size();
    const std::size_t take = size < room ? size : room;
    buf_.insert(buf_.end(), p, p + take);
    p += take;
    size -= take;
    if (buf_.size() == kBufferSize && !flush_buffer(err)) return false;
  }
  return true;
}

bool durable_file::finish(std::string *err) {
  if (fd_ < 0) {
    *err = "finish of a file that is not open";
    return false;
  }
  if (!flush_buffer(err)) return false;
  if (::fsync(fd_) != 0) {
    *err = sys_error("can't flush", temp_);
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    *err = sys_error("can't close", temp_);
    return false;
  }
  return true;
}

bool durable_file::commit(std::string *err) {
  if (fd_ >= 0 || temp_.empty()) {
    *err = "commit of an unfinished file " + final_;
    return false;
  }
  if (::rename(temp_.c_str(), final_.c_str()) != 0) {
    *err = sys_error("can't rename " + temp_ + " to", final_);
    return false;
  }
  committed_ = true;
  return sync_directory(dir_of(final_), err);
}

bool sync_directory(const std::string &dir, std::string *err) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = sys_error("can't open directory", dir);
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  if (!ok) *err = sys_error("can't flush directory", dir);
  ::close(fd);
  return ok;
}

bool rename_durably(const std::string &from, const std::string &to, std::string *err) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    *err = sys_error("can't rename " + from + " to", to);
    return false;
  }
  return sync_directory(dir_of(to), err);
}

bool remove_durably(const std::string &path, std::string *err) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return true;
    *err = sys_error("can't remove", path);
    return false;
  }
  return sync_directory(dir_of(path), err);
}

void remove_stale_temporaries(const std::string &dir) {
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const struct dirent *e = ::readdir(d)) {
    if (std::strstr(e->d_name, kTempMark) != nullptr) stale.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string &name : stale) ::unlink((dir + "/" + name).c_str());
}
