// The bytes of one archive file, plain or gzip-compressed, read in bounded buffers.
//
// A compressed archive is usually one gzip member per record, sometimes one member for the
// whole file. The input stops at the end of every member (status member_end) so that the
// record reader can tell whether a record ended where its member did; next_member() goes
// on. After a decompression error (status damaged) resync() finds the next member that
// starts after the damaged one. Memory: one input buffer and one output buffer, whatever
// the size of the file.
#ifndef VIDODEZA_WARC_INPUT_H
#define VIDODEZA_WARC_INPUT_H

#include <sys/types.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

class warc_input {
 public:
  enum class status {
    ok,          // more bytes may come
    member_end,  // the current gzip member ended; next_member() goes on
    eof,         // the file ended cleanly
    truncated,   // the file ended inside a gzip member
    damaged,     // the compressed data is bad; resync() looks for the next member
    io_error,    // reading the file failed
  };

  // Size of the output buffer: the longest run of bytes that ensure() can make available.
  static constexpr size_t kWindow = 1 << 20;

  warc_input() = default;
  ~warc_input();
  warc_input(const warc_input &) = delete;
  warc_input &operator=(const warc_input &) = delete;

  // Opens path. False with *error set when it can't be opened.
  [[nodiscard]] bool open(const std::string &path, std::string *error);

  // Makes at least n (at most kWindow) bytes available unless the member or the file ends
  // or an error comes first; returns what is available.
  std::string_view ensure(size_t n);
  std::string_view available() const { return {out_.data() + rpos_, wpos_ - rpos_}; }
  void consume(size_t n);

  status state() const { return state_; }
  bool compressed() const { return gzip_; }
  // Offset of the next unread byte in the uncompressed data.
  std::uint64_t offset() const { return consumed_; }
  // File offset of the gzip member the next unread byte comes from (0 for a plain file).
  std::uint64_t member_offset() const { return member_start_; }
  // True when the next unread byte is the first byte of a gzip member.
  bool at_member_start() const { return gzip_ && consumed_ == member_origin_; }
  // The reason of a damaged or io_error status.
  const std::string &problem() const { return problem_; }

  // At member_end: goes on with the next member. False at the end of the file (status
  // eof) or when what follows is not a gzip member (status damaged).
  bool next_member();
  // At damaged: drops the bytes not yet read and goes on at the next gzip member that
  // starts after the damaged one; the status is eof when there is none.
  void resync();

 private:
  size_t read_input();
  // One read of up to `size` bytes at file offset `offset`, repeated after interruptions;
  // -1 after a read error, which sets the status io_error.
  ssize_t read_at(void *buf, size_t size, std::uint64_t offset);
  void fill();
  void start_member(std::uint64_t file_offset);

  unique_fd fd_;
  bool gzip_ = false;
  bool inflating_ = false;  // z_ holds an initialised inflate stream
  z_stream z_{};
  std::vector<unsigned char> in_;
  std::uint64_t in_base_ = 0;  // file offset of in_[0]
  size_t in_len_ = 0;
  bool in_eof_ = false;
  std::vector<char> out_;
  size_t rpos_ = 0, wpos_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t member_start_ = 0;
  std::uint64_t member_origin_ = 0;  // uncompressed offset where the member began
  std::uint64_t resync_from_ = 0;    // file offset where resync() starts looking
  status state_ = status::ok;
  std::string problem_;
};

#endif
