/*
 * Serves an archive's uncompressed bytes through ensure() and consume(), reading the file with
 * pread at tracked offsets. For a gzip file, in_ holds compressed bytes and inflate() fills out_;
 * a plain file is read straight into out_. fill() compacts out_ and adds bytes until a member
 * ends, the file ends or an error occurs. next_member() and resync() then pick up at the next gzip
 * magic.
 */
#include "warc_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "eintr.h"

namespace {

// 256 KiB of compressed input at a time.
constexpr size_t kInputSize = 1 << 18;

// The first bytes of a gzip member: magic and the deflate method.
bool gzip_magic(const unsigned char *p, size_t len) {
  return len >= 3 && p[0] == 0x1f && p[1] == 0x8b && p[2] == 0x08;
}

}  // namespace

warc_input::~warc_input() {
  if (inflating_) inflateEnd(&z_);
}

bool warc_input::open(const std::string &path, std::string *error) {
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd_) {
    *error = std::string("can't open: ") + std::strerror(errno);
    return false;
  }
  in_.resize(kInputSize);
  out_.resize(kWindow);
  in_base_ = 0;
  in_len_ = 0;
  // gzip_ is still false here, so read_input() just reads the first block at offset 0.
  read_input();
  if (state_ == status::io_error) {
    *error = problem_;
    return false;
  }
  gzip_ = in_len_ >= 2 && in_[0] == 0x1f && in_[1] == 0x8b;
  if (gzip_) {
    // 16 + MAX_WBITS makes zlib expect and check a gzip header.
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) {
      *error = "can't start decompression";
      return false;
    }
    inflating_ = true;
    z_.next_in = in_.data();
    z_.avail_in = static_cast<uInt>(in_len_);
  } else {
    // A plain file: the input buffer becomes the first output.
    std::memcpy(out_.data(), in_.data(), in_len_);
    wpos_ = in_len_;
  }
  return true;
}

// Reads more of the file behind the unread input, keeping the unread bytes at the front.
// Returns the number of bytes added.
size_t warc_input::read_input() {
  size_t keep = 0;
  if (gzip_ && inflating_) {
    // Compressed bytes zlib has not taken are kept, and in_base_ moves past those it has.
    keep = z_.avail_in;
    const size_t used = in_len_ - keep;
    if (keep > 0 && used > 0) std::memmove(in_.data(), in_.data() + used, keep);
    in_base_ += used;
  } else {
    in_base_ += in_len_;
  }
  in_len_ = keep;
  size_t added = 0;
  if (in_len_ < in_.size() && !in_eof_) {
    const ssize_t n = read_at(in_.data() + in_len_, in_.size() - in_len_, in_base_ + in_len_);
    if (n == 0) {
      in_eof_ = true;
    } else if (n > 0) {
      in_len_ += static_cast<size_t>(n);
      added += static_cast<size_t>(n);
    }
  }
  if (gzip_ && inflating_) {
    z_.next_in = in_.data();
    z_.avail_in = static_cast<uInt>(in_len_);
  }
  return added;
}

ssize_t warc_input::read_at(void *buf, size_t size, std::uint64_t offset) {
  const ssize_t n = retry_eintr([&] { return pread(fd_.get(), buf, size, static_cast<off_t>(offset)); });
  if (n < 0) {
    state_ = status::io_error;
    problem_ = std::string("read error: ") + std::strerror(errno);
  }
  return n;
}

