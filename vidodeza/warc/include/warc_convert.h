// Turning web archives into raw site files, one per site (host and port).
//
// Every "response" record that holds an HTTP response (HTTP/1.x, 2 or 3) with status 200
// and an HTML content type becomes a page fetched anew; a record without a Content-Type is
// taken for one when its block begins with an HTTP status line. Its body is decoded
// (chunked transfer coding, gzip, deflate or br content coding) into a scratch file; a body
// marked chunked that does not begin with a chunk-size line is taken as it stands. The
// record's target URL is the page's key with its escapes written one way
// (split_target_url), so that a page keeps one key whatever wrote the archives. A "revisit" record of the profile
// server-not-modified, or a response with status 304, says that a page did not change: it
// becomes an unchanged page when the site's stored site file in the web-index database
// holds the page (its record number is looked up there), and is left out otherwise. For a
// URL that occurs more than once the later record wins, except that a page found unchanged
// never replaces one read anew from the same archives. Every other record is counted.
//
// After all archives are read, each site is written into OUTDIR/HOST_PORT.raw: the site
// header (the host, the address from WARC-IP-Address, else from the hosts file, the port
// as access command, the earliest WARC-Date as retrieve time, format raw), then the pages
// in URL order.
//
// Memory holds one entry per page (its URL and where its bytes lie in the scratch file),
// and buffers of fixed size; the page bytes themselves stay on the disk.
#ifndef VIDODEZA_WARC_CONVERT_H
#define VIDODEZA_WARC_CONVERT_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outcome.h"
#include "page_spool.h"
#include "target_url.h"
#include "zindle.h"

// Receives, as they happen, the problems that do not stop the conversion: damaged records
// skipped, lines of the hosts file, sites left out, site files that could not be written.
// One line each, without a newline.
using warc_report = std::function<void(const std::string &message)>;

struct warc_convert_options {
  std::string outdir;       // where the raw site files go
  std::string hosts_file;   // "address name..." lines for sites without an address, or ""
  std::string master_dir;   // master database directory whose web-index is looked up, or ""
  warc_report report;       // where the problems go (nowhere when empty)
};

// The counts of the summary.
struct warc_convert_counts {
  std::uint64_t records = 0;          // records read, damaged ones included
  std::uint64_t pages = 0;            // pages fetched anew, written
  std::uint64_t unchanged = 0;        // unchanged pages written
  std::uint64_t sites = 0;            // raw site files written
  std::uint64_t sites_failed = 0;     // raw site files that could not be written (not in the summary)
  std::uint64_t taken_as_is = 0;      // pages said to be chunked whose body was not, taken as they stand
  std::map<std::string, std::uint64_t> skipped;  // what was left out, by kind
};

// Makes the output directory dir when it is missing, with the directories above it that are
// missing too (each with mode 0777 less the umask); *made says whether dir was made. Fails
// when dir or a directory above it can't be made, or dir is there but is no directory.
outcome make_output_directory(const std::string &dir, bool *made);

// The summary: one "what count" line each for the records read, the pages, unchanged pages and
// sites written, the bodies marked chunked but taken as they stand (when there are any) and
// every kind of skip.
std::string summary_text(const warc_convert_counts &counts);

// Looks up the record number of an unchanged page in the stored site of address:port.
class stored_page_finder {
 public:
  virtual ~stored_page_finder() = default;
  // False when the site is not stored or does not hold the page.
  virtual bool find(ip_addr_t address, int port, const std::string &url, aindex_t *recno) = 0;
  // Why the site of the last lookup could not be read; empty when it could or is not stored.
  virtual std::string problem() const { return {}; }
};

class warc_converter {
 public:
  explicit warc_converter(warc_convert_options options);
  ~warc_converter();
  warc_converter(const warc_converter &) = delete;
  warc_converter &operator=(const warc_converter &) = delete;

  // Opens the scratch file in the output directory, reads the hosts file and opens the
  // web-index of master_dir. Fails when any of them fails.
  outcome start();
  // Reads one archive. Fails when it could not be read to its end (unreadable, or
  // truncated: the pages read before the end are kept).
  outcome add_archive(const std::string &path);
  // Writes one raw site file per site. A site file that can't be written is reported and
  // counted (sites_failed), and the other sites go on; fails when the pages read could not
  // be kept for writing at all.
  outcome write_sites();
  const warc_convert_counts &counts() const { return counts_; }

  // Replaces the finder of stored pages (the web-index of master_dir by default).
  void set_finder(std::unique_ptr<stored_page_finder> finder);

 private:
  struct page_entry {
    bool unchanged = false;
    std::uint64_t offset = 0;  // in the scratch file
    u32 size = 0;
    date_time_t date = 0;
    std::string type;
  };
  struct site {
    std::string scheme;
    std::optional<ip_addr_t> address;
    std::optional<date_time_t> earliest;
    std::map<std::string, page_entry> pages;
  };
  using site_key = std::pair<std::string, int>;

  struct archive;
  void handle_record(archive &a);
  void handle_response(archive &a, const target_url &url);
  void add_entry(const target_url &url, page_entry entry, std::optional<date_time_t> warc_date);
  void skip(const std::string &kind) { ++counts_.skipped[kind]; }
  std::optional<ip_addr_t> address_of(const site_key &key, const site &s) const;
  void report(const std::string &message) const;
  void site_failed(const outcome &o);

  warc_convert_options options_;
  page_spool spool_;
  std::map<site_key, site> sites_;
  std::map<std::string, ip_addr_t> hosts_;
  std::unique_ptr<stored_page_finder> finder_;
  warc_convert_counts counts_;
};

#endif
