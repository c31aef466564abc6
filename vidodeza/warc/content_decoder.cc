/*
 * Decodes an HTTP body coded as identity, gzip, deflate or br, taking it piece by piece through
 * feed and handing the decoded bytes to a page_sink. The zlib or brotli state is created on the
 * first non-empty coded piece and freed by the destructor only if started_ is set. out_ is one
 * buffer reused for every decode call. head_ holds bytes too few to decide on, between_ marks the
 * gap after a gzip member, and ended_ makes later bytes ignored. finish reports whether a coded
 * stream reached its end.
 */
#include "content_decoder.h"

#include <brotli/decode.h>

#include <cstring>

namespace {

// The sink receives at most this many decoded bytes per write.
constexpr size_t kOutSize = 1 << 16;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Names are compared exactly after trimming spaces and tabs, so "GZIP" returns false and leaves
// *coding unchanged. An empty name counts as identity.
bool content_coding_named(std::string_view name, content_coding *coding) {
  name = trim(name);
  if (name.empty() || name == "identity") {
    *coding = content_coding::identity;
  } else if (name == "gzip" || name == "x-gzip") {
    *coding = content_coding::gzip;
  } else if (name == "deflate") {
    *coding = content_coding::deflate;
  } else if (name == "br") {
    *coding = content_coding::br;
  } else {
    return false;
  }
  return true;
}

content_decoder::content_decoder(content_coding coding) : coding_(coding) {
  // Identity passes pieces straight to the sink and needs no output buffer.
  if (coding_ != content_coding::identity) out_.resize(kOutSize);
}

content_decoder::~content_decoder() {
  // gzip and deflate both went through inflateInit2, so both need inflateEnd.
  if (started_ && coding_ == content_coding::br) BrotliDecoderDestroyInstance(static_cast<BrotliDecoderState *>(brotli_));
  if (started_ && coding_ != content_coding::br) inflateEnd(&z_);
}

content_decoder::result content_decoder::feed(std::string_view piece, page_sink &sink) {
  if (piece.empty()) return result::ok;
  switch (coding_) {
    case content_coding::identity: return sink.write(piece) ? result::ok : result::sink_refused;
    case content_coding::br: return feed_brotli(piece, sink);
    default: return feed_zlib(piece, sink);
  }
}

content_decoder::result content_decoder::feed_zlib(std::string_view piece, page_sink &sink) {
  if (ended_) return result::ok;  // bytes after the end of the coded stream are ignored
  // Two bytes are needed to test for the gzip header. Fewer wait in head_ for the next piece.
  if (between_) {
    // After a gzip member: another member, or the end (what follows is ignored).
    std::string joined = head_;
    joined.append(piece);
    if (joined.size() < 2) {
      head_ = joined;
      return result::ok;
    }
    head_.clear();
    between_ = false;
    // Anything but a gzip header ends the body, and every later byte is ignored.
    if (static_cast<unsigned char>(joined[0]) != 0x1f || static_cast<unsigned char>(joined[1]) != 0x8b) {
      ended_ = true;
      return result::ok;
    }
    // inflateReset keeps the gzip window setting and starts the next member.
    inflateReset(&z_);
    return feed_zlib(joined, sink);
  }
  // A deflate body needs two bytes to detect a zlib header, so a lone first byte waits in head_.
  if (!started_ && coding_ == content_coding::deflate && head_.size() + piece.size() < 2) {
    head_.append(piece);  // the kind of stream shows in its first two bytes
    return result::ok;
  }
  if (!started_ && !head_.empty()) {
    std::string joined = head_;
    joined.append(piece);
    head_.clear();
    return feed_zlib(joined, sink);
  }
  if (!started_) {
    // 16 + MAX_WBITS makes zlib expect a gzip header.
    int bits = 16 + MAX_WBITS;
    if (coding_ == content_coding::deflate) {
      // "deflate" is meant to be a zlib stream, but many servers send raw deflate data.
      const unsigned char b0 = static_cast<unsigned char>(piece[0]);
      const unsigned char b1 = piece.size() > 1 ? static_cast<unsigned char>(piece[1]) : 0;
      // This is the zlib header test: method 8 in the low nibble, and the first two bytes as a
      // big-endian number must be a multiple of 31. For example, 0x78 0x9c is 30876, which is 31 ×
      // 996. Negative window bits select raw deflate.
      const bool zlib_header = piece.size() > 1 && (b0 & 0x0f) == 8 && ((b0 << 8) | b1) % 31 == 0;
      bits = zlib_header ? MAX_WBITS : -MAX_WBITS;
    }
    if (inflateInit2(&z_, bits) != Z_OK) return result::bad_data;
    started_ = true;
  }
  z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
  z_.avail_in = static_cast<uInt>(piece.size());
  // Go on while input is left or the output buffer was filled (zlib may hold more).
  do {
    z_.next_out = reinterpret_cast<Bytef *>(out_.data());
    z_.avail_out = static_cast<uInt>(out_.size());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    const size_t produced = out_.size() - z_.avail_out;
    if (produced > 0 && !sink.write({out_.data(), produced})) return result::sink_refused;
    if (rc == Z_STREAM_END) {
      if (coding_ != content_coding::gzip) {
        ended_ = true;
        return result::ok;
      }
      // A gzip body may be several members one after the other.
      between_ = true;
      // Bytes after a member go back through the between_ branch, which checks whether another
      // gzip header follows.
      const std::string_view rest(reinterpret_cast<const char *>(z_.next_in), z_.avail_in);
      return rest.empty() ? result::ok : feed_zlib(std::string(rest), sink);
    }
    // Z_BUF_ERROR with no output means zlib could not progress on this input. The next piece
    // continues the stream.
    if (rc == Z_BUF_ERROR && produced == 0) return result::ok;  // needs more input
    if (rc != Z_OK && rc != Z_BUF_ERROR) return result::bad_data;
  } while (z_.avail_in > 0 || z_.avail_out == 0);
  return result::ok;
}

content_decoder::result content_decoder::feed_brotli(std::string_view piece, page_sink &sink) {
  if (ended_) return result::ok;
  if (!started_) {
    brotli_ = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (brotli_ == nullptr) return result::bad_data;
    started_ = true;
  }
  auto *state = static_cast<BrotliDecoderState *>(brotli_);
  size_t avail_in = piece.size();
  const uint8_t *next_in = reinterpret_cast<const uint8_t *>(piece.data());
  for (;;) {
    size_t avail_out = out_.size();
    uint8_t *next_out = reinterpret_cast<uint8_t *>(out_.data());
    const BrotliDecoderResult rc =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const size_t produced = out_.size() - avail_out;
    if (produced > 0 && !sink.write({out_.data(), produced})) return result::sink_refused;
    switch (rc) {
      case BROTLI_DECODER_RESULT_SUCCESS: ended_ = true; return result::ok;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return result::ok;
      // out_ was full. The loop writes it out and decodes again from where next_in and avail_in
      // stopped.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      default: return result::bad_data;
    }
  }
}

content_decoder::result content_decoder::finish(page_sink &) {
  if (coding_ == content_coding::identity) return result::ok;
  // A coded body is complete only after a stream end, or after a whole gzip member. A cut body
  // gives bad_data, and so does a coded body that was never fed.
  return ended_ || between_ ? result::ok : result::bad_data;
}
