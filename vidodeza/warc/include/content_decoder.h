// Undoing the content coding of an HTTP body (gzip, deflate, br) a piece at a time.
#ifndef VIDODEZA_WARC_CONTENT_DECODER_H
#define VIDODEZA_WARC_CONTENT_DECODER_H

#include <zlib.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Where decoded page bytes go. write() returns false to stop the decoding (the sink keeps
// its own reason).
class page_sink {
 public:
  virtual ~page_sink() = default;
  [[nodiscard]] virtual bool write(std::string_view bytes) = 0;
};

enum class content_coding { identity, gzip, deflate, br };

// The coding named by a Content-Encoding value (lower case, blanks trimmed). False for a
// coding this reader can't undo, or a list of several codings.
bool content_coding_named(std::string_view name, content_coding *coding);

class content_decoder {
 public:
  enum class result { ok, bad_data, sink_refused };

  explicit content_decoder(content_coding coding);
  ~content_decoder();
  content_decoder(const content_decoder &) = delete;
  content_decoder &operator=(const content_decoder &) = delete;

  // Decodes the next piece of the body into sink.
  result feed(std::string_view piece, page_sink &sink);
  // The body ended: bad_data when the coded stream is incomplete.
  result finish(page_sink &sink);

 private:
  result feed_zlib(std::string_view piece, page_sink &sink);
  result feed_brotli(std::string_view piece, page_sink &sink);

  content_coding coding_;
  bool started_ = false;   // the zlib or brotli state exists
  bool ended_ = false;     // the coded stream reached its end
  bool between_ = false;   // a gzip member ended; another may follow
  z_stream z_{};
  void *brotli_ = nullptr;  // BrotliDecoderState
  std::vector<char> out_;
  std::string head_;  // first byte of a deflate stream or of a gzip member, until the second comes
};

#endif
