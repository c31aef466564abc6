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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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
#include "tool_main.h"
#include "unique_fd.h"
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

const char kUsage[] =
    "usage: siteraw -o RAW_FILE [-s server] [-a address] [-p port] [-t YYYYMMDDHHMMSS]\n"
    "               [-R] [-z URL|all] [-Z URL|all] [-O URL=RECNO] [-x URL] [-f format] [-c] DIR\n";

// The format of the given name; false when there is none.
bool format_named(const char *name, format_t *format) {
  static const char *const names[] = {"raw", "fxdr", "compress_lz", "xdr_compress_lz", "xdr_compress_gzip",
                                      "compress_gzip"};
  for (int i = 0; i < 6; ++i) {
    if (std::strcmp(name, names[i]) == 0) {
      *format = static_cast<format_t>(i + 1);
      return true;
    }
  }
  return false;
}

outcome check_length(const std::string &value, const char *what) {
  if (value.size() >= 256) return outcome::failure(std::string(what) + " is too long: " + value);
  return outcome::success();
}

bool wants(const std::set<std::string> &urls, const std::string &url) {
  return urls.count(url) > 0 || urls.count("all") > 0;
}

outcome write_page(raw_site_writer *out, const options &o, const std::string &url, const fs::path &file) {
  if (outcome ok = check_length(url, "URL"); !ok.ok()) return ok;
  const unique_fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return outcome::system_failure("can't read " + file.string());
  struct stat st;
  if (fstat(in.get(), &st) != 0) return outcome::system_failure("can't stat " + file.string());
  if (static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) return outcome::failure(file.string() + " is too big");
  raw_page page;
  page.url = url;
  page.type = "text/html";
  page.date = static_cast<date_time_t>(st.st_mtime);
  page.size = static_cast<u32>(st.st_size);
  page.format = FRAW;
  const bool gzip = wants(o.gzip_urls, url);
  if (!gzip && !wants(o.compress_urls, url)) {
    // A plain page is copied from its file in the kernel, behind its sub-header.
    if (!out->add_page_from(page, in.get(), 0)) return outcome::failure("write failed on " + o.out);
    return outcome::success();
  }
  std::string bytes;
  const std::vector<std::string> filter =
      gzip ? std::vector<std::string>{"/usr/bin/gzip", "-c", "-n"} : std::vector<std::string>{"/usr/bin/compress", "-c"};
  if (outcome c = filter_through(filter, file.string(), &bytes); !c.ok()) return c;
  page.format = gzip ? FCOMPRESS_GZIP : FCOMPRESS_LZ;
  if (!out->add_page(page, bytes)) return outcome::failure("write failed on " + o.out);
  return outcome::success();
}

// Writes the raw site file of the options.
outcome make_raw_file(const options &o) {
  std::vector<std::pair<std::string, fs::path>> pages;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(o.dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // The iterator's paths begin with the directory as given, so the URL follows from the
    // path's words alone, without resolving links on the disk for every page.
    pages.emplace_back("/" + it->path().lexically_relative(o.dir).generic_string(), it->path());
  }
  if (ec) return outcome::failure("can't list " + o.dir + ": " + ec.message());
  std::sort(pages.begin(), pages.end());
  if (o.root_page) pages.insert(pages.begin(), {"/", fs::path(o.dir) / "index.html"});

  if (outcome ok = check_length(o.server, "server name"); !ok.ok()) return ok;
  raw_site_info info;
  info.hostname = o.server;
  info.address = inet_addr(o.address.c_str());
  info.port = o.port;
  info.retrieve_time = o.retrieve_time;
  info.format = o.format;
  info.crlf = o.crlf;

  raw_site_writer out;
  if (outcome ok = out.open(o.out, info); !ok.ok()) return ok;
  for (const auto &[url, file] : pages) {
    if (outcome ok = write_page(&out, o, url, file); !ok.ok()) return ok;
  }
  for (const auto &[url, recno] : o.old_pages) {
    if (outcome ok = check_length(url, "URL"); !ok.ok()) return ok;
    if (!out.add_old(url, recno)) return outcome::failure("write failed on " + o.out);
  }
  for (const std::string &url : o.extern_urls) {
    if (outcome ok = check_length(url, "URL"); !ok.ok()) return ok;
    if (!out.add_extern(url)) return outcome::failure("write failed on " + o.out);
  }
  return out.commit();
}

}  // namespace

int main(int argc, char **argv) {
  tool_start(argc, argv, kUsage);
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
        if (eq == nullptr) return usage_error();
        o.old_pages.emplace_back(std::string(optarg, static_cast<size_t>(eq - optarg)), std::atoi(eq + 1));
        break;
      }
      case 'x': o.extern_urls.emplace_back(optarg); break;
      case 'f':
        if (!format_named(optarg, &o.format))
          return exit_with(outcome::failure(std::string("unknown format ") + optarg));
        break;
      case 'c': o.crlf = true; break;
      default: return usage_error();
    }
  }
  if (o.out.empty() || optind != argc - 1) return usage_error();
  o.dir = argv[optind];
  return exit_with(make_raw_file(o));
}
