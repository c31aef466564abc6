// Building small web archives in tests, and reading back the raw site files made from them.
#ifndef VIDODEZA_WARC_TESTS_WARC_FIXTURE_UTIL_H
#define VIDODEZA_WARC_TESTS_WARC_FIXTURE_UTIL_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "warc_convert.h"

namespace warc_test {

// One archive record. content_length, when not empty, is written instead of the block's
// true length ("none" leaves the field out); content_type "none" leaves that field out.
struct record {
  std::string type = "response";
  std::string uri;
  std::string date = "2026-12-01T10:00:00Z";
  std::string ip = "192.0.2.7";
  std::string block;
  std::string version = "WARC/1.1";
  std::string content_type = "application/http;msgtype=response";
  std::string extra;  // more header lines, each ending in "\r\n"
  std::string content_length;
};

// An HTTP response: status line, the given header lines ("Name: value\r\n" each), an
// empty line and the body.
std::string http(int status, const std::string &headers, const std::string &body);
// A 200 response of type text/html with body.
std::string html_page(const std::string &body, const std::string &headers = "");
// The body in chunks of the given size ("SIZE\r\nDATA\r\n"... "0\r\n\r\n").
std::string chunked(const std::string &body, size_t piece);
std::string gzip(const std::string &bytes);
std::string zlib_deflate(const std::string &bytes, bool raw);
std::string brotli(const std::string &bytes);

// A response record of an HTML page at uri.
record page(const std::string &uri, const std::string &body);
std::string text(const record &r);

enum class packing { plain, gzip_per_record, gzip_stream };
// The records as an archive file's bytes.
std::string archive(const std::vector<record> &records, packing how);
// The offset in the archive of every record (of its gzip member when per record).
std::vector<size_t> offsets(const std::vector<record> &records, packing how);

// A raw site file rendered for comparison: the header fields that describe the site, then
// one line per sub-header: "URL STATE size=N file_size=N date=STAMP type=T recno=R" and
// for New pages the bytes (in brackets).
std::string render_raw(const std::string &path);

// What converting some archives gave.
struct outcome {
  bool whole = true;    // every archive read to its end
  bool written = true;  // every site written
  std::string messages; // what warcraw prints on standard error
  std::string summary;
  std::map<std::string, std::string> files;  // name in the output directory -> render_raw
};

// Writes each archive into dir as a.warc, b.warc, ... and converts them in that order into
// dir/out (emptied first); hosts, when not empty, is the hosts file.
outcome convert(const std::string &dir, const std::vector<std::string> &archives, const std::string &hosts = "",
                std::unique_ptr<stored_page_finder> finder = nullptr);
// The name convert() gives archive i.
std::string archive_name(const std::string &dir, size_t i);

// The count of one summary line ("pages written", "skipped bad URLs"), -1 when absent.
long count(const outcome &r, const std::string &what);
// Number of lines in text.
size_t lines(const std::string &text);

}  // namespace warc_test

#endif
