// Generations of the web-index database and the loader's commit; the design is told in
// db_commit.h.
//
// Sums file (siteload.sums), one line per summed file, written last before the switch:
//   NAME SIZE HASH      size in decimal, hash in 16 hex digits
//   NAME - -            the file did not exist at the commit
#include "db_commit.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>

#include "durable_file.h"
#include "eintr.h"
#include "unique_fd.h"

namespace {

constexpr const char *kLinkNew = "link.new";
constexpr const char *kLockName = "siteload.lock";
constexpr std::size_t kCopyBuffer = 1 << 20;
constexpr std::uint64_t kHostRecord = 264;  // one start host table entry

std::string base_name(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool all_digits(const std::string &s) {
  return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Names that never pass from one generation to the next: what killed runs and the libraries
// leave (temporaries, Berkeley DB's creation files, the string index's lock and cache files)
// and the files a commit writes anew.
bool left_behind(const std::string &name) {
  return name == kLockName || name == GENERATION_SUMS_FILE || name.find(".siteload-") != std::string::npos ||
         name.rfind("__db.", 0) == 0 || name == "Stridx.Lock" || name.rfind("Stridx.Append", 0) == 0 ||
         name == "Stridx.Index.new";
}

int remove_entry(const char *path, const struct stat *, int type, struct FTW *) {
  if (type == FTW_DP) return ::rmdir(path) == 0 || errno == ENOENT ? 0 : -1;
  return ::unlink(path) == 0 || errno == ENOENT ? 0 : -1;
}

// Removes a file or a whole directory tree (symbolic links are removed, never followed).
bool remove_tree(const std::string &path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  return ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// The files below `dir` of at least `min_size` bytes whose removal frees their blocks: those no
// other generation links.
std::vector<std::string> files_to_free(const std::string &dir, off_t min_size) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_size >= min_size)
      out.push_back(it->path().string());
  }
  return out;
}

// Removes generation directory `path` unless a reader holds it. Its large files go first, a few
// at a time: where the file system has the disk discard the blocks it frees before a removal
// returns, the disk takes several such discards at once.
void retire_generation(const std::string &path) {
  const unique_fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // pinned by a reader
  constexpr std::size_t kRemovers = 4;
  const std::vector<std::string> large = files_to_free(path, off_t{1} << 20);
  if (large.size() > 1) {
    std::vector<std::future<void>> removers;
    try {
      for (std::size_t r = 0; r < kRemovers && r < large.size(); ++r) {
        removers.push_back(std::async(std::launch::async, [&large, r] {
          for (std::size_t i = r; i < large.size(); i += kRemovers) (void)::unlink(large[i].c_str());
        }));
      }
    } catch (const std::system_error &) {
      // Without another thread the files left go one after the other, below.
    }
    for (std::future<void> &f : removers) f.get();
  }
  remove_tree(path);
}

bool read_sums(const std::string &dir, std::vector<file_sum> *out) {
  std::ifstream in(dir + "/" + GENERATION_SUMS_FILE);
  if (!in) return false;
  out->clear();
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    file_sum s;
    std::string size;
    std::string hash;
    if (!(words >> s.name >> size >> hash)) continue;
    s.present = size != "-";
    if (s.present) {
      s.size = std::strtoull(size.c_str(), nullptr, 10);
      s.hash = std::strtoull(hash.c_str(), nullptr, 16);
    }
    out->push_back(s);
  }
  return true;
}

const file_sum *find_sum(const std::vector<file_sum> &sums, const std::string &name) {
  for (const file_sum &s : sums)
    if (s.name == name) return &s;
  return nullptr;
}

std::string describe(const file_sum &s) {
  return s.present ? std::to_string(s.size) + " bytes" : "no file";
}

outcome damaged(const std::string &what) {
  return outcome::failure("the web-index database is damaged: " + what + "; run siteload --check");
}

outcome fsync_path(const std::string &path, int flags) {
  const unique_fd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd) return outcome::system_failure("can't open " + path);
  if (::fsync(fd.get()) != 0) return outcome::system_failure("can't flush " + path);
  return outcome::success();
}

// Flushes every file of the tree `dir` that has no other link (written by this commit; the
// linked ones are on the disk since their own commit), then the directories.
outcome flush_tree(const std::string &dir, int depth) {
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) return outcome::system_failure("can't read " + dir);
  std::vector<std::string> names;
  while (const struct dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string &n : names) {
    const std::string path = dir + "/" + n;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return outcome::system_failure("can't examine " + path);
    if (S_ISDIR(st.st_mode) && depth > 0) {
      if (outcome o = flush_tree(path, depth - 1); !o.ok()) return o;
    } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
      if (outcome o = fsync_path(path, O_RDONLY); !o.ok()) return o;
    }
  }
  return fsync_path(dir, O_RDONLY | O_DIRECTORY);
}

}  // namespace

