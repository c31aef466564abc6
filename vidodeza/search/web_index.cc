// Opening the web-index database for searching and reading its site lists.
#include "web_index.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "generation_pin.h"
#include "start_db_dir.h"
#include "string_utils.h"
#include "wfiles_db.h"
#include "zindle_dirs.h"

namespace {

// True only when stat succeeds and names a directory; stat follows symbolic links, so a link to a
// directory also counts.
bool is_directory(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

web_index::~web_index() { close(); }

// Undoes whatever open() set up and is harmless on an object that was never opened or is already
// closed. The start database is closed only when this object opened it (start_open_), because with
// a keyword index open() reads the host table without opening it.
void web_index::close() {
  stored_.clear();
  page_counts_.clear();
  strings_file_.reset();
  keywords_.close();
  keyword_problem_.clear();
  h_.reset();
  if (start_open_) {
    close_start_dbs(&start_db_, nullptr);
    start_open_ = false;
  }
}

outcome web_index::open(const std::string &master_dir) {
  // Closing first lets one object be reopened, dropping the cached stored sites, page counts and
  // any earlier keyword problem.
  close();
  const char *m = set_master_db_dir(master_dir.c_str());
  // master_ is read back from the library rather than copied from the argument, so messages and
  // the paths below use the directory the library settled on.
  master_ = get_master_db_dir();
  const outcome missing = outcome::failure("no web-index database in " + master_);
  if (m == nullptr) return missing;
  // Every file is read from the generation of the database that is current now (the loader
  // switches generations as a whole): a new open resolves it anew.
  release_generation_pins();
  wdir_ = pin_generation(master_ + "/vidodeza_db");
  int exists = 0;
  // Any failed check, including a string index that reports anything but exists == 1, answers the
  // same "no database" failure.
  if (!is_directory(wdir_) || set_wfiles_db_dir("") == nullptr || zindStridxExists(wdir_.c_str(), &exists) == 0 ||
      exists != 1 || set_start_db_dir("", const_cast<char *>("vidodeza")) == nullptr) {
    return missing;
  }
  // With a keyword index the start database's lists are not read: the host table alone
  // names the sites.
  bool absent = false;
  // A failed keyword open always falls back to the stored site files. An absent index leaves
  // keyword_problem_ empty, while an earlier format or any other failure records why.
  bool earlier = false;
  if (outcome o = keywords_.open(wdir_, &absent, &earlier); !o.ok()) {
    keywords_.close();
    if (earlier)
      keyword_problem_ = "the keyword index is of an earlier format: searching the stored site files until the "
                         "next load (or sitesearch --index) writes it anew";
    else if (!absent)
      keyword_problem_ = "can't use the keyword index: " + o.message() + "; searching the stored site files";
  }
  std::memset(&start_db_, 0, sizeof start_db_);
  int s_exist = 0;
  if (exist_start_dbs(&start_db_, nullptr, &s_exist, nullptr) != A_OK)
    return outcome::failure("can't examine the start database in " + master_);
  if (s_exist == 0) return missing;
  // In keyword mode start_open_ stays false and list_ is never allocated, so sites_of returns
  // nothing.
  if (keywords_.is_open()) {
    if (read_host_table() != A_OK) return outcome::failure("can't read the start host table in " + master_);
  } else {
    if (open_start_dbs(&start_db_, nullptr, 0) != A_OK) {
      close_start_dbs(&start_db_, nullptr);
      return outcome::failure("can't open the start database in " + master_);
    }
    start_open_ = true;
    // One buffer of kIndexListSize entries, overwritten by every sites_of call.
    list_.reset(new host_table_index_t[kIndexListSize]);
  }
  h_.reset(zindNewStrIdx());
  // Every failure from here on calls close(), which also closes the start database opened above.
  if (h_ == nullptr || zindOpenStrIdx(h_.get(), wdir_.c_str(), STRIDX_SEARCH) == 0) {
    close();
    return outcome::failure("can't open the string index in " + wdir_);
  }
  if (zindGetStringsFileSize(h_.get(), &strings_size_) == 0) {
    close();
    return outcome::failure("can't get the size of the strings file in " + wdir_);
  }
  if (outcome o = strings_file_.open(wdir_ + "/Stridx.Strings"); !o.ok()) {
    close();
    return outcome::failure("can't read the strings file: " + o.message());
  }
  return outcome::success();
}

bool web_index::name(std::int32_t start, std::string *out) const {
  // Bounded by the smaller of the mapped file and the size the string index reports. Offset 0 and
  // negatives are refused. For example, bytes "foo\nbar" at offset 10 give "foo", and a name at
  // the very end runs to size.
  const std::size_t size = std::min<std::size_t>(strings_file_.size(), static_cast<std::size_t>(strings_size_));
  if (start <= 0 || static_cast<std::size_t>(start) >= size) return false;
  const char *b = strings_file_.data() + start;
  const void *nl = std::memchr(b, '\n', size - static_cast<std::size_t>(start));
  out->assign(b, nl != nullptr ? static_cast<const char *>(nl) - b : static_cast<std::ptrdiff_t>(size - start));
  return true;
}

void web_index::sites_of(std::int32_t start, std::vector<int> *out) {
  out->clear();
  if (!start_open_ || start <= 0) return;
  int length = 0;
  get_index_start_dbs(&start_db_, start, list_.get(), &length);
  // Copies at most kIndexListSize entries even when length reports more.
  for (int i = 0; i < length && i < kIndexListSize; ++i) out->push_back(list_[static_cast<std::size_t>(i)]);
}

const host_table_t *web_index::site_entry(int site) const {
  const host_table_t *e = host_table_entry(site);
  // An entry with address 0 counts as no site.
  return (e == nullptr || e->ipaddr == 0) ? nullptr : e;
}

// Answers "" for an unknown site or when the address can't be formatted; stored_site_of treats ""
// as a site the host table lacks.
std::string web_index::stored_site_path(int site) const {
  const host_table_t *e = site_entry(site);
  if (e == nullptr) return "";
  char dotted[INET_ADDRSTRLEN] = "";
  const struct in_addr in = ipaddr_to_inet(e->ipaddr);
  if (inet_ntop(AF_INET, &in, dotted, sizeof dotted) == nullptr) return "";
  // Searches may run in several threads: not wfiles_db_filename's shared buffer.
  return wfiles_db_path(wdir_, dotted, e->port);
}

// Opened files stay in stored_ keyed by site, and a failure is not kept, so the next call tries
// again. why is written only on failure. The pointer lives until trim_stored_sites or close clears
// the map.
const stored_site *web_index::stored_site_of(int site, std::string *why) {
  if (auto it = stored_.find(site); it != stored_.end()) return it->second.get();
  const std::string path = stored_site_path(site);
  if (path.empty()) {
    *why = "the keyword index names site " + std::to_string(site) + ", which the start host table does not hold";
    return nullptr;
  }
  auto file = std::make_unique<stored_site>();
  bool missing = false;
  if (outcome o = file->open(path, &missing); !o.ok()) {
    *why = missing ? "stored site file " + path + " is missing" : "can't read stored site file " + path + ": " + o.message();
    return nullptr;
  }
  return stored_.emplace(site, std::move(file)).first->second.get();
}

void web_index::trim_stored_sites() {
  constexpr std::size_t kMaxKept = 1024;
  // Beyond 1024 files the whole cache is dropped rather than thinned, which invalidates every
  // pointer stored_site_of handed out.
  if (stored_.size() > kMaxKept) stored_.clear();
}

bool web_index::page_count(const std::vector<std::int32_t> &starts, std::uint64_t *count) const {
  // The key is the whole vector, so the same starts in another order miss.
  const auto it = page_counts_.find(starts);
  if (it == page_counts_.end()) return false;
  *count = it->second;
  return true;
}

void web_index::keep_page_count(const std::vector<std::int32_t> &starts, std::uint64_t count) {
  constexpr std::size_t kMaxKept = 4096;
  // At 4096 entries the map is emptied before the insert, so it never holds more than 4096; an
  // existing key is simply overwritten.
  if (page_counts_.size() >= kMaxKept) page_counts_.clear();
  page_counts_[starts] = count;
}