void warc_input::fill() {
  // Unread bytes move to the front when out_ is full or the reader is past half of it, e.g. rpos_
  // 600 KiB of 1 MiB.
  if (rpos_ > 0 && (wpos_ == out_.size() || rpos_ >= out_.size() / 2)) {
    std::memmove(out_.data(), out_.data() + rpos_, wpos_ - rpos_);
    wpos_ -= rpos_;
    rpos_ = 0;
  }
  if (wpos_ == out_.size()) return;
  if (!gzip_) {
    const ssize_t n = read_at(out_.data() + wpos_, out_.size() - wpos_, in_base_ + in_len_);
    if (n == 0) {
      state_ = status::eof;
    } else if (n > 0) {
      in_len_ += static_cast<size_t>(n);
      wpos_ += static_cast<size_t>(n);
    }
    return;
  }
  // An earlier status such as io_error is kept rather than overwritten by truncated.
  if (z_.avail_in == 0 && read_input() == 0) {
    if (state_ == status::ok) {
      state_ = status::truncated;
      problem_ = "the file ends inside a gzip member";
    }
    return;
  }
  z_.next_out = reinterpret_cast<Bytef *>(out_.data() + wpos_);
  z_.avail_out = static_cast<uInt>(out_.size() - wpos_);
  const int rc = inflate(&z_, Z_NO_FLUSH);
  wpos_ = out_.size() - z_.avail_out;
  if (rc == Z_STREAM_END) {
    state_ = status::member_end;
  } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
    state_ = status::damaged;
    problem_ = std::string("bad compressed data") + (z_.msg != nullptr ? std::string(" (") + z_.msg + ")" : "");
    // One byte past the member's start, so resync() can't find the same member again.
    resync_from_ = member_start_ + 1;
  }
}

std::string_view warc_input::ensure(size_t n) {
  // Capped at what out_ can hold; the loop stops at any status other than ok, including
  // member_end.
  if (n > kWindow) n = kWindow;
  while (wpos_ - rpos_ < n && state_ == status::ok) fill();
  return available();
}

void warc_input::consume(size_t n) {
  rpos_ += n;
  consumed_ += n;
  // A drained buffer restarts at 0, which spares fill() a memmove.
  if (rpos_ == wpos_) rpos_ = wpos_ = 0;
}

void warc_input::start_member(std::uint64_t file_offset) {
  inflateReset(&z_);
  member_start_ = file_offset;
  // Bytes still buffered come before the new member, so its first byte is at consumed_ plus those
  // bytes.
  member_origin_ = consumed_ + (wpos_ - rpos_);
  state_ = status::ok;
}

bool warc_input::next_member() {
  if (state_ != status::member_end) return false;
  // Three bytes are needed to check the magic.
  if (z_.avail_in < 3 && !in_eof_) read_input();
  if (state_ == status::io_error) return false;
  const std::uint64_t here = in_base_ + (in_len_ - z_.avail_in);
  if (z_.avail_in == 0) {
    state_ = status::eof;
    return false;
  }
  if (!gzip_magic(z_.next_in, z_.avail_in)) {
    state_ = status::damaged;
    problem_ = "bytes after a gzip member that are not a gzip member";
    resync_from_ = here;
    return false;
  }
  start_member(here);
  return true;
}

void warc_input::resync() {
  if (state_ != status::damaged || !gzip_) return;
  // Buffered output is counted as consumed, so offset() keeps rising across the gap.
  consumed_ += wpos_ - rpos_;
  rpos_ = wpos_ = 0;
  std::uint64_t pos = resync_from_;
  for (;;) {
    const ssize_t n = read_at(in_.data(), in_.size(), pos);
    if (n < 0) return;
    const size_t len = static_cast<size_t>(n);
    in_base_ = pos;
    in_len_ = len;
    in_eof_ = len < in_.size();
    for (size_t i = 0; i + 3 <= len; ++i) {
      if (gzip_magic(in_.data() + i, len - i)) {
        z_.next_in = in_.data() + i;
        z_.avail_in = static_cast<uInt>(len - i);
        start_member(pos + i);
        return;
      }
    }
    if (len < 3 || in_eof_) {
      z_.next_in = in_.data() + len;
      z_.avail_in = 0;
      state_ = status::eof;
      return;
    }
    // The last two bytes are read again: a read of 262144 bytes at pos 100 makes the next read
    // start at 262242.
    pos += len - 2;  // a magic may straddle the two reads
  }
}
