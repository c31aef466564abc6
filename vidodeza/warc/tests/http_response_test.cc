// HTTP response heads and bodies, read whole or in small pieces.
#include "http_response.h"

#include <gtest/gtest.h>

#include "warc_fixture_util.h"
#include "web_time.h"

namespace {

// A source that hands out at most `piece` bytes at a time, as a run stored in pieces does.
class piece_source : public block_source {
 public:
  // Keeps only a view of the bytes, so the string it was built from must outlive the source;
  // reading starts at offset 0.
  piece_source(std::string_view bytes, size_t piece) : bytes_(bytes), piece_(piece) {}
  // Gives at most piece_ bytes from the current offset, whatever n asks for, and fewer at the end
  // of the bytes. A reader that needs n bytes must consume and ask again, so with a piece of 1
  // every head line and chunk line is split at every byte.
  std::string_view ensure(size_t n) override { return bytes_.substr(pos_, std::min(n, piece_)); }
  // Moves the offset the next ensure() starts from; the reader decides how much of what it was
  // shown it has used.
  void consume(size_t n) override { pos_ += n; }
  size_t position() const { return pos_; }

 private:
  std::string_view bytes_;
  size_t piece_;
  size_t pos_ = 0;
};

// Collects every byte written and returns false once the total passes limit; the write that passes
// it is still kept in out. The default limit is the largest size_t, so by default it never
// refuses.
class string_sink : public page_sink {
 public:
  bool write(std::string_view bytes) override {
    out += bytes;
    return out.size() <= limit;
  }
  std::string out;
  size_t limit = ~size_t{0};
};

// Puts the parsed fields on one line, e.g. "200 type=text/html te= ce= lm= len=12". len is "-"
// when the head has no length, so a Content-Length of 0 would still show as len=0.
std::string render(const http_head &h) {
  return std::to_string(h.status) + " type=" + h.media_type + " te=" + h.transfer_encoding + " ce=" +
         h.content_encoding + " lm=" + h.last_modified + " len=" + (h.has_length ? std::to_string(h.length) : "-");
}

// The cases show what the parser keeps. The media type is lower-cased and cut at ";", and codings
// are lower-cased. A folded line is joined with one space. Bare LF line ends are taken. Any digit
// version after "HTTP/" is taken, with or without a minor. The status must have three digits and
// be followed by a space or the line end. A head without its empty line is refused.
TEST(HttpHead, FieldsWholeAndInPieces) {
  struct Case {
    const char *in;
    const char *want;  // render(), or "" when the head is bad
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: Text/HTML; charset=UTF-8\r\nContent-Length: 12\r\n\r\n",
       "200 type=text/html te= ce= lm= len=12"},
      {"HTTP/1.0 404 Not Found\nContent-Type:text/plain\n\n", "404 type=text/plain te= ce= lm= len=-"},
      {"HTTP/1.1 200\r\nTransfer-Encoding: Chunked\r\nContent-Encoding: GZIP\r\n\r\n",
       "200 type= te=chunked ce=gzip lm= len=-"},
      {"HTTP/1.1 304 Not Modified\r\nLast-Modified: Sun, 06 Nov 1994\r\n  08:49:37 GMT\r\n\r\n",
       "304 type= te= ce= lm=Sun, 06 Nov 1994 08:49:37 GMT len=-"},
      // Responses that came over HTTP/2 or HTTP/3, as writers note them.
      {"HTTP/2 200\r\ncontent-type: text/html\r\n\r\n", "200 type=text/html te= ce= lm= len=-"},
      {"HTTP/2.0 200 OK\r\nContent-Encoding: br\r\n\r\n", "200 type= te= ce=br lm= len=-"},
      {"HTTP/3 404\r\n\r\n", "404 type= te= ce= lm= len=-"},
      {"HTTP/1.1 200\r\n\r\n", "200 type= te= ce= lm= len=-"},
      {"HTTP/ 200 OK\r\n\r\n", ""},
      {"HTTP/x 200 OK\r\n\r\n", ""},
      {"HTTP/.2 200 OK\r\n\r\n", ""},
      {"HTTP/2\r\n\r\n", ""},
      {"HTTP/2 20\r\n\r\n", ""},
      {"HTTP/1.1 20 OK\r\n\r\n", ""},
      {"HTTP/1.1 200OK\r\n\r\n", ""},
      {"HTTP 200 OK\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", ""},  // cut before the empty line
  };
  // Pieces of 1 and 3 split the head at every byte and at odd places; 1000 exceeds every case, so
  // the head then arrives whole.
  for (const Case &c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{1000}}) {
      SCOPED_TRACE(std::string(c.in) + " piece " + std::to_string(piece));
      piece_source src(c.in, piece);
      http_head h;
      std::string problem;
      const bool ok = read_http_head(src, &h, &problem);
      // A case succeeds exactly when want is non-empty; the parser's problem text is shown when
      // this check fails.
      EXPECT_EQ(c.want[0] != '\0', ok) << problem;
      if (ok) {
        EXPECT_EQ(c.want, render(h));
      }
    }
  }
  // A head longer than 64 KiB is refused.
  const std::string huge = "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'x') + "\r\n\r\n";
  // The head ends properly with its empty line, so the refusal can only come from the 70000-byte
  // field line passing the 64 KiB bound.
  string_source src(huge);
  http_head h;
  std::string problem;
  EXPECT_FALSE(read_http_head(src, &h, &problem));
}

