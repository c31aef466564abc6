// Loading and removing sites; the order of the steps and why is given in site_loader.h.
#include "site_loader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "db_commit.h"
#include "durable_file.h"
#include "eintr.h"
#include "load_lock.h"
#include "site_keyword_index.h"
#include "start_db_dir.h"
#include "start_db_scan.h"
#include "start_db_session.h"
#include "stored_entry.h"
#include "stored_site.h"
#include "stridx_handle.h"
#include "unique_fd.h"
#include "update_file.h"
#include "wfiles_db.h"

namespace {

constexpr const char *kStringsFile = "Stridx.Strings";
constexpr int kAdd = 1;
constexpr int kRemove = 2;

std::string dotted(ip_addr_t ip) {
  char buf[INET_ADDRSTRLEN] = "";
  struct in_addr in = ipaddr_to_inet(ip);
  if (inet_ntop(AF_INET, &in, buf, sizeof buf) == nullptr) return "?";
  return buf;
}

load_outcome failed(const std::string &why) {
  load_outcome out;
  out.status = 1;
  out.errors.push_back(why);
  return out;
}
load_outcome failed(const outcome &o) { return failed(o.message()); }

// The string index of the new generation opened for appending (its strings file is the
// generation's own copy); created when the database has none.
class stridx_appender {
 public:
  outcome open(const std::string &dir) {
    int ans = 0;
    if (zindStridxExists(dir.c_str(), &ans) == 0)
      return outcome::failure("can't tell whether the string index in " + dir + " exists");
    if (ans == -1)
      return outcome::failure("the string index in " + dir +
                              " is incomplete (some of its files are missing); run siteload --check");
    h_.reset(zindNewStrIdx());
    if (!h_) return outcome::failure("can't create a string index handle");
    if (ans == 0) {
      if (zindCreateStrIdx(h_.get(), dir.c_str(), STRIDX_CHARS) == 0)
        return outcome::failure("can't create the string index in " + dir);
      return outcome::success();
    }
    if (zindOpenStrIdx(h_.get(), dir.c_str(), STRIDX_APPEND) == 0)
      return outcome::failure("can't open the string index in " + dir + " for appending");
    return outcome::success();
  }

  // The start of `key`, appended when new.
  outcome append(std::string_view key, std::int32_t *start) {
    key_.assign(key);
    unsigned long s = 0;
    if (zindAppendKey(h_.get(), key_.c_str(), &s) == 0)
      return outcome::failure("can't append \"" + key_ + "\" to the string index");
    if (s > static_cast<unsigned long>(INT32_MAX))
      return outcome::failure("the strings file has grown beyond 2 GB; a stored site can't name \"" + key_ + "\"");
    *start = static_cast<std::int32_t>(s);
    return outcome::success();
  }

  // Writes the appended keys out and flushes them to the disk.
  outcome sync() {
    if (h_->strsFP == nullptr) return outcome::success();
    if (std::fflush(h_->strsFP) != 0 || ::fsync(fileno(h_->strsFP)) != 0)
      return outcome::system_failure("can't write the strings file of the string index");
    return outcome::success();
  }

