// bench_warc_gen: writes a web archive of generated HTML pages, one gzip member per record,
// as crawlers write them: a warcinfo record, then for every page a request record and a
// response record. Pages are built from the HTML files of a directory with numbered
// variations, spread over 20 sites; every fourth response body is chunked and every fourth
// one (others) gzip-coded. Prints the total of the pages' decoded bytes.
//
//   bench_warc_gen OUT.warc.gz PAGE_MEGABYTES HTML_DIR
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string deflate_gzip(const std::string &bytes, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string record(const std::string &type, const std::string &uri, const std::string &content_type,
                   const std::string &block) {
  std::string h = "WARC/1.1\r\nWARC-Type: " + type + "\r\n";
  if (!uri.empty()) h += "WARC-Target-URI: " + uri + "\r\n";
  h += "WARC-Date: 2026-12-01T10:00:00Z\r\nWARC-Record-ID: <urn:uuid:0>\r\nWARC-IP-Address: 192.0.2.1\r\n";
  h += "Content-Type: " + content_type + "\r\nContent-Length: " + std::to_string(block.size()) + "\r\n\r\n";
  return h + block + "\r\n\r\n";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_warc_gen OUT.warc.gz PAGE_MEGABYTES HTML_DIR\n");
    return 2;
  }
  const double megabytes = std::atof(argv[2]);
  std::vector<std::string> templates;
  for (const auto &e : std::filesystem::recursive_directory_iterator(argv[3])) {
    if (e.is_regular_file() && e.path().extension() == ".html") {
      std::ifstream in(e.path(), std::ios::binary);
      templates.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  if (templates.empty()) return 1;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << deflate_gzip(record("warcinfo", "", "application/warc-fields", "software: bench_warc_gen\r\n"), 6);
  unsigned long long total = 0;
  for (unsigned n = 0; total < megabytes * 1e6; ++n) {
    // A page of about 16 KB: several templates, each with the page's number worked in.
    std::string page = "<html><head><title>Page " + std::to_string(n) + "</title></head><body>\n";
    for (unsigned k = 0; page.size() < 16000; ++k) {
      const std::string &t = templates[(n * 7 + k * 3) % templates.size()];
      page += "<div id=\"p" + std::to_string(n) + "-" + std::to_string(k) + "\">" + t + "</div>\n";
    }
    page += "</body></html>\n";
    total += page.size();
    const std::string uri = "http://site" + std::to_string(n % 20) + ".example/dir" + std::to_string(n % 37) + "/page" +
                            std::to_string(n) + ".html";
    std::string headers = "Content-Type: text/html; charset=utf-8\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
    std::string body = page;
    if (n % 4 == 1) {
      headers += "Content-Encoding: gzip\r\n";
      body = deflate_gzip(page, 6);
    }
    if (n % 4 == 2) {
      headers += "Transfer-Encoding: chunked\r\n";
      std::string chunked;
      for (size_t i = 0; i < body.size(); i += 4096) {
        const std::string part = body.substr(i, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        chunked += size + part + "\r\n";
      }
      body = chunked + "0\r\n\r\n";
    }
    out << deflate_gzip(record("request", uri, "application/http;msgtype=request",
                               "GET / HTTP/1.1\r\nHost: site.example\r\n\r\n"),
                        6);
    out << deflate_gzip(record("response", uri, "application/http;msgtype=response",
                               "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body),
                        6);
  }
  out.close();
  if (!out) return 1;
  std::printf("%llu\n", total);
  return 0;
}
