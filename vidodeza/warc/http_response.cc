#include "http_response.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "header_text.h"

namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxChunkLine = 4096;
constexpr size_t kPiece = 1 << 16;

using header_text::lower;
using header_text::trim;

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Status line: "HTTP/1.1 200 OK" (the reason may be empty or missing). The version is
// digits and dots: "HTTP/1.0", "HTTP/2", "HTTP/2.0" and "HTTP/3" as archive writers note
// responses that came over HTTP/2 or HTTP/3.
bool parse_status_line(std::string_view line, int *status) {
  if (line.compare(0, 5, "HTTP/") != 0) return false;
  const size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return false;
  const std::string_view version = line.substr(5, sp - 5);
  if (version.empty() || !std::isdigit(static_cast<unsigned char>(version.front())) ||
      !std::all_of(version.begin(), version.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
    return false;
  }
  std::string_view rest = line.substr(sp + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.size() < 3 || !digits(rest.substr(0, 3)) || (rest.size() > 3 && rest[3] != ' ')) return false;
  *status = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
  return true;
}

void take_field(http_head *head, std::string_view name, std::string_view value, bool *bad_length) {
  const std::string key = lower(name);
  value = trim(value);
  if (key == "content-type") {
    head->media_type = lower(trim(value.substr(0, value.find(';'))));
  } else if (key == "transfer-encoding") {
    head->transfer_encoding = lower(value);
  } else if (key == "content-encoding") {
    head->content_encoding = lower(value);
  } else if (key == "last-modified") {
    head->last_modified = std::string(value);
  } else if (key == "content-length") {
    if (!digits(value) || value.size() > 18) {
      *bad_length = true;
      return;
    }
    head->has_length = true;
    head->length = std::stoull(std::string(value));
  }
}

// Passes up to len bytes of src (all that are left when len is unbounded) to the decoder.
// Returns false when src ended early; *result says what the decoder made of it.
bool pass_bytes(block_source &src, std::uint64_t len, content_decoder &dec, page_sink &sink,
                content_decoder::result *result) {
  while (len > 0) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(len, kPiece));
    const std::string_view piece = src.ensure(want);
    if (piece.empty()) return false;
    *result = dec.feed(piece, sink);
    src.consume(piece.size());
    len -= piece.size();
    if (*result != content_decoder::result::ok) return true;
  }
  return true;
}

body_result from_decoder(content_decoder::result r, std::string *problem) {
  switch (r) {
    case content_decoder::result::ok: return body_result::ok;
    case content_decoder::result::sink_refused: return body_result::sink_refused;
    default: *problem = "bad compressed page data"; return body_result::bad_content;
  }
}

// The size of a chunk-size line ("1a2b", "1a2b;name=value"); nothing when it is not one.
std::optional<std::uint64_t> chunk_size(std::string_view line) {
  const std::string_view size_text = trim(line.substr(0, line.find(';')));
  if (size_text.empty() || size_text.size() > 15 ||
      !std::all_of(size_text.begin(), size_text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  return std::stoull(std::string(size_text), nullptr, 16);
}

// Reads the bytes of src up to its first "\n", or its end, or max + 2 bytes, whichever comes
// first, into *raw as they are (line end included). True when they make a line of at most
// max bytes, and *line is then that line in *raw without its "\n" or "\r\n" (a last line
// without a line end counts). Unlike read_line it keeps every byte it took, so that they can
// be used otherwise.
bool read_raw_line(block_source &src, size_t max, std::string *raw, std::string_view *line) {
  raw->clear();
  const size_t limit = max + 2;
  while (raw->size() < limit) {
    const std::string_view have = src.ensure(std::min<size_t>(256, limit - raw->size()));
    if (have.empty()) break;
    const void *nl = std::memchr(have.data(), '\n', have.size());
    const size_t take = nl == nullptr ? have.size() : static_cast<size_t>(static_cast<const char *>(nl) - have.data()) + 1;
    raw->append(have.data(), take);
    src.consume(take);
    if (nl != nullptr) break;
  }
  *line = *raw;
  if (line->empty()) return false;
  if (line->back() == '\n') line->remove_suffix(1);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  return line->size() <= max;
}

}  // namespace

bool read_http_status_line(block_source &src, http_head *head, std::string *problem) {
  *head = http_head{};
  std::string line;
  if (read_line(src, kMaxHead, &line) != line_result::ok || !parse_status_line(line, &head->status)) {
    *problem = "bad HTTP status line";
    return false;
  }
  head->status_line_size = line.size();
  return true;
}

bool read_http_head(block_source &src, http_head *head, std::string *problem) {
  return read_http_status_line(src, head, problem) && read_http_fields(src, head, problem);
}

bool read_http_fields(block_source &src, http_head *head, std::string *problem) {
  std::string line;
  size_t total = head->status_line_size;
  std::string name, value;
  bool bad_length = false;
  for (;;) {
    const line_result r = read_line(src, kMaxHead, &line);
    if (r != line_result::ok) {
      *problem = r == line_result::too_long ? "HTTP header too long" : "HTTP header cut short";
      return false;
    }
    total += line.size() + 2;
    if (total > kMaxHead) {
      *problem = "HTTP header too long";
      return false;
    }
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') {  // a folded continuation line
      if (name.empty()) {
        *problem = "bad HTTP header line";
        return false;
      }
      value += ' ';
      value += trim(line);
      continue;
    }
    if (!name.empty()) take_field(head, name, value, &bad_length);
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
      *problem = "bad HTTP header line";
      return false;
    }
    name = line.substr(0, colon);
    value = line.substr(colon + 1);
  }
  if (!name.empty()) take_field(head, name, value, &bad_length);
  if (bad_length) {
    *problem = "bad HTTP Content-Length";
    return false;
  }
  return true;
}