 private:
  unique_stridx h_;
  std::string key_;
};

outcome build_stridx(const std::string &dir) {
  const unique_stridx h(zindNewStrIdx());
  if (!h) return outcome::failure("can't create a string index handle");
  if (zindOpenStrIdx(h.get(), dir.c_str(), STRIDX_BUILD) == 0 || zindBuildStrIdx(h.get()) == 0)
    return outcome::failure("can't build the string index in " + dir);
  return outcome::success();
}

// The distinct keyword starts of a stored site file, sorted, added to *out. False when the file
// is missing (*missing set), cannot be read or is malformed.
outcome stored_keywords(const std::string &path, std::vector<std::int32_t> *out, bool *missing) {
  stored_site site;
  *missing = false;
  if (outcome o = site.open(path, missing); !o.ok()) return o;
  if (outcome o = site.validate(-1); !o.ok()) return o;
  site.drop_pages();
  constexpr std::size_t kChunk = 1 << 16;
  for (std::size_t n = 0; n < site.record_count(); ++n) {
    const full_site_entry_t r = site.record(n);
    if (stored_kind_is_keyword(r.flags)) out->push_back(r.strt_1);
    if (n % kChunk == kChunk - 1) site.drop_records(n + 1 - kChunk, kChunk);
  }
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return outcome::success();
}

// What the start database may list for a site before its load: the keywords of its stored
// site and of an incoming stored site left by a load that did not finish.
struct previous_state {
  std::vector<std::int32_t> keywords;  // sorted, distinct
  bool stored = false;                 // a readable stored site file exists
  bool incoming = false;               // an unfinished load left its incoming file
  bool unreadable = false;             // one of them exists but can't be read
  std::string why;                     // the reason, when unreadable
};

previous_state previous_keywords(const std::string &spath) {
  previous_state st;
  bool missing = false;
  const outcome stored = stored_keywords(spath, &st.keywords, &missing);
  st.stored = stored.ok();
  if (!st.stored && !missing) {
    st.unreadable = true;
    st.why = spath + ": " + stored.message();
  }
  std::vector<std::int32_t> more;
  const std::string incoming = spath + SITELOAD_INCOMING_SUFFIX;
  if (const outcome o = stored_keywords(incoming, &more, &missing); o.ok()) {
    st.incoming = true;
    std::vector<std::int32_t> both;
    std::set_union(st.keywords.begin(), st.keywords.end(), more.begin(), more.end(), std::back_inserter(both));
    st.keywords.swap(both);
  } else if (!missing) {
    st.incoming = true;
    st.unreadable = true;
    st.why = incoming + ": " + o.message();
  }
  return st;
}

// Every keyword whose list names `index`, from a scan of the whole start database.
outcome keywords_listing(const std::string &db, int index, std::vector<std::int32_t> *out) {
  out->clear();
  return scan_start_db(db, [&](const start_db_record &r) {
    if (!r.bad_key && std::find(r.sites.begin(), r.sites.end(), index) != r.sites.end()) out->push_back(r.start);
  });
}

outcome update_lists(start_db_session &s, const std::vector<std::int32_t> &starts, int index, int what) {
  for (std::int32_t start : starts) {
    if (update_start_dbs(s.db(), start, index, what) != A_OK)
      return outcome::failure("can't update the list of keyword " + std::to_string(start) + " in " + s.path());
  }
  return outcome::success();
}

// A change of the database: the loader lock, the next generation begun (what earlier runs
// left is swept first) and the process's web-index and start database directories pointed at
// it. Nothing the change writes is seen before commit(); dropped uncommitted, it is removed.
class db_change {
 public:
  outcome begin() {
    const std::string link = std::string(get_master_db_dir()) + "/vidodeza_db";
    if (outcome o = lock_.acquire(link); !o.ok()) return o;
    if (outcome o = commit_.begin(link); !o.ok()) return o;
    if (set_wfiles_db_dir(commit_.dir().c_str()) == nullptr)
      return outcome::failure("can't use the web-index directory " + commit_.dir());
    if (set_start_db_dir((commit_.dir() + "/start_db").c_str(), nullptr) == nullptr)
      return outcome::failure("can't use the start database directory " + commit_.dir() + "/start_db");
    return outcome::success();
  }
  const std::string &dir() const { return commit_.dir(); }
  // Before a file of the database is changed in place.
  outcome make_private(const std::string &name) { return commit_.make_private(name); }
  outcome commit() { return commit_.commit(); }

