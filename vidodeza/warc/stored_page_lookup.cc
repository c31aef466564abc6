/*
 * Finds the record number of a stored page by its URL path. The path of a site's file is built
 * from its IPv4 address and port under MASTER/vidodeza_db. The first lookup of a site lists all of
 * its pages into a map cached in sites_, and later lookups use that map. The string index is
 * opened on the first site that validates, and only once.
 */
#include "stored_page_lookup.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstring>

#include "stored_site.h"
#include "wfiles_db.h"

stored_page_lookup::stored_page_lookup() = default;
stored_page_lookup::~stored_page_lookup() = default;

bool stored_page_lookup::open(const std::string &master_dir, std::string *error) {
  dir_ = master_dir + "/vidodeza_db";
  struct stat st;
  if (stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "no web-index directory " + dir_;
    return false;
  }
  return true;
}

const stored_page_lookup::site_pages &stored_page_lookup::pages_of(ip_addr_t address, int port) {
  const auto key = std::make_pair(address, port);
  const auto found = sites_.find(key);
  if (found != sites_.end()) return found->second;
  // The entry exists before any reading, so a site that can't be read stays cached as empty and is
  // not opened again.
  site_pages &pages = sites_[key];
  problem_.clear();

  in_addr a;
  std::memcpy(&a, &address, sizeof a);
  char dotted[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &a, dotted, sizeof dotted) == nullptr) return pages;
  std::string path = dir_ + "/" + dotted;
  if (port > 0) path.append(":").append(std::to_string(port));
  stored_site site;
  bool missing = false;
  if (outcome o = site.open(path, &missing); !o.ok()) {
    // A site that is not stored leaves problem_ empty, which tells an absent site from a broken
    // one.
    if (!missing) problem_ = o.message();
    return pages;
  }
  if (outcome o = site.validate(-1); !o.ok()) {
    problem_ = path + ": " + o.message();
    return pages;
  }
  if (!names_tried_) {
    names_tried_ = true;
    auto names = std::make_unique<stridx_names>();
    if (names->open(dir_).ok()) names_ = std::move(names);
  }
  if (!names_) {
    problem_ = "the string index of " + dir_ + " can't be read";
    return pages;
  }
  for (const stored_page &p : site.pages()) {
    site_url url;
    // Pages whose URL can't be rebuilt are left out; for two pages with one path, emplace keeps
    // the first.
    if (site.url_of(p.recno, *names_, &url).ok()) pages.emplace(url.path, static_cast<aindex_t>(p.recno));
  }
  return pages;
}

bool stored_page_lookup::find(ip_addr_t address, int port, const std::string &url, aindex_t *recno) {
  const site_pages &pages = pages_of(address, port);
  auto it = pages.find(url);
  // A stored directory page may have lost its final "/".
  if (it == pages.end() && url.size() > 1 && url.back() == '/') it = pages.find(url.substr(0, url.size() - 1));
  if (it == pages.end()) return false;
  *recno = it->second;
  return true;
}
