// Pins of database generations: the resolved directory and the descriptor that holds the
// shared lock, per link name.
#include "generation_pin.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "eintr.h"
#include "unique_fd.h"

namespace {

struct pin {
  std::string dir;  // the generation's directory
  unique_fd fd;     // open on it, shared lock held
};

std::mutex pins_mutex;
std::map<std::string, pin> &pins() {
  static std::map<std::string, pin> table;
  return table;
}

// The generation `link` names now, locked; false when `link` is no symbolic link or the
// generation vanished meanwhile (a loader removed it between the readlink and the lock).
bool resolve(const std::string &link, pin *out, bool *not_link) {
  *not_link = false;
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n < 0) {
    *not_link = true;
    return false;
  }
  target[n] = '\0';
  std::string dir = target;
  if (dir.empty() || dir[0] != '/') {
    const auto slash = link.rfind('/');
    dir = (slash == std::string::npos ? std::string() : link.substr(0, slash + 1)) + dir;
  }
  unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return false;
  if (retry_eintr([&] { return ::flock(fd.get(), LOCK_SH); }) != 0) return false;
  // A removed directory has no links left: the loader took it away before the lock came.
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || st.st_nlink == 0) return false;
  out->dir = std::move(dir);
  out->fd = std::move(fd);
  return true;
}

}  // namespace

std::string pin_generation(const std::string &dir) {
  const std::lock_guard<std::mutex> hold(pins_mutex);
  if (const auto it = pins().find(dir); it != pins().end()) return it->second.dir;
  for (int attempt = 0; attempt < 100; ++attempt) {
    pin p;
    bool not_link = false;
    if (resolve(dir, &p, &not_link)) {
      std::string resolved = p.dir;
      pins().emplace(dir, std::move(p));
      return resolved;
    }
    if (not_link) return dir;
  }
  return dir;
}

void release_generation_pins() {
  const std::lock_guard<std::mutex> hold(pins_mutex);
  pins().clear();
}