 private:
  load_lock lock_;
  db_commit commit_;
};

// The removal proper, in a change begun.
load_outcome remove_in(db_change &change, ip_addr_t ipaddr, int port) {
  const std::string name = dotted(ipaddr);
  const char *path_c = wfiles_db_filename(name.c_str(), port);
  if (path_c == nullptr) return failed("the stored site name of " + name + " is too long");
  const std::string path = path_c;
  const std::string site = name + ":" + std::to_string(port);

  previous_state prev = previous_keywords(path);
  std::vector<std::int32_t> &keywords = prev.keywords;
  const bool have_keywords = !prev.unreadable;
  const bool missing = !prev.stored && !prev.incoming && !prev.unreadable;

  start_db_session s;
  bool exists = false;
  if (outcome o = s.open(false, &exists); !o.ok()) return failed(o);
  const std::string db_path = s.path();
  s.close();
  ip_addr_t ip = ipaddr;
  int p = port;
  host_table_index_t index = -1;
  const bool in_table = host_table_find(&ip, const_cast<char *>(""), &p, &index) == A_OK;
  const bool excerpt_exists = ::access((path + WFILES_EXCERPT_SUFFIX).c_str(), F_OK) == 0;
  if (!in_table && missing && !excerpt_exists) {
    load_outcome out;
    out.notes.push_back("site " + site + " is not loaded; nothing to remove");
    return out;
  }

  load_outcome out;
  if (in_table) {
    // Without a readable stored site the lists that name the site are found by a full scan.
    if (!have_keywords) {
      if (outcome o = keywords_listing(db_path, index, &keywords); !o.ok()) return failed(o);
    }
    if (outcome o = change.make_private("start_db/start-db.db"); !o.ok()) return failed(o);
    if (outcome o = s.open(true); !o.ok()) return failed(o);
    if (outcome o = update_lists(s, keywords, index, kRemove); !o.ok()) return failed(o);
    if (host_table_del(index) != A_OK) return failed("can't free slot " + std::to_string(index) + " of the host table");
    if (outcome o = s.write_host_table(); !o.ok()) return failed(o);
    if (outcome o = s.close_written(); !o.ok()) return failed(o);
  }
  for (const char *suffix : {"", WFILES_EXCERPT_SUFFIX, SITELOAD_INCOMING_SUFFIX, SEARCH_INDEX_SUFFIX}) {
    if (::unlink((path + suffix).c_str()) != 0 && errno != ENOENT)
      return failed(outcome::system_failure("can't remove " + path + suffix));
  }
  if (outcome o = change.commit(); !o.ok()) return failed(o);
  out.notes.push_back("removed site " + site + (in_table ? " (host table slot " + std::to_string(index) + ")" : "") +
                      ": withdrawn from " + std::to_string(keywords.size()) + " keyword lists");
  return out;
}

}  // namespace

std::string default_excerpt_path(const std::string &update_path) {
  static const std::string kUpdate = ".update";
  if (update_path.size() > kUpdate.size() &&
      update_path.compare(update_path.size() - kUpdate.size(), kUpdate.size(), kUpdate) == 0)
    return update_path.substr(0, update_path.size() - kUpdate.size()) + WFILES_EXCERPT_SUFFIX;
  return update_path + WFILES_EXCERPT_SUFFIX;
}

outcome open_current_generation(load_lock *held) {
  const std::string link = std::string(get_master_db_dir()) + "/vidodeza_db";
  if (outcome o = held->acquire(link); !o.ok()) return o;
  sweep_generations(link);
  std::string dir;
  if (outcome o = current_generation(link, &dir); !o.ok()) return o;
  if (dir.empty()) return outcome::failure("no web-index database in " + link);
  if (set_wfiles_db_dir(dir.c_str()) == nullptr) return outcome::failure("can't use the web-index directory " + dir);
  if (set_start_db_dir((dir + "/start_db").c_str(), nullptr) == nullptr)
    return outcome::failure("can't use the start database directory " + dir + "/start_db");
  return outcome::success();
}

load_outcome remove_site(ip_addr_t ipaddr, int port) {
  db_change change;
  if (outcome o = change.begin(); !o.ok()) return failed(o);
  return remove_in(change, ipaddr, port);
}