void content_hash::add(const void *data, std::size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  total_ += size;
  auto mix = [this](std::uint64_t w) {
    h_ ^= w;
    h_ *= 0xff51afd7ed558ccdULL;
    h_ ^= h_ >> 32;
  };
  if (tail_size_ > 0) {
    // The word begun by the last piece is completed first.
    while (tail_size_ < 8 && size > 0) {
      tail_[tail_size_++] = *p++;
      --size;
    }
    if (tail_size_ < 8) return;
    std::uint64_t w;
    std::memcpy(&w, tail_, 8);
    mix(w);
    tail_size_ = 0;
  }
  for (; size >= 8; p += 8, size -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    mix(w);
  }
  std::memcpy(tail_, p, size);
  tail_size_ = size;
}

std::uint64_t content_hash::value() const {
  std::uint64_t h = h_;
  std::uint64_t w = 0;
  std::memcpy(&w, tail_, tail_size_);
  h ^= w;
  h *= 0xff51afd7ed558ccdULL;
  h ^= total_;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

outcome sum_file(const std::string &path, file_sum *out) {
  out->present = false;
  out->size = 0;
  out->hash = 0;
  const unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return outcome::success();
    return outcome::system_failure("can't open " + path);
  }
  std::vector<char> buf(kCopyBuffer);
  content_hash h;
  for (;;) {
    const ssize_t n = read_full(fd.get(), buf.data(), buf.size());
    if (n < 0) return outcome::system_failure("can't read " + path);
    h.add(buf.data(), static_cast<std::size_t>(n));
    out->size += static_cast<std::uint64_t>(n);
    if (static_cast<std::size_t>(n) < buf.size()) break;
  }
  out->present = true;
  out->hash = h.value();
  return outcome::success();
}

outcome current_generation(const std::string &link, std::string *dir) {
  dir->clear();
  struct stat st;
  if (::lstat(link.c_str(), &st) != 0) {
    if (errno == ENOENT) return outcome::success();
    return outcome::system_failure("can't examine " + link);
  }
  if (S_ISDIR(st.st_mode)) {
    *dir = link;
    return outcome::success();
  }
  char target[4096];
  const ssize_t n = S_ISLNK(st.st_mode) ? ::readlink(link.c_str(), target, sizeof target - 1) : -1;
  const std::string prefix = base_name(link) + GENERATION_SUFFIX + "/";
  if (n <= 0) return outcome::failure(link + " is neither a directory nor a link to a generation of the database");
  const std::string t(target, static_cast<std::size_t>(n));
  if (t.compare(0, prefix.size(), prefix) != 0 || !all_digits(t.substr(prefix.size())))
    return outcome::failure(link + " links to " + t + ", which is no generation that siteload made");
  *dir = parent_of(link) + "/" + t;
  return outcome::success();
}

void sweep_generations(const std::string &link) {
  std::string current;
  if (!current_generation(link, &current).ok()) return;
  const std::string container = link + GENERATION_SUFFIX;
  DIR *d = ::opendir(container.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const struct dirent *e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string &n : names) {
    if (n == "." || n == ".." || n == kLockName) continue;
    const std::string path = container + "/" + n;
    if (path == current) continue;
    // Generations that a reader may hold are tried with the lock; anything else is what a
    // killed run left.
    if (all_digits(n)) {
      retire_generation(path);
    } else {
      remove_tree(path);
    }
  }
}

std::vector<std::string> check_generation_sums(const std::string &dir) {
  std::vector<std::string> faults;
  std::vector<file_sum> sums;
  if (!read_sums(dir, &sums)) return faults;
  for (const char *name : SUMMED_FILES) {
    const file_sum *want = find_sum(sums, name);
    file_sum now;
    if (outcome o = sum_file(dir + "/" + name, &now); !o.ok()) {
      faults.push_back(o.message());
      continue;
    }
    if (want == nullptr) {
      faults.push_back(std::string(GENERATION_SUMS_FILE) + ": " + name + " is not listed");
    } else if (want->present != now.present || want->size != now.size) {
      faults.push_back(std::string(name) + ": " + describe(now) + ", but the last commit left " + describe(*want));
    } else if (want->hash != now.hash) {
      faults.push_back(std::string(name) + ": its contents changed since the last commit");
    }
  }
  return faults;
}

