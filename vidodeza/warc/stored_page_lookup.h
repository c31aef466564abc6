// Finding an unchanged page in the web-index database: the record number of its page entry
// in the stored site file of its site (ADDRESS:PORT), found by the page's URL path rebuilt
// from the stored tree with names read from the string index. Each site's pages are listed
// once, on its first lookup.
#ifndef VIDODEZA_WARC_STORED_PAGE_LOOKUP_H
#define VIDODEZA_WARC_STORED_PAGE_LOOKUP_H

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "warc_convert.h"

class stridx_names;

class stored_page_lookup : public stored_page_finder {
 public:
  stored_page_lookup();
  ~stored_page_lookup() override;
  stored_page_lookup(const stored_page_lookup &) = delete;
  stored_page_lookup &operator=(const stored_page_lookup &) = delete;

  // Uses the web-index directory of master_dir (MASTER/vidodeza_db). False with *error set
  // when the directory is not there.
  [[nodiscard]] bool open(const std::string &master_dir, std::string *error);

  bool find(ip_addr_t address, int port, const std::string &url, aindex_t *recno) override;

  std::string problem() const override { return problem_; }

 private:
  using site_pages = std::map<std::string, aindex_t>;  // URL path -> page entry record
  const site_pages &pages_of(ip_addr_t address, int port);

  std::string dir_;
  std::unique_ptr<stridx_names> names_;
  bool names_tried_ = false;
  std::map<std::pair<ip_addr_t, int>, site_pages> sites_;
  std::string problem_;
};

#endif