load_outcome load_site(const load_options &opts) {
  update_file uf;
  if (outcome o = uf.open(opts.update_path); !o.ok()) return failed(o);
  const header_t &h = uf.header();
  const std::string &upath = opts.update_path;
  if ((h.header_flags & HDR_GENERATED_BY) == 0 || h.generated_by != PARSER)
    return failed(upath + " is not generated_by parser");
  if ((h.header_flags & HDR_PRIMARY_IPADDR) == 0 || h.primary_ipaddr == 0 || h.primary_ipaddr == 0xffffffffu)
    return failed(upath + " names no valid primary_ipaddr");
  int port = 0;
  if (get_port((h.header_flags & HDR_ACCESS_COMMAND) ? h.access_command : "", "vidodeza", &port) != A_OK || port <= 0)
    return failed(upath + " names no valid port in its access_command");
  const std::string site = dotted(h.primary_ipaddr) + ":" + std::to_string(port);

  if ((h.header_flags & HDR_ACTION_STATUS) && h.action_status == DELETE) {
    db_change change;
    if (outcome o = change.begin(); !o.ok()) return failed(o);
    load_outcome out = remove_in(change, h.primary_ipaddr, port);
    if (out.status == 0 && opts.remove_inputs) {
      ::unlink(upath.c_str());
      ::unlink((opts.excerpt_path.empty() ? default_excerpt_path(upath) : opts.excerpt_path).c_str());
    }
    return out;
  }
  if ((h.header_flags & HDR_UPDATE_STATUS) == 0) return failed(upath + " has no update_status");
  if (h.update_status == FAIL) {
    load_outcome out;
    out.notes.push_back(upath + ": update_status fail (the parse of " + site + " failed); nothing loaded");
    return out;
  }
  if (h.update_status != SUCCEED) return failed(upath + " has an unknown update_status");

  update_summary sum;
  if (outcome o = uf.check_tree(&sum); !o.ok())
    return failed(upath + " does not hold the records of a parsed site: " + o.message());

  const std::string epath = opts.excerpt_path.empty() ? default_excerpt_path(upath) : opts.excerpt_path;
  excerpt_input ex;
  if (outcome o = ex.open(epath); !o.ok()) return failed(o);
  if (ex.size() % sizeof(excerpt_t) != 0 || ex.size() / sizeof(excerpt_t) != static_cast<std::size_t>(sum.pages))
    return failed(epath + " holds " + std::to_string(ex.size()) + " bytes of excerpts, not one 640-byte record for each of the " +
                  std::to_string(sum.pages) + " page entries");
  if ((ex.header().header_flags & HDR_PRIMARY_IPADDR) && ex.header().primary_ipaddr != h.primary_ipaddr)
    return failed(epath + " belongs to another site than " + upath);

  db_change change;
  if (outcome o = change.begin(); !o.ok()) return failed(o);
  const std::string &dir = change.dir();
  const char *spath_c = wfiles_db_filename(dotted(h.primary_ipaddr).c_str(), port);
  if (spath_c == nullptr) return failed("the stored site name of " + site + " is too long");
  const std::string spath = spath_c;
  const std::string hostname = (h.header_flags & HDR_PRIMARY_HOSTNAME) && h.primary_hostname[0] != '\0'
                                   ? h.primary_hostname
                                   : dotted(h.primary_ipaddr);

  // What the start database may list for the site now.
  load_outcome out;
  const previous_state prev = previous_keywords(spath);
  if (prev.unreadable)
    out.notes.push_back("warning: " + prev.why + "; the lists naming the site are found by a full scan");

  // Names and keywords into the string index, records into the new stored site file.
  std::vector<std::int32_t> keywords;
  keywords.reserve(static_cast<std::size_t>(sum.keywords));
  durable_file site_out;
  durable_file excerpt_out;
  {
    stridx_appender strings;
    if (outcome o = change.make_private(kStringsFile); !o.ok()) return failed(o);
    if (outcome o = strings.open(dir); !o.ok()) return failed(o);
    if (outcome o = site_out.create(spath); !o.ok()) return failed(o);
    std::size_t pos = 0;
    std::size_t dropped = 0;
    update_record r;
    constexpr std::size_t kBatch = 4096;
    constexpr std::size_t kDropEvery = 8u << 20;
    std::vector<full_site_entry_t> batch;
    batch.reserve(kBatch);
    outcome walk;
    while (uf.next(&pos, &r, &walk)) {
      std::int32_t start = 0;
      if (!r.name.empty()) {
        if (outcome o = strings.append(r.name, &start); !o.ok()) return failed(o);
      }
      const std::uint16_t f = r.core.flags;
      if (stored_kind_is_keyword(f)) {
        batch.push_back(stored_keyword_record(f, start, r.core.size));
        keywords.push_back(start);
      } else if (stored_kind_is_listing(f)) {
        batch.push_back(stored_listing_record(f, start, r.core.parent_idx));
      } else {
        batch.push_back(stored_entry_record(r.core, start));
      }
      if (batch.size() == kBatch) {
        if (outcome o = site_out.write(batch.data(), batch.size() * sizeof batch[0]); !o.ok()) return failed(o);
        batch.clear();
      }
      if (pos - dropped > kDropEvery) {
        uf.drop_before(pos);
        dropped = pos;
      }
    }
    if (!walk.ok()) return failed(walk.with_context(upath));
    if (outcome o = site_out.write(batch.data(), batch.size() * sizeof batch[0]); !o.ok()) return failed(o);
    if (outcome o = strings.sync(); !o.ok()) return failed(o);
  }
  {
    outcome o = excerpt_out.create(spath + WFILES_EXCERPT_SUFFIX);
    if (o.ok()) o = excerpt_out.write(ex.records(), ex.size());
    if (o.ok()) o = excerpt_out.finish();
    if (!o.ok()) return failed(o);
  }
  ex.drop_all();
  std::sort(keywords.begin(), keywords.end());
  keywords.erase(std::unique(keywords.begin(), keywords.end()), keywords.end());

  if (outcome o = site_out.finish(); !o.ok()) return failed(o);

  if (outcome o = change.make_private("start_db/start-db.db"); !o.ok()) return failed(o);
  start_db_session s;
  if (outcome o = s.open(true); !o.ok()) return failed(o);
  host_table_index_t index = -1;
  ip_addr_t ip = h.primary_ipaddr;
  int p = port;
  host_table_index_t found = -1;
  if (host_table_find(&ip, const_cast<char *>(""), &p, &found) == A_OK) {
    index = found;
  } else {
    if (host_table_add(h.primary_ipaddr, hostname.c_str(), port, &index) != A_OK)
      return failed("can't give " + site + " a slot in the start host table");
    if (outcome o = s.write_host_table(); !o.ok()) return failed(o);
  }

  std::vector<std::int32_t> old_keywords = prev.keywords;
  if (prev.unreadable) {
    // Every list that names the site is a candidate for withdrawal.
    s.close();
    std::vector<std::int32_t> listed;
    if (outcome o = keywords_listing(s.path(), index, &listed); !o.ok()) return failed(o);
    old_keywords.insert(old_keywords.end(), listed.begin(), listed.end());
    std::sort(old_keywords.begin(), old_keywords.end());
    old_keywords.erase(std::unique(old_keywords.begin(), old_keywords.end()), old_keywords.end());
    if (outcome o = s.open(true); !o.ok()) return failed(o);
  }
  // The site is added under every keyword it holds, not only the new ones: a listed site is
  // left alone at the cost of one fetch, and a list that lost the site is mended.
  const std::vector<std::int32_t> &added = keywords;
  std::vector<std::int32_t> gone;
  std::set_difference(old_keywords.begin(), old_keywords.end(), keywords.begin(), keywords.end(),
                      std::back_inserter(gone));
  if (outcome o = update_lists(s, added, index, kAdd); !o.ok()) return failed(o);
  if (outcome o = update_lists(s, gone, index, kRemove); !o.ok()) return failed(o);
  if (outcome o = s.close_written(); !o.ok()) return failed(o);

  if (outcome o = excerpt_out.commit(); !o.ok()) return failed(o);
  if (outcome o = site_out.commit(); !o.ok()) return failed(o);
  if (::unlink((spath + SITELOAD_INCOMING_SUFFIX).c_str()) != 0 && errno != ENOENT)
    return failed(outcome::system_failure("can't remove " + spath + SITELOAD_INCOMING_SUFFIX));
  // The searchers' keyword index of the new version. Without it a search reads the whole
  // stored site file, so a failure here leaves the site loaded.
  if (outcome o = write_site_keyword_index(spath, -1); !o.ok()) {
    out.notes.push_back("warning: can't write the keyword index of " + site + ": " + o.message() +
                        "; searches read its stored site file instead");
  }
  if (opts.build_index) {
    // The build writes the split in place.
    if (outcome o = change.make_private("Stridx.Split"); !o.ok()) return failed(o);
    if (outcome o = build_stridx(dir); !o.ok()) return failed(o);
  }
  if (outcome o = change.commit(); !o.ok()) return failed(o);
  out.notes.push_back("loaded " + site + " (host table slot " + std::to_string(index) + "): " +
                      std::to_string(sum.records) + " records, " + std::to_string(sum.pages) + " pages, " +
                      std::to_string(added.size()) + " distinct keywords listed, withdrawn from " +
                      std::to_string(gone.size()) + " keyword lists");
  if (opts.build_index) out.notes.push_back("built the string index");
  if (opts.remove_inputs) {
    if (::unlink(upath.c_str()) != 0 || ::unlink(epath.c_str()) != 0) {
      out.status = 1;
      out.errors.push_back("loaded, but can't remove the input files: " + std::string(std::strerror(errno)));
    }
  }
  return out;
}
