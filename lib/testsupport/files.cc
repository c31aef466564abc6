// Scratch directories, whole files and streams, captured standard streams.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "anonymous_file.h"
#include "eintr.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// A fresh directory or file from `name` ("...XXXXXX") in the system's temporary directory.
std::string temp_template(const std::string &name) { return (fs::temp_directory_path() / name).string(); }

}  // namespace

scratch_dir::scratch_dir() {
  // mkdtemp replaces the six X's in place, so tmpl holds the made directory's path afterwards.
  std::string tmpl = temp_template("pagesift-test-XXXXXX");
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = tmpl;
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  // Directories a test made unwritable must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // owner_all is added to the existing bits, and every error goes to ec, so a failure here never
    // throws out of the destructor.
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string scratch_dir::write(const std::string &name, const std::string &bytes) const {
  const fs::path p = fs::path(path_) / name;
  // The parents are made first, so writing "a/b/c.txt" also makes a and a/b.
  fs::create_directories(p.parent_path());
  write_file(p.string(), bytes);
  return p.string();
}

std::string scratch_dir::mkdir(const std::string &name) const {
  const fs::path p = fs::path(path_) / name;
  fs::create_directories(p);
  return p.string();
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed final flush show in the stream state; a file that
  // would not open has already set it.
  out.close();
  if (!out) throw std::runtime_error("can't write " + path);
}

bool file_exists(const std::string &path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link to nothing still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

unique_file temp_stream(const std::string &bytes) {
  unique_file fp(std::tmpfile());
  if (!fp) return fp;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp.get());
  // Flushing and rewinding lets the first read see the written bytes from offset 0.
  std::fflush(fp.get());
  std::rewind(fp.get());
  return fp;
}

std::string stream_bytes(std::FILE *fp) {
  std::fflush(fp);
  // The stream ends up positioned at its end after this.
  std::rewind(fp);
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  return out;
}

unique_fd anonymous_file() {
  std::string tmpl = temp_template("pagesift-test-file-XXXXXX");
  unique_fd fd(::mkstemp(tmpl.data()));
  if (!fd) throw std::runtime_error("mkstemp failed for " + tmpl);
  ::unlink(tmpl.c_str());
  return fd;
}

std::string fd_bytes(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    // pread at offset out.size() leaves the descriptor's position alone; the loop ends at end of
    // file (0) or on an error (-1).
    const ssize_t n = pread_full(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

captured_stream::captured_stream(int fd) : fd_(fd) {
  // Flushing first sends text buffered earlier to the old target, not into the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  // Only fd_ and the saved copy stay open: a test may be watching which descriptors are free.
  const unique_fd file = anonymous_file();
  saved_.reset(::dup(fd_));
  ::dup2(file.get(), fd_);
}

captured_stream::~captured_stream() {
  // Flushing before the restore puts the last buffered text into the capture file.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_.get(), fd_);
}

std::string captured_stream::text() const {
  std::fflush(stdout);
  std::fflush(stderr);
  // Flushing first makes text still in stdio buffers appear in what is read.
  return fd_bytes(fd_);
}

}  // namespace testsupport
