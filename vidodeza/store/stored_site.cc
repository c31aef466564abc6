// Reading and checking the stored files of one site; the layout is drawn in stored_site.h
// and stored_entry.h. Records are copied out of the mapping with memcpy, never cast in place.
#include "stored_site.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "stored_entry.h"
#include "wfiles_db.h"

namespace {

constexpr std::size_t kRecordSize = sizeof(full_site_entry_t);
constexpr std::size_t kExcerptSize = sizeof(excerpt_t);

std::string at_record(std::size_t n, const std::string &what) {
  return "record " + std::to_string(n) + ": " + what;
}

// An offset is accepted from 1, or from 0 when empty_allowed lets an empty name through, up to
// strings_size minus 1. A negative strings_size skips the upper bound; with strings_size 100, an
// entry at 0 fails, 99 passes and 100 fails.
bool start_ok(std::int32_t start, long strings_size, bool empty_allowed) {
  if (start < (empty_allowed ? 0 : 1)) return false;
  return strings_size < 0 || start < strings_size;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Names from the string index.

site_url site_url_from_names(const std::vector<std::string> &names, bool dir_page) {
  // names[0] is the server and names[1] the port, so the vector needs at least two names; url_of
  // passes only chains of two or more.
  site_url url;
  url.server = names[0];
  char *end = nullptr;
  const long port = std::strtol(names[1].c_str(), &end, 10);
  // The port is kept only when the whole string is a decimal number from 1 to 65535: "8080" gives
  // 8080, while "80x" or "0" give 0.
  url.port = (end != names[1].c_str() && *end == '\0' && port > 0 && port <= 65535) ? static_cast<int>(port) : 0;
  url.path.push_back('/');
  for (std::size_t i = 2; i < names.size(); ++i) {
    if (i > 2) url.path.push_back('/');
    url.path.append(names[i]);
  }
  // Example: {"host", "80", "a", "b"} gives "/a/b", or "/a/b/" for a directory page, and {"host",
  // "80"} alone gives "/".
  if (names.size() > 2 && dir_page) url.path += '/';
  return url;
}

outcome stridx_names::open(const std::string &dir) {
  close();
  unique_stridx h(zindNewStrIdx());
  if (!h) return outcome::failure("can't create a string index handle");
  if (zindOpenStrIdx(h.get(), dir.c_str(), STRIDX_SEARCH) == 0)
    return outcome::failure("can't open the string index in " + dir);
  // h_ is set only after the index has opened, so a failure leaves the object closed.
  h_ = std::move(h);
  return outcome::success();
}

bool stridx_names::name(std::int32_t start, std::string *out) const {
  // Offset 0 always means the empty name and works without an open index.
  if (start == 0) {
    out->clear();
    return true;
  }
  if (!h_ || start < 0) return false;
  char *s = nullptr;
  if (zindGetString(h_.get(), start, &s) == 0 || s == nullptr) return false;
  // The string handed back is copied and then released with free.
  out->assign(s);
  std::free(s);
  return true;
}

// ---------------------------------------------------------------------------------------
// The stored site.

outcome stored_site::open(const std::string &site_path, bool *missing) {
  return open(site_path, site_path + WFILES_EXCERPT_SUFFIX, missing);
}

outcome stored_site::open(const std::string &site_path, const std::string &excerpt_path, bool *missing) {
  map_failure failure;
  outcome o = open_site(site_path, &failure);
  // missing is set from the failure record whatever the outcome.
  if (missing != nullptr) *missing = failure.missing();
  if (!o.ok()) return o;
  o = open_excerpts(excerpt_path);
  // When the excerpts fail to open, the site mapping is dropped too, so the object is never left
  // half open.
  if (!o.ok()) site_.reset();
  return o;
}

outcome stored_site::open_site(const std::string &site_path, map_failure *failure) {
  // close also empties the parent cache, so parents built for an earlier file are not reused.
  close();
  return site_.open(site_path, failure);
}

outcome stored_site::open_excerpts(const std::string &excerpt_path, map_failure *failure) {
  return excerpts_.open(excerpt_path, failure);
}

void stored_site::close() {
  site_.reset();
  excerpts_.reset();
  parents_.clear();
}

excerpt_t stored_site::excerpt(std::size_t n) const {
  excerpt_t e;
  // This form does no bounds check; try_excerpt checks n first.
  std::memcpy(&e, excerpts_.data() + n * kExcerptSize, sizeof e);
  return e;
}

bool stored_site::try_record(std::size_t n, full_site_entry_t *out) const {
  if (n >= record_count()) return false;
  *out = record(n);
  return true;
}

bool stored_site::try_excerpt(std::size_t n, excerpt_t *out) const {
  if (n >= excerpt_count()) return false;
  *out = excerpt(n);
  return true;
}

stored_site::tree_check::tree_check(const stored_site &site, long strings_size)
    : site_(site), strings_size_(strings_size) {
  // A size that does not divide into whole records is recorded in fault_, and add then refuses
  // every record.
  if (site.site_.size() % kRecordSize != 0)
    fault_ = outcome::failure("size " + std::to_string(site.site_.size()) + " is not a multiple of 24");
}

bool stored_site::tree_check::fail(std::string what) {
  fault_ = outcome::failure(std::move(what));
  return false;
}

// Checks one record against those before it: a listing start must name an earlier entry as its
// parent, and page entries number their excerpts in order through perms. Keywords may follow only
// a page entry or another keyword after one.
bool stored_site::tree_check::add(std::size_t n, const full_site_entry_t &r) {
  if (!fault_.ok()) return false;
  if (stored_kind_is_listing(r.flags)) {
    if (n == 0) return fail(at_record(n, "a listing start before the top listing"));
    const std::int32_t parent = r.core.prnt_entry.strt_2;
    // Requiring the parent to come before the listing is what lets url_of climb parents and always
    // end.
    if (parent < 0 || static_cast<std::size_t>(parent) >= n || !stored_kind_is_entry(site_.record(parent).flags))
      return fail(at_record(n, "listing start names " + std::to_string(parent) + ", not an entry before it"));
    if (!start_ok(r.strt_1, strings_size_, true))
      return fail(at_record(n, "name offset " + std::to_string(r.strt_1) + " lies outside the strings file"));
    keyword_may_follow_ = false;
  } else if (stored_kind_is_entry(r.flags)) {
    if (!start_ok(r.strt_1, strings_size_, false))
      return fail(at_record(n, "name offset " + std::to_string(r.strt_1) + " lies outside the strings file"));
    // The keyword branch leaves this flag alone, so a page may be followed by any number of
    // keywords.
    keyword_may_follow_ = (r.flags & SITE_ENTRY_PAGE) != 0;
    if (keyword_may_follow_) {
      // perms holds 16 bits, so pages_ is compared after truncation: the 65537th page expects 0.
      if (r.core.entry.perms != static_cast<std::uint16_t>(pages_))
        return fail(at_record(n, "page has excerpt number " + std::to_string(r.core.entry.perms) + ", not " +
                                     std::to_string(static_cast<std::uint16_t>(pages_))));
      ++pages_;
    }
  } else if (stored_kind_is_keyword(r.flags)) {
    if (!keyword_may_follow_) return fail(at_record(n, "keyword record without a page entry before it"));
    if (!start_ok(r.strt_1, strings_size_, false))
      return fail(at_record(n, "keyword offset " + std::to_string(r.strt_1) + " lies outside the strings file"));
  } else {
    return fail(at_record(n, "unknown record kind " + std::to_string(r.flags)));
  }
  return true;
}

outcome stored_site::tree_check::finish() {
  if (!fault_.ok()) return fault_;
  if (site_.excerpts_.size() % kExcerptSize != 0)
    return outcome::failure("excerpt file size " + std::to_string(site_.excerpts_.size()) +
                            " is not a multiple of 640");
  // There must be exactly one excerpt for each page entry.
  if (site_.excerpt_count() != pages_)
    return outcome::failure("excerpt file holds " + std::to_string(site_.excerpt_count()) + " records for " +
                            std::to_string(pages_) + " page entries");
  return outcome::success();
}

outcome stored_site::validate(long strings_size) const {
  tree_check check(*this, strings_size);
  const std::size_t count = record_count();
  // The walk stops at the first fault; finish then returns that fault.
  for (std::size_t n = 0; n < count; ++n)
    if (!check.add(n, record(n))) break;
  return check.finish();
}

std::vector<stored_page> stored_site::pages() const {
  std::vector<stored_page> out;
  const std::size_t count = record_count();
  for (std::size_t n = 0; n < count; ++n) {
    const full_site_entry_t r = record(n);
    if (!stored_kind_is_entry(r.flags) || (r.flags & SITE_ENTRY_PAGE) == 0) continue;
    stored_page p;
    p.recno = n;
    p.entry = r;
    // A page's keywords are the records right after it, and n skips past them so they are not
    // scanned again.
    p.first_keyword = n + 1;
    std::size_t k = n + 1;
    while (k < count && stored_kind_is_keyword(record(k).flags)) ++k;
    p.keyword_count = k - (n + 1);
    out.push_back(p);
    n = k - 1;
  }
  return out;
}

void stored_site::build_parents() const {
  // The cache is built once; an empty file leaves it empty, so parent_of then returns -1 for every
  // record.
  if (!parents_.empty() || record_count() == 0) return;
  parents_.assign(record_count(), -1);
  listing_kinds_.assign(record_count(), 0);
  std::int32_t listing = -1;
  std::uint16_t kind = 0;
  for (std::size_t n = 0; n < parents_.size(); ++n) {
    const full_site_entry_t r = record(n);
    if (stored_kind_is_listing(r.flags)) {
      listing = r.core.prnt_entry.strt_2;
      kind = r.flags;
    } else if (stored_kind_is_entry(r.flags)) {
      // Only entries get a parent and a listing kind; entries before the first listing start keep
      // -1 and kind 0, which marks the top listing.
      parents_[n] = listing;
      listing_kinds_[n] = kind;
    }
  }
}

std::int32_t stored_site::parent_of(std::size_t recno) const {
  build_parents();
  return recno < parents_.size() ? parents_[recno] : -1;
}

// Finds the same parent as parent_of by scanning back to the nearest listing start, without
// building the cache.
std::int32_t stored_site::parent_by_reading_back(std::size_t recno) const {
  for (std::size_t n = std::min(recno, record_count()); n-- > 0;) {
    const full_site_entry_t r = record(n);
    if (stored_kind_is_listing(r.flags)) return r.core.prnt_entry.strt_2;
  }
  return -1;
}

outcome stored_site::url_of(std::size_t recno, const stridx_names &names, site_url *out) const {
  if (recno >= record_count() || !stored_kind_is_entry(record(recno).flags)) {
    return outcome::failure(at_record(recno, "not an entry"));
  }
  // The chain of entries from the server down to recno. Parents lie before their children,
  // so the walk ends; the bound guards a file that was not validated.
  std::vector<std::size_t> chain;
  // The climb stops when it reaches parent -1. Calling parent_of also fills listing_kinds_, which
  // the shape check below reads.
  for (std::int64_t at = static_cast<std::int64_t>(recno); at >= 0; at = parent_of(static_cast<std::size_t>(at))) {
    if (chain.size() > record_count() || static_cast<std::size_t>(at) >= record_count()) {
      return outcome::failure(at_record(recno, "its parents do not lead to the top listing"));
    }
    chain.push_back(static_cast<std::size_t>(at));
  }
  // From the top: a server in the top listing, a port in a server's listing, then directories
  // and pages in port and directory listings.
  bool shaped = chain.size() >= 2;
  for (std::size_t i = 0; shaped && i < chain.size(); ++i) {
    // Example: a page below a directory reads, from the top, a server of kind 0, a port of
    // SERVER_LIST, a directory of PORT_LIST and the page of DIR_LIST.
    const std::uint16_t kind = listing_kinds_[chain[chain.size() - 1 - i]];
    if (i == 0) shaped = kind == 0;
    else if (i == 1) shaped = kind == SITE_ENTRY_SERVER_LIST;
    else shaped = kind == SITE_ENTRY_PORT_LIST || kind == SITE_ENTRY_DIR_LIST;
  }
  if (!shaped) {
    return outcome::failure(at_record(recno, "not below a server and a port (below a directory without an entry?)"));
  }
  std::vector<std::string> parts;
  // Names are gathered from the top down, in the order site_url_from_names expects.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::string name;
    if (!names.name(record(*it).strt_1, &name)) {
      return outcome::failure(at_record(*it, "can't read its name from the string index"));
    }
    parts.push_back(std::move(name));
  }
  *out = site_url_from_names(parts, record(recno).flags == SITE_ENTRY_DIR_PAGE);
  return outcome::success();
}

long stored_site::find_page(const std::string &path, const stridx_names &names) const {
  std::string bare = path;
  // One trailing slash is stripped, except from "/" itself, so "/a/" matches a page at "/a/" or
  // "/a", while "/a" never matches "/a/". Every page's URL is rebuilt for each call.
  if (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  for (const stored_page &p : pages()) {
    site_url url;
    if (!url_of(p.recno, names, &url).ok()) continue;
    if (url.path == path || (bare != path && url.path == bare)) return static_cast<long>(p.recno);
  }
  return -1;
}