// Each case builds a 200 response from its extra head lines and body. It reads the head, then the
// body into a sink, and compares the result code, the decoded bytes and whether a body marked
// chunked was taken as it stands.
TEST(HttpBody, CodingsWholeAndInPieces) {
  const std::string page = "<html><body>" + std::string(70000, 'z') + "</body></html>";
  struct Case {
    const char *name;
    std::string head;
    std::string body;
    body_result want;
    std::string out = "";     // the decoded body when ok, the page when empty
    bool taken_as_is = false;  // marked chunked, but not: taken as it stands
  };
  const std::string doc = "<!DOCTYPE html>\r\n<html><body>decoded</body></html>\r\n";
  const std::vector<Case> cases = {
      {"plain", "", page, body_result::ok},
      {"chunked", "Transfer-Encoding: chunked\r\n", warc_test::chunked(page, 4096), body_result::ok},
      {"chunked with extensions and trailer", "Transfer-Encoding: chunked\r\n",
       "5;name=x\r\n<html\r\n0\r\nTrailer: y\r\n\r\n", body_result::ok, "<html"},
      {"last chunk without its line end", "Transfer-Encoding: chunked\r\n", "0", body_result::ok, "-"},
      {"gzip", "Content-Encoding: gzip\r\n", warc_test::gzip(page), body_result::ok},
      {"gzip in two members", "Content-Encoding: gzip\r\n",
       warc_test::gzip(page.substr(0, 30000)) + warc_test::gzip(page.substr(30000)), body_result::ok},
      {"deflate", "Content-Encoding: deflate\r\n", warc_test::zlib_deflate(page, false), body_result::ok},
      {"raw deflate", "Content-Encoding: deflate\r\n", warc_test::zlib_deflate(page, true), body_result::ok},
      {"br chunked", "Content-Encoding: br\r\nTransfer-Encoding: chunked\r\n",
       warc_test::chunked(warc_test::brotli(page), 333), body_result::ok},
      {"unknown coding", "Content-Encoding: zstd\r\n", page, body_result::unsupported_coding},
      {"two codings", "Content-Encoding: gzip, br\r\n", page, body_result::unsupported_coding},
      {"unknown transfer coding", "Transfer-Encoding: gzip, chunked\r\n", page, body_result::unsupported_coding},
      {"bad chunk size", "Transfer-Encoding: chunked\r\n", "1\r\nx\r\n1g\r\nx\r\n0\r\n\r\n", body_result::bad_chunk},
      {"first chunk cut short", "Transfer-Encoding: chunked\r\n", "abc\r\n<html>", body_result::bad_chunk},
      // Marked chunked, but the first line is no chunk-size line: the body as it stands.
      {"decoded page in one long line", "Transfer-Encoding: chunked\r\n", page, body_result::ok, "", true},
      {"decoded page in lines", "Transfer-Encoding: chunked\r\n", doc, body_result::ok, doc, true},
      {"no hex chunk size", "Transfer-Encoding: chunked\r\n", "1g\r\nx\r\n0\r\n\r\n", body_result::ok,
       "1g\r\nx\r\n0\r\n\r\n", true},
      {"empty first line", "Transfer-Encoding: chunked\r\n", "\n<p>x</p>", body_result::ok, "\n<p>x</p>", true},
      {"empty body", "Transfer-Encoding: chunked\r\n", "", body_result::ok, "-", true},
      {"decoded transfer coding, gzip kept", "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n",
       warc_test::gzip(page), body_result::ok, "", true},
      {"chunk without its line end", "Transfer-Encoding: chunked\r\n", "2\r\nabc\r\n0\r\n\r\n", body_result::bad_chunk},
      {"gzip cut short", "Content-Encoding: gzip\r\n", warc_test::gzip(page).substr(0, 100), body_result::bad_content},
      {"not gzip", "Content-Encoding: gzip\r\n", page, body_result::bad_content},
      {"shorter than Content-Length", "Content-Length: 999999\r\n", page, body_result::incomplete},
  };
  for (const Case &c : cases) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      // Bodies over 20000 bytes skip the piece of 1 so a 70000-byte page isn't read a byte at a
      // time; only the two-member gzip case keeps it.
      if (piece == 1 && c.body.size() > 20000 && std::string(c.name) != "gzip in two members") continue;
      SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece));
      const std::string message = warc_test::http(200, c.head, c.body);
      piece_source src(message, piece);
      http_head h;
      std::string problem;
      ASSERT_TRUE(read_http_head(src, &h, &problem)) << problem;
      string_sink sink;
      // Starts as the opposite of the expected flag, so the check below passes only if
      // read_http_body sets the flag itself.
      bool taken_as_is = !c.taken_as_is;
      EXPECT_EQ(static_cast<int>(c.want), static_cast<int>(read_http_body(src, h, sink, &problem, &taken_as_is)))
          << problem;
      if (c.want == body_result::ok) {
        // An empty out means the page itself and "-" the empty body. For example, "last chunk
        // without its line end" has body "0" and expects nothing written.
        const std::string want = c.out.empty() ? page : c.out == "-" ? "" : c.out;
        EXPECT_EQ(want.size(), sink.out.size());
        EXPECT_TRUE(want == sink.out);
        EXPECT_EQ(c.taken_as_is, taken_as_is);
      }
    }
  }
}

