// A run of bytes read a piece at a time: the block of an archive record, or a string in
// tests. Readers of HTTP messages take their lines and bodies from it.
#ifndef VIDODEZA_WARC_BLOCK_SOURCE_H
#define VIDODEZA_WARC_BLOCK_SOURCE_H

#include <cstddef>
#include <string>
#include <string_view>

class block_source {
 public:
  virtual ~block_source() = default;
  // Up to n bytes from the current position; fewer at the end of the run, and where the
  // run is stored in pieces (a reader that needs more asks again after consuming them).
  virtual std::string_view ensure(size_t n) = 0;
  virtual void consume(size_t n) = 0;
};

// A block_source over bytes held in memory.
class string_source : public block_source {
 public:
  explicit string_source(std::string_view bytes) : bytes_(bytes) {}
  std::string_view ensure(size_t n) override { return bytes_.substr(pos_, n); }
  void consume(size_t n) override { pos_ += n; }
  size_t position() const { return pos_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

enum class line_result { ok, too_long, end };

// Reads one line from src into *line without its "\n" or "\r\n". too_long when no line end
// comes within max bytes; end when src holds no more bytes (a last line without a line end
// is returned as ok). A line that goes on in the next piece of src is read whole.
line_result read_line(block_source &src, size_t max, std::string *line);

#endif
