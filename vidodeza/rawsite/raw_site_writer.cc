/*
 * Writes a raw site file through a stdio stream on a ".part" work file. open creates the file and
 * writes the site header, each add_ method writes one sub-header, with page bytes after it for
 * "New" entries, and commit flushes, closes and renames the file to its final name. commit
 * releases the stream, so the destructor deletes the work file only when no commit ran. Page bytes
 * taken from a descriptor go by copy_file_range straight to the stream's descriptor, with a pread
 * and write_all loop when the kernel cannot copy. raw_site_url_fits is a separate check of a URL
 * against the line and key limits.
 */
#include "raw_site_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "eintr.h"
#include "unique_fd.h"

namespace {

// The reader takes lines in 256-byte pieces (255 characters and the terminator), so a
// line with its "\n" must stay within 255 bytes; the URL key "/SERVER/PORT/URL" is kept
// in 256 bytes with its terminator.
constexpr size_t kMaxLine = 255;
// The key holds at most 255 characters, which with its terminator fills 256 bytes.
constexpr size_t kMaxKey = 255;

// A token is non-empty and has no byte at or below 0x20 (blank or control) and no 0x7F; bytes 0x80
// and up pass.
bool is_token(std::string_view s) {
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return !s.empty();
}

// The value is cut to size - 1 bytes and always terminated, so size must be at least 1. With size
// 4, "abcdef" becomes "abc".
void copy_into(char *dst, size_t size, std::string_view value) {
  const size_t n = value.size() < size ? value.size() : size - 1;
  if (n > 0) std::memcpy(dst, value.data(), n);
  dst[n] = '\0';
}


// Copies len bytes of src_fd from src_offset to the current offset of dst_fd.
bool copy_range(int src_fd, std::uint64_t src_offset, int dst_fd, std::uint64_t len) {
  // Only in_off tracks the read position, moved by copy_file_range or by hand below, so src_fd's
  // own file offset is never changed.
  off_t in_off = static_cast<off_t>(src_offset);
  while (len > 0) {
    const ssize_t n =
        retry_eintr([&] { return copy_file_range(src_fd, &in_off, dst_fd, nullptr, len, 0); });
    if (n > 0) {
      len -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return false;  // the source ended early
    // These errno values mean the kernel cannot copy between these two files, so the copy falls
    // back to a buffer; any other error ends the copy.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // No in-kernel copy between these files: copy through a buffer.
    static thread_local char buf[1 << 16];
    while (len > 0) {
      const size_t want = len < sizeof buf ? static_cast<size_t>(len) : sizeof buf;
      const ssize_t got = retry_eintr([&] { return pread(src_fd, buf, want, in_off); });
      // A result of 0 means the source ended before len bytes, and a negative result is an error;
      // both end the copy with false.
      if (got <= 0) return false;
      if (!write_all(dst_fd, buf, static_cast<size_t>(got))) return false;
      in_off += got;
      len -= static_cast<std::uint64_t>(got);
    }
  }
  return true;
}

}  // namespace

bool raw_site_url_fits(std::string_view server, int port, std::string_view url) {
  if (!is_token(url) || url.front() != '/' || !is_token(server)) return false;
  // The line "local_url " URL "\n" must fit in 255 bytes: a 245-byte URL gives 10 + 245 + 1 = 256
  // and is refused.
  if (std::strlen("local_url ") + url.size() + 1 > kMaxLine) return false;
  if (std::strlen("server ") + server.size() + 1 > kMaxLine) return false;
  // For example, h.example on port 80 with /a.html gives 1 + 9 + 1 + 2 + 7 = 20 bytes.
  const size_t key = 1 + server.size() + 1 + std::to_string(port).size() + url.size();
  return key <= kMaxKey;
}

raw_site_writer::~raw_site_writer() {
  // out_ is still set only when commit did not run, after a successful open or after a header
  // write failed, so the partial work file is closed and removed.
  if (out_ != nullptr) {
    out_.reset();
    unlink(work_path_.c_str());
  }
}

outcome raw_site_writer::open(const std::string &path, const raw_site_info &info) {
  path_ = path;
  work_path_ = path + ".part";
  info_ = info;
  // O_TRUNC overwrites any work file left by an earlier run.
  unique_fd fd(::open(work_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return outcome::system_failure("can't create " + work_path_);
  out_.reset(fdopen(fd.get(), "wb"));
  if (out_ == nullptr) {
    const outcome failed = outcome::system_failure("can't open " + work_path_);
    // The stream did not take the descriptor, so it is closed here before the work file is
    // removed.
    fd.reset();
    unlink(work_path_.c_str());
    return failed;
  }
  // The stream now owns the descriptor; release keeps unique_fd from closing it a second time.
  fd.release();  // the stream's now
  header_t header;
  // Zeroing leaves every field that is not set below empty.
  std::memset(&header, 0, sizeof header);
  header.generated_by = RETRIEVE;
  copy_into(header.primary_hostname, sizeof header.primary_hostname, info.hostname);
  copy_into(header.preferred_hostname, sizeof header.preferred_hostname, info.hostname);
  header.primary_ipaddr = info.address;
  copy_into(header.access_methods, sizeof header.access_methods, info.access_method);
  // The port is written as decimal text, so 8080 becomes "8080".
  std::snprintf(header.access_command, sizeof header.access_command, "%d", info.port);
  header.retrieve_time = info.retrieve_time;
  header.format = info.format;
  header.header_flags = HDR_GENERATED_BY | HDR_PRIMARY_HOSTNAME | HDR_PREFERRED_HOSTNAME | HDR_PRIMARY_IPADDR |
                        HDR_ACCESS_METHODS | HDR_ACCESS_COMMAND | HDR_RETRIEVE_TIME | HDR_FORMAT;
  write_header(out_.get(), &header, nullptr, info.crlf ? 1 : 0, 0);
  // write_header's return value is not used here; the stream's error flag shows whether its writes
  // failed.
  if (std::ferror(out_.get())) return outcome::system_failure("can't write " + work_path_);
  return outcome::success();
}

// The fields shared by every entry. copy_into cuts url and state to the sizes of their fields.
sub_header_t raw_site_writer::base(std::string_view url, const char *state) const {
  sub_header_t sh;
  std::memset(&sh, 0, sizeof sh);
  copy_into(sh.local_url, sizeof sh.local_url, url);
  copy_into(sh.state, sizeof sh.state, state);
  copy_into(sh.server, sizeof sh.server, info_.hostname);
  sh.port = info_.port;
  sh.sub_header_flags = SUB_HDR_LOCAL_URL | SUB_HDR_STATE | SUB_HDR_SERVER | SUB_HDR_PORT;
  return sh;
}

bool raw_site_writer::write_entry(sub_header_t *sh) {
  // Before open or after commit there is no stream, and every add_ method returns false.
  if (out_ == nullptr) return false;
  return write_sub_header(out_.get(), sh, nullptr, info_.crlf ? 1 : 0, 0) == A_OK;
}

namespace {

// The sub-header is taken by value and returned with the page fields added; the type flag is set
// only for a non-empty type.
sub_header_t with_page(sub_header_t sh, const raw_page &page, u32 file_size) {
  sh.size = page.size;
  sh.fsize = file_size;
  sh.date = page.date;
  copy_into(sh.type, sizeof sh.type, page.type);
  sh.format = page.format;
  sh.sub_header_flags |= SUB_HDR_SIZE | SUB_HDR_FILE_SIZE | SUB_HDR_DATE | SUB_HDR_FORMAT;
  if (!page.type.empty()) sh.sub_header_flags |= SUB_HDR_TYPE;
  return sh;
}

}  // namespace

bool raw_site_writer::add_page(const raw_page &page, std::string_view bytes) {
  // fsize is the number of bytes that follow, and size is the decoded document length; for format
  // raw the two are equal.
  sub_header_t sh = with_page(base(page.url, "New"), page, static_cast<u32>(bytes.size()));
  if (!write_entry(&sh)) return false;
  return std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) == bytes.size();
}

bool raw_site_writer::add_page_from(const raw_page &page, int src_fd, std::uint64_t src_offset) {
  raw_page plain = page;
  // The bytes are copied as they are, so the entry is marked raw and fsize equals page.size.
  plain.format = FRAW;
  sub_header_t sh = with_page(base(page.url, "New"), plain, page.size);
  // write_entry flushes the stream, so the page bytes go straight behind the sub-header.
  if (!write_entry(&sh)) return false;
  return copy_range(src_fd, src_offset, fileno(out_.get()), page.size);
}

bool raw_site_writer::add_old(std::string_view url, aindex_t recno) {
  sub_header_t sh = base(url, "Old");
  // recno names the record in the stored site file that pagesift copies for this unchanged page.
  sh.recno = recno;
  sh.sub_header_flags |= SUB_HDR_RECNO;
  return write_entry(&sh);
}

bool raw_site_writer::add_extern(std::string_view url) {
  sub_header_t sh = base(url, "extern");
  return write_entry(&sh);
}

outcome raw_site_writer::commit() {
  if (out_ == nullptr) return outcome::failure("no file open");
  // The flush comes before the error check, so write errors of bytes still in the buffer are
  // counted too.
  const bool written = std::fflush(out_.get()) == 0 && !std::ferror(out_.get());
  // errno is saved before fclose can overwrite it, so a failed flush reports its own error.
  const int saved = errno;
  // release leaves out_ null whatever happens, so the destructor neither closes the stream again
  // nor unlinks the file.
  const bool closed = std::fclose(out_.release()) == 0;
  if (!written || !closed) {
    const outcome failed = outcome::system_failure("can't write " + work_path_, written ? errno : saved);
    unlink(work_path_.c_str());
    return failed;
  }
  // The work file lies beside the final path, so rename replaces any file already there in one
  // step.
  if (std::rename(work_path_.c_str(), path_.c_str()) != 0) {
    const outcome failed = outcome::system_failure("can't rename " + work_path_ + " to " + path_);
    unlink(work_path_.c_str());
    return failed;
  }
  return outcome::success();
}
