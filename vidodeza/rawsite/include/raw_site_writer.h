// Writing one raw site file, the input of pagesift.
//
// A raw site file is a site header (generated_by retrieve, format raw) followed, for every
// URL, by a sub-header; a page fetched anew ("New") has its bytes right after its
// sub-header, an unchanged page ("Old") names its record in the site's stored site file, an
// "extern" entry names a URL that is not the site's. The file is written under a work name
// (the final name with ".part") and renamed only when everything was written, so a run
// that is killed never leaves a partial file under a final name.
//
// Values written into sub-headers are single blank-free tokens on lines that the reader
// takes in 256-byte pieces; raw_site_url_fits() says whether a URL can be written at all.
#ifndef VIDODEZA_RAW_SITE_WRITER_H
#define VIDODEZA_RAW_SITE_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "outcome.h"
#include "sub_header.h"
#include "unique_file.h"
#include "zindle.h"

// What the site header of a raw site file says about the site.
struct raw_site_info {
  std::string hostname;         // primary and preferred host name
  ip_addr_t address = 0;        // primary_ipaddr, network byte order
  int port = 80;                // written as the access command
  std::string access_method = "http";
  date_time_t retrieve_time = 0;
  format_t format = FRAW;       // the header's format (pagesift accepts raw only)
  bool crlf = false;            // end header and sub-header lines in "\r\n"
};

// One page fetched anew.
struct raw_page {
  std::string_view url;   // path and query on the site, starting with "/"
  std::string_view type;  // content type, one token
  date_time_t date = 0;   // document date
  u32 size = 0;           // decoded length of the document
  format_t format = FRAW; // encoding of the bytes that follow
};

// True when a URL of this server and port can be written so that the reader reads it back
// whole and pagesift can key it: the line "local_url URL" and the key "/SERVER/PORT/URL"
// both fit their 255-byte limits, and the URL holds no blank or control character.
bool raw_site_url_fits(std::string_view server, int port, std::string_view url);

class raw_site_writer {
 public:
  raw_site_writer() = default;
  ~raw_site_writer();  // an unfinished file is removed
  raw_site_writer(const raw_site_writer &) = delete;
  raw_site_writer &operator=(const raw_site_writer &) = delete;

  // Creates the work file beside path and writes the site header. Fails when the file
  // can't be made.
  outcome open(const std::string &path, const raw_site_info &info);

  // A "New" page followed by bytes (file_size their length; page.size is the length of the
  // document they encode, the same for format raw).
  [[nodiscard]] bool add_page(const raw_page &page, std::string_view bytes);
  // A "New" page in format raw whose page.size bytes are copied from src_fd at src_offset (the file
  // offset of src_fd is not used).
  [[nodiscard]] bool add_page_from(const raw_page &page, int src_fd, std::uint64_t src_offset);
  // An unchanged page copied by pagesift from record recno of the stored site file.
  [[nodiscard]] bool add_old(std::string_view url, aindex_t recno);
  // A URL of another site.
  [[nodiscard]] bool add_extern(std::string_view url);

  // Flushes the file and gives it its final name. Fails when anything written since open()
  // failed; the work file is then removed.
  outcome commit();

 private:
  bool write_entry(sub_header_t *sh);
  sub_header_t base(std::string_view url, const char *state) const;

  unique_file out_;
  std::string path_;
  std::string work_path_;
  raw_site_info info_;
};

#endif