// The sink refuses after 1000 bytes of a 500000-byte page that gzip packs small. Reading must stop
// with sink_refused, and the bound of 200000 bytes shows it stopped soon after, not at the end of
// the page.
TEST(HttpBody, SinkStopsTheBody) {
  const std::string message = warc_test::http(200, "Content-Encoding: gzip\r\n", warc_test::gzip(std::string(500000, 'a')));
  string_source src(message);
  http_head h;
  std::string problem;
  ASSERT_TRUE(read_http_head(src, &h, &problem));
  string_sink sink;
  sink.limit = 1000;
  EXPECT_EQ(static_cast<int>(body_result::sink_refused), static_cast<int>(read_http_body(src, h, sink, &problem)));
  EXPECT_LT(sink.out.size(), 200000u);
}

// Archive dates need the "T" and a closing "Z", and a fraction of a second is dropped but needs
// digits after its ".". HTTP dates come in three forms, with names in any case, and need the zone.
TEST(WebTime, ArchiveAndHttpDates) {
  struct Case {
    const char *in;
    bool http;
    long long want;  // -1: refused
  };
  // 784111777 is 1994-11-06 08:49:37 UTC; 1796119230 is 2026-12-01 10:00:30 UTC.
  const Case cases[] = {
      {"1994-11-06T08:49:37Z", false, 784111777},
      {"2026-12-01T10:00:30.123456Z", false, 1796119230},
      {"2026-12-01T10:00:30", false, -1},
      {"2026-13-01T10:00:30Z", false, -1},
      {"2026-12-01 10:00:30Z", false, -1},
      {"2026-12-01T10:00:30.Z", false, -1},
      {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", true, 784111777},
      {"Sun Nov  6 08:49:37 1994", true, 784111777},
      {"sun, 06 nov 1994 08:49:37 GMT", true, 784111777},
      {"Sun, 06 Nov 1994 08:49:37", true, -1},
      {"Sun, 06 Foo 1994 08:49:37 GMT", true, -1},
      {"yesterday", true, -1},
      {"", true, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    std::int64_t t = 0;
    const bool ok = c.http ? parse_http_date(c.in, &t) : parse_warc_date(c.in, &t);
    EXPECT_EQ(c.want >= 0, ok);
    if (ok) {
      EXPECT_EQ(c.want, t);
    }
  }
}

}  // namespace
