// siteraw: makes a raw site file, the input of pagesift, from a directory of HTML files.
//
//   siteraw -o RAW_FILE [-s server] [-a address] [-p port] [-t YYYYMMDDHHMMSS] [-R]
//           [-z URL|all] [-Z URL|all] [-O URL=RECNO] [-x URL] [-f format] [-c] DIR
//
// Every regular file below DIR becomes one URL: "/" followed by its path below DIR, state
// "New", its bytes following its sub-header. -R also lists the root page "/" with the bytes
// of DIR/index.html. -z and -Z store a page (or all pages) compressed with gzip (format
// compress_gzip) or compress (format compress_lz). -O adds an unchanged page ("Old") that
// pagesift copies from the stored site record RECNO; -x adds an "extern" entry. -f writes
// another format name into the site header; -c ends the header lines in "\r\n".
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "page_compress.h"
#include "raw_site_writer.h"
#include "zindle.h"

namespace fs = std::filesystem;

namespace {

struct options {
  std::string out;
  std::string dir;
  std::string server = "www.example.org";
  std::string address = "127.0.0.1";
  int port = 80;
  date_time_t retrieve_time = static_cast<date_time_t>(time(nullptr));
  bool root_page = false;
  bool crlf = false;
  format_t format = FRAW;
  std::set<std::string> gzip_urls;
  std::set<std::string> compress_urls;
  std::vector<std::pair<std::string, int>> old_pages;
  std::vector<std::string> extern_urls;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: siteraw -o RAW_FILE [-s server] [-a address] [-p port] [-t YYYYMMDDHHMMSS]\n"
               "               [-R] [-z URL|all] [-Z URL|all] [-O URL=RECNO] [-x URL] [-f format] [-c] DIR\n");
  std::exit(2);
}

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "siteraw: %s\n", what.c_str());
  std::exit(1);
}

format_t format_named(const char *name) {
  static const char *const names[] = {"raw", "fxdr", "compress_lz", "xdr_compress_lz", "xdr_compress_gzip",
                                      "compress_gzip"};
  for (int i = 0; i < 6; ++i) {
    if (std::strcmp(name, names[i]) == 0) return static_cast<format_t>(i + 1);
  }
  fail(std::string("unknown format ") + name);
}

void check_length(const std::string &value, const char *what) {
  if (value.size() >= 256) fail(std::string(what) + " is too long: " + value);
}

bool wants(const std::set<std::string> &urls, const std::string &url) {
  return urls.count(url) > 0 || urls.count("all") > 0;
}

void write_page(raw_site_writer *out, const options &o, const std::string &url, const fs::path &file) {
  check_length(url, "URL");
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("can't read " + file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  raw_page page;
  page.url = url;
  page.type = "text/html";
  page.size = static_cast<u32>(bytes.size());
  page.format = FRAW;
  if (wants(o.gzip_urls, url)) {
    if (!filter_through({"/usr/bin/gzip", "-c", "-n"}, file.string(), &bytes)) fail("gzip failed on " + file.string());
    page.format = FCOMPRESS_GZIP;
  } else if (wants(o.compress_urls, url)) {
    if (!filter_through({"/usr/bin/compress", "-c"}, file.string(), &bytes)) fail("compress failed on " + file.string());
    page.format = FCOMPRESS_LZ;
  }
  struct stat st;
  if (stat(file.c_str(), &st) != 0) fail("can't stat " + file.string());
  page.date = static_cast<date_time_t>(st.st_mtime);
  if (!out->add_page(page, bytes)) fail("write failed on " + o.out);
}

options parse_options(int argc, char **argv) {
  options o;
  int c;
  while ((c = getopt(argc, argv, "o:s:a:p:t:Rz:Z:O:x:f:c")) != -1) {
    switch (c) {
      case 'o': o.out = optarg; break;
      case 's': o.server = optarg; break;
      case 'a': o.address = optarg; break;
      case 'p': o.port = std::atoi(optarg); break;
      case 't': o.retrieve_time = static_cast<date_time_t>(cvt_to_inttime(optarg, 0)); break;
      case 'R': o.root_page = true; break;
      case 'z': o.gzip_urls.insert(optarg); break;
      case 'Z': o.compress_urls.insert(optarg); break;
      case 'O': {
        const char *eq = std::strrchr(optarg, '=');
        if (eq == nullptr) usage();
        o.old_pages.emplace_back(std::string(optarg, static_cast<size_t>(eq - optarg)), std::atoi(eq + 1));
        break;
      }
      case 'x': o.extern_urls.emplace_back(optarg); break;
      case 'f': o.format = format_named(optarg); break;
      case 'c': o.crlf = true; break;
      default: usage();
    }
  }
  if (o.out.empty() || optind != argc - 1) usage();
  o.dir = argv[optind];
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  const options o = parse_options(argc, argv);

  std::vector<std::pair<std::string, fs::path>> pages;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(o.dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    pages.emplace_back("/" + fs::relative(it->path(), o.dir).generic_string(), it->path());
  }
  if (ec) fail("can't list " + o.dir + ": " + ec.message());
  std::sort(pages.begin(), pages.end());
  if (o.root_page) pages.insert(pages.begin(), {"/", fs::path(o.dir) / "index.html"});

  check_length(o.server, "server name");
  raw_site_info info;
  info.hostname = o.server;
  info.address = inet_addr(o.address.c_str());
  info.port = o.port;
  info.retrieve_time = o.retrieve_time;
  info.format = o.format;
  info.crlf = o.crlf;

  raw_site_writer out;
  std::string error;
  if (!out.open(o.out, info, &error)) fail(error);
  for (const auto &[url, file] : pages) write_page(&out, o, url, file);
  for (const auto &[url, recno] : o.old_pages) {
    check_length(url, "URL");
    if (!out.add_old(url, recno)) fail("write failed on " + o.out);
  }
  for (const std::string &url : o.extern_urls) {
    check_length(url, "URL");
    if (!out.add_extern(url)) fail("write failed on " + o.out);
  }
  if (!out.commit(&error)) fail(error);
  return 0;
}
