// The files the suite's programs write and read: update and excerpt files, raw site pieces.
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "scratch_home.h"

namespace testsupport {

result_file split_header(const std::string &bytes) {
  result_file f;
  // The header runs to the end of the line of the first "@header_end"; without that marker the
  // header stays empty and everything is body, and with no newline after it everything is header.
  const size_t end = bytes.find("@header_end");
  if (end == std::string::npos) {
    f.body = bytes;
    return f;
  }
  const size_t eol = bytes.find('\n', end);
  const size_t cut = eol == std::string::npos ? bytes.size() : eol + 1;
  f.header = bytes.substr(0, cut);
  f.body = bytes.substr(cut);
  return f;
}

std::vector<record> parse_records(const std::string &body) {
  std::vector<record> recs;
  size_t pos = 0;
  // Each record has a 28-byte fixed part: size, date, parent, child, perms, flags and rdate, then
  // the name length at offset 24; bytes 26 and 27 are not read. Values are copied in the host's
  // byte order.
  while (pos + 28 <= body.size()) {
    record r;
    const char *p = body.data() + pos;
    std::memcpy(&r.size, p, 4);
    std::memcpy(&r.date, p + 4, 4);
    std::memcpy(&r.parent, p + 8, 4);
    std::memcpy(&r.child, p + 12, 4);
    std::memcpy(&r.perms, p + 16, 2);
    std::memcpy(&r.flags, p + 18, 2);
    std::memcpy(&r.rdate, p + 20, 4);
    uint16_t slen = 0;
    std::memcpy(&slen, p + 24, 2);
    if (pos + 28 + slen > body.size()) throw std::runtime_error("record name cut short");
    r.name.assign(p + 28, slen);
    // The record is padded to a multiple of 4: a 5-byte name gives 33 bytes, padded by 3 to 36.
    pos += 28 + slen + (4 - (28 + slen) % 4) % 4;
    recs.push_back(r);
  }
  // Leftover bytes too short for a 28-byte fixed part end up here.
  if (pos != body.size()) throw std::runtime_error("trailing bytes after the records");
  return recs;
}

std::string render_tree(const std::vector<record> &recs, bool skip_keywords) {
  std::ostringstream out;
  bool first = true;
  for (const record &r : recs) {
    if (skip_keywords && r.flags == 0x8) continue;
    if (!first) out << ' ';
    first = false;
    // Flags print in hex and the parent in decimal, so flags 0x20 with parent 0 print as
    // "host:20:0".
    out << r.name << ':' << std::hex << r.flags << std::dec << ':' << r.parent;
  }
  return out.str();
}

std::string header_field(const std::string &header, const std::string &name) {
  std::istringstream in(header);
  std::string line;
  while (std::getline(in, line)) {
    // A trailing carriage return is dropped so that headers with "\r\n" line ends match too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The name must be followed by a space at the line's start, so "size" does not match
    // "file_size 5"; the value is the rest of the line.
    if (line.compare(0, name.size() + 1, name + " ") == 0) return line.substr(name.size() + 1);
  }
  return "";
}

std::string site_header(const std::string &format, const std::string &eol) {
  std::string h;
  for (const char *line : {"@header_begin", "generated_by retrieve", "primary_hostname host",
                           "primary_ipaddr 192.0.2.1", "access_method http", "access_command 80",
                           "retrieve_time 20261201000000"}) {
    h += std::string(line) + eol;
  }
  h += "format " + format + eol + "@header_end" + eol;
  return h;
}

std::string page(const std::string &url, const std::string &bytes, const std::string &state,
                 const std::string &server, int port, const std::string &extra) {
  // Only state "New" gets the size, file_size and date lines and the page bytes.
  const bool has_bytes = state == "New";
  std::string s = "@sub_header_begin\nlocal_url " + url + "\nstate " + state + "\nserver " + server +
                  "\nport " + std::to_string(port) + "\n";
  if (has_bytes) {
    s += "size " + std::to_string(bytes.size()) + "\nfile_size " + std::to_string(bytes.size()) +
         "\ndate 20261115120000\n";
    // "format raw" is added only when the extra lines bring no format line of their own.
    if (extra.find("format ") == std::string::npos) s += "format raw\n";
  }
  s += extra + "@sub_header_end\n";
  if (has_bytes) s += bytes;
  return s;
}

}  // namespace testsupport
