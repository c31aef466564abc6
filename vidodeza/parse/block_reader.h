// A stream read in fixed-size blocks, with room to look a few bytes past a block's end.
//
// Scanners that recognise markers ("<!--", "-->", "</TITLE>", "&name;") must not depend on
// where the blocks fall. A scanner that needs bytes beyond the current block stops and calls
// refill() with the position it stopped at: the bytes from there on are carried to the front
// of the buffer and the next block is read behind them, so every marker is seen whole.
#ifndef PAGESIFT_VIDODEZA_BLOCK_READER_H
#define PAGESIFT_VIDODEZA_BLOCK_READER_H

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

// `kBlockSize` bytes are read at a time; `kMaxCarry` bounds the bytes a scanner may leave
// unconsumed at a refill. The buffer lives in the object (no allocation per page).
template <std::size_t kBlockSize, std::size_t kMaxCarry>
class block_reader {
 public:
  explicit block_reader(std::FILE *fp) : fp_(fp) {
    const long here = std::ftell(fp);
    offset_ = here < 0 ? 0 : here;
  }
  block_reader(const block_reader &) = delete;
  block_reader &operator=(const block_reader &) = delete;

  // Keeps the bytes from `keep_from` on and reads the next block behind them. False when the
  // stream is exhausted and no byte is left to scan. A read error ends the input like the end
  // of the file. Once at_end() holds, a scanner must consume everything it is given.
  bool refill(std::size_t keep_from) {
    if (keep_from > len_) keep_from = len_;
    std::size_t carry = len_ - keep_from;
    if (carry > kMaxCarry) carry = kMaxCarry;  // never happens with a well-behaved scanner
    keep_from = len_ - carry;
    if (carry > 0) std::memmove(buf_.data(), buf_.data() + keep_from, carry);
    offset_ += static_cast<long>(keep_from);
    len_ = carry;
    if (!at_end_) {
      const std::size_t got = std::fread(buf_.data() + carry, 1, kBlockSize, fp_);
      if (got < kBlockSize) at_end_ = true;
      len_ += got;
    }
    return len_ > 0;
  }

  const char *data() const { return buf_.data(); }
  std::size_t size() const { return len_; }
  // No byte follows those in the buffer.
  bool at_end() const { return at_end_; }
  // Stream offset of data()[0].
  long offset() const { return offset_; }

 private:
  std::FILE *fp_;
  std::array<char, kBlockSize + kMaxCarry> buf_;
  std::size_t len_ = 0;
  long offset_ = 0;
  bool at_end_ = false;
};

#endif  // PAGESIFT_VIDODEZA_BLOCK_READER_H
