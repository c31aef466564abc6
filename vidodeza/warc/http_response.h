// The HTTP response held in a "response" record: its head (status line and header fields)
// and its body with the transfer coding (chunked) and the content coding undone.
#ifndef VIDODEZA_WARC_HTTP_RESPONSE_H
#define VIDODEZA_WARC_HTTP_RESPONSE_H

#include <cstdint>
#include <string>

#include "block_source.h"
#include "content_decoder.h"

// The fields of a response head that matter for a page. Names and codings lower case.
struct http_head {
  int status = 0;
  std::string media_type;         // Content-Type without its parameters
  std::string transfer_encoding;  // Transfer-Encoding
  std::string content_encoding;   // Content-Encoding
  std::string last_modified;      // Last-Modified as sent
  bool has_length = false;        // a Content-Length field was sent
  std::uint64_t length = 0;       // its value
  size_t status_line_size = 0;    // bytes of the status line, counted in the head's size
};

// Reads the status line and the header fields up to the empty line. False, with *problem
// set, when the head is not an HTTP response head or is longer than 64 KiB.
bool read_http_head(block_source &src, http_head *head, std::string *problem);
// The same in two steps, for callers that tell a block that is no HTTP response at all from
// a response with a bad head: the status line ("HTTP/1.1 200 OK", "HTTP/2 200"), then the
// header fields after it.
bool read_http_status_line(block_source &src, http_head *head, std::string *problem);
bool read_http_fields(block_source &src, http_head *head, std::string *problem);

enum class body_result {
  ok,
  unsupported_coding,  // a transfer or content coding that can't be undone
  bad_chunk,           // the chunked framing is broken
  bad_content,         // the content coding's data is broken or incomplete
  incomplete,          // the body is shorter than the response's Content-Length said
  sink_refused,        // the sink stopped the decoding
};

// Decodes the body that follows the head in src into sink. A body said to be chunked that
// does not begin with a chunk-size line is taken as it stands, and *taken_as_is (when
// given) is set; a body whose first chunk-size line is good but whose chunks break later is
// bad_chunk.
body_result read_http_body(block_source &src, const http_head &head, page_sink &sink, std::string *problem,
                           bool *taken_as_is = nullptr);

#endif
