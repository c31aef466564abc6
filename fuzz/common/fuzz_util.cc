// Helpers shared by the fuzz targets.
#include "fuzz_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

namespace {

// The standard error of the process as it started: the fuzzer may send descriptor 2 to
// /dev/null (-close_fd_mask=2) to quiet the libraries' reports, but a broken property must
// still be seen.
const int kReportFd = ::dup(2);

std::string &scratch_path() {
  static std::string path;
  return path;
}

void remove_scratch() {
  if (scratch_path().empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(scratch_path(), ec);
}

}  // namespace

const std::string &scratch_dir() {
  std::string &path = scratch_path();
  if (path.empty()) {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                       "/pagesift-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a scratch directory from %s", tmpl.c_str());
    path = tmpl;
    std::atexit(remove_scratch);
  }
  return path;
}

std::string make_dir(const std::string &relative) {
  const std::string path = scratch_dir() + "/" + relative;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) fail("cannot make %s: %s", path.c_str(), ec.message().c_str());
  return path;
}

std::string write_file(const std::string &relative, std::string_view bytes) {
  const std::string path = scratch_dir() + "/" + relative;
  unique_file fp(std::fopen(path.c_str(), "wb"));
  if (!fp) fail("cannot write %s", path.c_str());
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), fp.get()) != bytes.size()) {
    fail("cannot write %s", path.c_str());
  }
  if (!close_file_checked(fp)) fail("cannot close %s", path.c_str());
  return path;
}

unique_file open_with(const std::string &relative, std::string_view bytes) {
  const std::string path = write_file(relative, bytes);
  unique_file fp(std::fopen(path.c_str(), "r+b"));
  if (!fp) fail("cannot open %s", path.c_str());
  return fp;
}

std::string contents(std::FILE *fp) {
  std::string out;
  if (std::fflush(fp) != 0 || std::fseek(fp, 0, SEEK_SET) != 0) fail("cannot rewind a stream");
  char buf[8192];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, got);
  return out;
}

void fail(const char *format, ...) {
  char text[1024];
  std::va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(text, sizeof text - 1, format, ap);
  va_end(ap);
  std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
  if (len > sizeof text - 2) len = sizeof text - 2;
  text[len++] = '\n';
  const int fd = kReportFd >= 0 ? kReportFd : 2;
  if (::write(fd, text, len) < 0) {
    // Nothing more can be done about a lost message; the abort below still stops the run.
  }
  std::abort();
}

}  // namespace fuzz

// Berkeley DB holds the buffers of an open database's cache through offsets into its own
// regions rather than through pointers, so a leak scan finds no reference to them while the
// database is open. Its allocations are left out of the leak reports.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdb-\n"; }