body_result read_http_body(block_source &src, const http_head &head, page_sink &sink, std::string *problem,
                           bool *taken_as_is) {
  if (taken_as_is != nullptr) *taken_as_is = false;
  content_coding coding;
  if (!content_coding_named(head.content_encoding, &coding)) {
    *problem = "content coding " + head.content_encoding;
    return body_result::unsupported_coding;
  }
  const std::string_view te = trim(head.transfer_encoding);
  const bool chunked = te == "chunked";
  if (!te.empty() && !chunked && te != "identity") {
    *problem = "transfer coding " + head.transfer_encoding;
    return body_result::unsupported_coding;
  }
  content_decoder dec(coding);
  content_decoder::result r = content_decoder::result::ok;
  if (!chunked) {
    const std::uint64_t len = head.has_length ? head.length : ~std::uint64_t{0};
    const bool complete = pass_bytes(src, len, dec, sink, &r);
    if (r != content_decoder::result::ok) return from_decoder(r, problem);
    if (!complete && head.has_length) {
      *problem = "body shorter than its Content-Length";
      return body_result::incomplete;
    }
    return from_decoder(dec.finish(sink), problem);
  }
  // Some writers keep "Transfer-Encoding: chunked" on a body they already decoded. When the
  // body does not begin with a chunk-size line, it is taken as it stands; a body whose first
  // line is one and whose chunks break later is damaged.
  std::string first;
  std::string_view first_line;
  std::optional<std::uint64_t> size;
  if (read_raw_line(src, kMaxChunkLine, &first, &first_line)) size = chunk_size(first_line);
  if (!size) {
    if (taken_as_is != nullptr) *taken_as_is = true;
    if (!first.empty()) r = dec.feed(first, sink);
    if (r == content_decoder::result::ok) pass_bytes(src, ~std::uint64_t{0}, dec, sink, &r);
    if (r != content_decoder::result::ok) return from_decoder(r, problem);
    return from_decoder(dec.finish(sink), problem);
  }
  std::string line;
  for (;;) {
    if (*size == 0) break;
    if (!pass_bytes(src, *size, dec, sink, &r)) {
      if (r != content_decoder::result::ok) return from_decoder(r, problem);
      *problem = "chunk cut short";
      return body_result::bad_chunk;
    }
    if (r != content_decoder::result::ok) return from_decoder(r, problem);
    if (read_line(src, kMaxChunkLine, &line) != line_result::ok || !line.empty()) {
      *problem = "chunk not followed by its line end";
      return body_result::bad_chunk;
    }
    if (read_line(src, kMaxChunkLine, &line) != line_result::ok) {
      *problem = "bad chunk size line";
      return body_result::bad_chunk;
    }
    size = chunk_size(line);
    if (!size) {
      *problem = "bad chunk size";
      return body_result::bad_chunk;
    }
  }
  // Trailer fields up to the empty line; a body cut right after the last chunk is complete.
  for (;;) {
    const line_result lr = read_line(src, kMaxChunkLine, &line);
    if (lr == line_result::end || (lr == line_result::ok && line.empty())) break;
    if (lr == line_result::too_long) {
      *problem = "bad chunked trailer";
      return body_result::bad_chunk;
    }
  }
  return from_decoder(dec.finish(sink), problem);
}
