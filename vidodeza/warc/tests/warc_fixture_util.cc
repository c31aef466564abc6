/*
 * Builds small web archives in memory, runs the converter over them, and renders the site files it
 * writes as text for comparison. A record becomes header text plus block through text(), and
 * archive() joins the records, compressing each one on its own or the whole file as one stream;
 * offsets() sums the same sizes, so its numbers match archive()'s bytes. convert() writes the
 * archives to a.warc, b.warc and so on, feeds them to warc_converter in that order, and collects
 * each report as a "warcraw: " line; render_raw reads back every output file. count() and lines()
 * then read the outcome's summary and messages.
 */
#include "warc_fixture_util.h"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "sub_header.h"
#include "testsupport.h"
#include "zindle.h"

namespace warc_test {

std::string http(int status, const std::string &headers, const std::string &body) {
  // The reason phrase is always "Whatever"; each header line must already end in "\r\n", and the
  // blank line separating headers from the body is added here.
  return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n" + headers + "\r\n" + body;
}

std::string html_page(const std::string &body, const std::string &headers) {
  return http(200, "Content-Type: text/html; charset=utf-8\r\n" + headers, body);
}

// With body "abcde" and piece 2 the result is "2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n"; an
// empty body gives only "0\r\n\r\n".
std::string chunked(const std::string &body, size_t piece) {
  std::string out;
  for (size_t i = 0; i < body.size(); i += piece) {
    const std::string part = body.substr(i, piece);
    char size[32];
    // The size is written in lowercase hex with no leading zeros, so 255 becomes "ff".
    std::snprintf(size, sizeof size, "%zx", part.size());
    out += std::string(size) + "\r\n" + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

namespace {

// bits is zlib's windowBits: 16 + MAX_WBITS writes a gzip wrapper, MAX_WBITS a zlib wrapper, and a
// negative value raw deflate.
std::string deflate_with(const std::string &bytes, int bits) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The buffer holds deflateBound plus a margin, so a single Z_FINISH call is expected to finish;
  // any result other than Z_STREAM_END throws.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // The buffer is trimmed to the bytes actually produced.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string gzip(const std::string &bytes) { return deflate_with(bytes, 16 + MAX_WBITS); }
std::string zlib_deflate(const std::string &bytes, bool raw) { return deflate_with(bytes, raw ? -MAX_WBITS : MAX_WBITS); }

std::string brotli(const std::string &bytes) {
  // size is both the buffer's capacity passed in and the compressed length written back.
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 64;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const uint8_t *>(bytes.data()), &size,
                             reinterpret_cast<uint8_t *>(out.data()))) {
    throw std::runtime_error("brotli");
  }
  out.resize(size);
  return out;
}

record page(const std::string &uri, const std::string &body) {
  record r;
  r.uri = uri;
  r.block = html_page(body);
  return r;
}

std::string text(const record &r) {
  std::string h = r.version + "\r\nWARC-Type: " + r.type + "\r\n";
  if (!r.uri.empty()) h += "WARC-Target-URI: " + r.uri + "\r\n";
  // Every record gets the same record ID, and the date, ID and version come only from the record's
  // fields.
  h += "WARC-Date: " + r.date + "\r\nWARC-Record-ID: <urn:uuid:00000000-0000-0000-0000-000000000000>\r\n";
  if (!r.ip.empty()) h += "WARC-IP-Address: " + r.ip + "\r\n";
  if (r.content_type != "none") h += "Content-Type: " + r.content_type + "\r\n";
  h += r.extra;
  // An empty content_length writes the block's true length, "none" leaves the field out, and any
  // other text is written as given, so "12x" appears unchanged.
  if (r.content_length != "none") {
    h += "Content-Length: " + (r.content_length.empty() ? std::to_string(r.block.size()) : r.content_length) + "\r\n";
  }
  // The block is followed by two CRLFs, which Content-Length does not count.
  return h + "\r\n" + r.block + "\r\n\r\n";
}

std::string archive(const std::vector<record> &records, packing how) {
  std::string all;
  // With gzip_per_record each record is its own gzip member; with gzip_stream the plain texts are
  // joined and then compressed as one stream.
  for (const record &r : records) all += how == packing::gzip_per_record ? gzip(text(r)) : text(r);
  return how == packing::gzip_stream ? gzip(all) : all;
}

std::vector<size_t> offsets(const std::vector<record> &records, packing how) {
  std::vector<size_t> out;
  size_t at = 0;
  for (const record &r : records) {
    out.push_back(at);
    // The sizes are taken the same way archive() builds the bytes, by compressing the same text
    // again; for gzip_stream they are uncompressed sizes.
    at += how == packing::gzip_per_record ? gzip(text(r)).size() : text(r).size();
  }
  return out;
}

std::string render_raw(const std::string &path) {
  FILE *fp = std::fopen(path.c_str(), "rb");
  // A missing file or unreadable header returns a marker string instead of throwing, so a
  // comparison shows it.
  if (fp == nullptr) return "(missing " + path + ")";
  std::ostringstream out;
  header_t h;
  if (read_header(fp, &h, nullptr, 0, 0) != A_OK) {
    std::fclose(fp);
    return "(no header)";
  }
  in_addr a;
  // The four address bytes are copied into an in_addr, and inet_ntoa prints them in dotted form.
  std::memcpy(&a, &h.primary_ipaddr, 4);
  const char *stamp = cvt_from_inttime(h.retrieve_time);
  out << h.primary_hostname << ' ' << inet_ntoa(a) << ' ' << h.access_methods << ' ' << h.access_command << ' '
      << (stamp ? stamp : "?") << ' ' << (h.format == FRAW ? "raw" : "?") << (h.generated_by == RETRIEVE ? "" : " ?")
      << '\n';
  sub_header_t sh;
  // Only the fields whose flag bit is set are printed, and the server only when it differs from
  // the site's host.
  while (read_sub_header(fp, &sh, nullptr, 0, 0) == A_OK) {
    out << sh.local_url << ' ' << sh.state;
    if (sh.sub_header_flags & SUB_HDR_SIZE) out << " size=" << sh.size;
    if (sh.sub_header_flags & SUB_HDR_FILE_SIZE) out << " file_size=" << sh.fsize;
    if (sh.sub_header_flags & SUB_HDR_DATE) out << " date=" << cvt_from_inttime(sh.date);
    if (sh.sub_header_flags & SUB_HDR_TYPE) out << " type=" << sh.type;
    if (sh.sub_header_flags & SUB_HDR_RECNO) out << " recno=" << sh.recno;
    if (std::strcmp(sh.server, h.primary_hostname) != 0) out << " server=" << sh.server;
    // For New pages, fsize bytes of page data are read after the sub-header, which also moves the
    // file position past them before the next sub-header is read.
    if (std::strcmp(sh.state, "New") == 0) {
      std::string bytes(sh.fsize, '\0');
      const size_t got = std::fread(bytes.data(), 1, bytes.size(), fp);
      bytes.resize(got);
      out << " [" << bytes << ']';
    }
    out << '\n';
  }
  std::fclose(fp);
  return out.str();
}

std::string archive_name(const std::string &dir, size_t i) {
  // i = 0 gives "dir/a.warc", and i = 1 gives "dir/b.warc".
  return dir + "/" + std::string(1, static_cast<char>('a' + i)) + ".warc";
}

outcome convert(const std::string &dir, const std::vector<std::string> &archives, const std::string &hosts,
                std::unique_ptr<stored_page_finder> finder) {
  warc_convert_options o;
  o.outdir = dir + "/out";
  // Emptying the directory keeps files from an earlier convert in the same directory out of this
  // outcome.
  std::filesystem::remove_all(o.outdir);
  std::filesystem::create_directories(o.outdir);
  if (!hosts.empty()) {
    o.hosts_file = dir + "/hosts";
    testsupport::write_file(o.hosts_file, hosts);
  }
  outcome r;
  {
    // Every message as warcraw prints it, reports and failures in the order they came.
    auto note = [&r](const std::string &message) { r.messages += "warcraw: " + message + "\n"; };
    o.report = note;
    // The converter lives in this block, so it is destroyed before the output directory is listed.
    warc_converter c(o);
    if (finder) c.set_finder(std::move(finder));
    if (!c.start().ok()) throw std::runtime_error("converter did not start");
    for (size_t i = 0; i < archives.size(); ++i) {
      const std::string path = archive_name(dir, i);
      testsupport::write_file(path, archives[i]);
      // A failed archive is noted and marks the outcome not whole, but the loop still adds the
      // remaining archives.
      if (const ::outcome read = c.add_archive(path); !read.ok()) {
        note(read.message());
        r.whole = false;
      }
    }
    const ::outcome written = c.write_sites();
    if (!written.ok()) note(written.message());
    // written needs both a successful write_sites and zero failed sites.
    r.written = written.ok() && c.counts().sites_failed == 0;
    r.summary = summary_text(c.counts());
  }
  for (const auto &e : std::filesystem::directory_iterator(o.outdir)) {
    r.files[e.path().filename().string()] = render_raw(e.path().string());
  }
  return r;
}

long count(const outcome &r, const std::string &what) {
  std::istringstream in(r.summary);
  std::string line;
  while (std::getline(in, line)) {
    // The line must be the label, a space and only digits, so count(r, "pages") does not match
    // "pages written 2" and "unchanged pages written 3" does not match "pages written".
    if (line.compare(0, what.size() + 1, what + " ") == 0 &&
        line.find_first_not_of("0123456789", what.size() + 1) == std::string::npos) {
      return std::stol(line.substr(what.size() + 1));
    }
  }
  return -1;
}

// Only newline characters are counted, so text after the last "\n" adds nothing.
size_t lines(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace warc_test