outcome check_generation_sizes(const std::string &dir) {
  std::vector<file_sum> sums;
  const bool have_sums = read_sums(dir, &sums);
  for (const char *name : SUMMED_FILES) {
    const std::string path = dir + "/" + name;
    struct stat st;
    const bool present = ::stat(path.c_str(), &st) == 0;
    if (!present && errno != ENOENT) return outcome::system_failure("can't examine " + path);
    const std::uint64_t size = present ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (have_sums) {
      const file_sum *want = find_sum(sums, name);
      if (want == nullptr || want->present != present || want->size != size)
        return damaged(std::string(name) + " holds " + (present ? std::to_string(size) + " bytes" : "no file") +
                       ", but the last commit left " + (want ? describe(*want) : "no record of it"));
    }
    if (present && std::strcmp(name, "start_db/start-table") == 0 && size % kHostRecord != 0)
      return damaged("the start host table holds " + std::to_string(size) + " bytes, not whole " +
                     std::to_string(kHostRecord) + "-byte records");
    if (present && !have_sums && std::strcmp(name, "Stridx.Strings") == 0 && size > 0) {
      const unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      char first = 0;
      char last = 0;
      if (!fd || pread_full(fd.get(), &first, 1, 0) != 1 ||
          pread_full(fd.get(), &last, 1, static_cast<off_t>(size - 1)) != 1)
        return outcome::system_failure("can't read " + path);
      if (first != '\n' || last != '\n') return damaged("the strings file Stridx.Strings ends inside a key");
    }
  }
  return outcome::success();
}

db_commit::~db_commit() { abandon(); }

void db_commit::abandon() {
  if (flushing_.valid()) flushing_.wait();
  if (!next_.empty() && !committed_) remove_tree(next_);
  next_.clear();
}

outcome db_commit::link_tree(const std::string &from, const std::string &to, int depth) {
  DIR *d = ::opendir(from.c_str());
  if (d == nullptr) return outcome::system_failure("can't read " + from);
  std::vector<std::string> names;
  while (const struct dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string &n : names) {
    if (left_behind(n)) continue;
    const std::string src = from + "/" + n;
    const std::string dst = to + "/" + n;
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) return outcome::system_failure("can't examine " + src);
    if (S_ISDIR(st.st_mode)) {
      if (depth == 0) continue;
      if (::mkdir(dst.c_str(), st.st_mode & 07777) != 0 && errno != EEXIST)
        return outcome::system_failure("can't create " + dst);
      if (outcome o = link_tree(src, dst, depth - 1); !o.ok()) return o;
    } else if (::link(src.c_str(), dst.c_str()) != 0) {
      return outcome::system_failure("can't link " + src + " to " + dst);
    }
  }
  return outcome::success();
}

outcome db_commit::begin(const std::string &link) {
  abandon();
  committed_ = false;
  private_.clear();
  link_ = link;
  container_ = link + GENERATION_SUFFIX;
  if (::mkdir(container_.c_str(), 0775) != 0 && errno != EEXIST)
    return outcome::system_failure("can't create " + container_);
  sweep_generations(link);
  if (outcome o = current_generation(link, &current_); !o.ok()) return o;
  if (!current_.empty()) {
    if (outcome o = check_generation_sizes(current_); !o.ok()) return o;
    have_sums_ = read_sums(current_, &sums_);
  }

  // The next number: above the current one and anything a sweep could not remove.
  unsigned long long number = 1;
  if (DIR *d = ::opendir(container_.c_str())) {
    while (const struct dirent *e = ::readdir(d)) {
      if (all_digits(e->d_name)) number = std::max(number, std::strtoull(e->d_name, nullptr, 10) + 1);
    }
    ::closedir(d);
  }
  next_name_ = std::to_string(number);
  const std::string next = container_ + "/" + next_name_;
  if (::mkdir(next.c_str(), 0775) != 0) return outcome::system_failure("can't create " + next);
  next_ = next;
  if (!current_.empty()) {
    if (outcome o = link_tree(current_, next_, 1); !o.ok()) return o;
  }
  if (::mkdir((next_ + "/start_db").c_str(), 0775) != 0 && errno != EEXIST)
    return outcome::system_failure("can't create " + next_ + "/start_db");
  return outcome::success();
}

outcome db_commit::make_private(const std::string &name) {
  if (next_.empty() || current_.empty()) return outcome::success();
  // Once per commit: a batch of changes shares the copy.
  if (std::find(private_.begin(), private_.end(), name) != private_.end()) return outcome::success();
  const std::string src = current_ + "/" + name;
  const std::string dst = next_ + "/" + name;
  const unique_fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) {
    if (errno == ENOENT) return outcome::success();
    return outcome::system_failure("can't open " + src);
  }
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return outcome::system_failure("can't examine " + src);
  const std::string temp = dst + ".siteload-copy";
  unique_fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777));
  if (!out) return outcome::system_failure("can't create " + temp);
  std::vector<char> buf(kCopyBuffer);
  content_hash h;
  std::uint64_t size = 0;
  for (;;) {
    const ssize_t n = read_full(in.get(), buf.data(), buf.size());
    if (n < 0) return outcome::system_failure("can't read " + src);
    if (n > 0 && !write_all(out.get(), buf.data(), static_cast<std::size_t>(n)))
      return outcome::system_failure("can't write " + temp);
    h.add(buf.data(), static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
    if (static_cast<std::size_t>(n) < buf.size()) break;
  }
  if (out.close() != 0) return outcome::system_failure("can't write " + temp);
  if (have_sums_) {
    const file_sum *want = find_sum(sums_, name);
    if (want != nullptr && want->present && (want->size != size || want->hash != h.value()))
      return damaged(name + " is not what the last commit left");
  }
  if (::rename(temp.c_str(), dst.c_str()) != 0) return outcome::system_failure("can't rename " + temp + " to " + dst);
  private_.push_back(name);
  return outcome::success();
}

outcome db_commit::switch_link(const std::string &target_name, const std::string &link) {
  const std::string fresh = container_ + "/" + kLinkNew;
  remove_tree(fresh);
  const std::string target = base_name(link_) + GENERATION_SUFFIX + "/" + target_name;
  if (::symlink(target.c_str(), fresh.c_str()) != 0) return outcome::system_failure("can't create the link " + fresh);
  struct stat st;
  if (::lstat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // A plain directory (before the first commit) is exchanged with the link in one step; it
    // then lies at the link's temporary name until the sweep removes it.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) return outcome::success();
    if (errno != EINVAL && errno != ENOSYS)
      return outcome::system_failure("can't exchange " + link + " with the link to " + target);
    // A file system without exchange: the directory steps aside first.
    const std::string aside = container_ + "/retired";
    remove_tree(aside);
    if (::rename(link.c_str(), aside.c_str()) != 0)
      return outcome::system_failure("can't move " + link + " aside");
  }
  if (::rename(fresh.c_str(), link.c_str()) != 0)
    return outcome::system_failure("can't rename " + fresh + " to " + link);
  return outcome::success();
}

void db_commit::switch_back() {
  if (current_.empty()) {
    ::unlink(link_.c_str());
  } else if (current_ != link_) {
    (void)switch_link(base_name(current_), link_);
  } else {
    // The plain directory of before the first commit, at one of the two names it was given.
    const std::string exchanged = container_ + "/" + kLinkNew;
    struct stat st;
    if (::lstat(exchanged.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      (void)::renameat2(AT_FDCWD, exchanged.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
    } else if (::unlink(link_.c_str()) == 0) {
      (void)::rename((container_ + "/retired").c_str(), link_.c_str());
    }
  }
}

void db_commit::flush_ahead() {
  if (next_.empty() || flushing_.valid()) return;
  // fdatasync: the directory's entries are what it changed, and the commit flushes it again.
  flushing_ = std::async(std::launch::async, [dir = next_] {
    const unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return outcome::system_failure("can't open " + dir);
    if (::fdatasync(fd.get()) != 0) return outcome::system_failure("can't flush " + dir);
    return outcome::success();
  });
}

outcome db_commit::commit() {
  if (next_.empty()) return outcome::failure("commit of a database generation that was not begun");
  if (flushing_.valid()) {
    // A failed flush is not tried again: the system may have dropped what it could not write.
    if (outcome o = flushing_.get(); !o.ok()) return o;
  }
  // Everything of the new generation on the disk, then its sums, then the switch.
  if (outcome o = flush_tree(next_, 1); !o.ok()) return o;
  std::string text;
  for (const char *name : SUMMED_FILES) {
    file_sum s;
    if (outcome o = sum_file(next_ + "/" + name, &s); !o.ok()) return o;
    char line[256];
    if (s.present) {
      std::snprintf(line, sizeof line, "%s %" PRIu64 " %016" PRIx64 "\n", name, s.size, s.hash);
    } else {
      std::snprintf(line, sizeof line, "%s - -\n", name);
    }
    text += line;
  }
  durable_file sums;
  outcome o = sums.create(next_ + "/" + GENERATION_SUMS_FILE);
  if (o.ok()) o = sums.write(text.data(), text.size());
  if (o.ok()) o = sums.finish();
  if (o.ok()) o = sums.commit();  // flushes the generation's directory too
  if (o.ok()) o = fsync_path(container_, O_RDONLY | O_DIRECTORY);
  if (!o.ok()) return o;

  const std::string master = parent_of(link_);
  if (outcome s = switch_link(next_name_, link_); !s.ok()) return s;
  if (outcome s = fsync_path(master, O_RDONLY | O_DIRECTORY); !s.ok()) {
    // The switch may not be on the disk: back to the old state, so that what readers see is
    // what stays after a crash.
    switch_back();
    (void)fsync_path(master, O_RDONLY | O_DIRECTORY);
    return s;
  }
  committed_ = true;
  next_.clear();
  sweep_generations(link_);
  return outcome::success();
}
