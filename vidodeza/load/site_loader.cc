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
#include <future>
#include <memory>

#include "db_commit.h"
#include "durable_file.h"
#include "eintr.h"
#include "huge_page_memory.h"
#include "list_changes.h"
#include "load_lock.h"
#include "radix_sort.h"
#include "keyword_index_update.h"
#include "start_db_dir.h"
#include "start_db_scan.h"
#include "start_db_session.h"
#include "stored_entry.h"
#include "stored_name_hints.h"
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

  // The starts of `keys` in turn (as append for each), appended when new.
  outcome append_all(const std::vector<std::string_view> &keys, std::vector<std::int32_t> *starts) {
    starts_.resize(keys.size());
    const std::size_t done = zindAppendKeys(h_.get(), keys.data(), keys.size(), starts_.data());
    if (done < keys.size()) return outcome::failure("can't append \"" + std::string(keys[done]) + "\" to the string index");
    starts->resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (starts_[i] > static_cast<unsigned long>(INT32_MAX))
        return outcome::failure("the strings file has grown beyond 2 GB; a stored site can't name \"" +
                                std::string(keys[i]) + "\"");
      (*starts)[i] = static_cast<std::int32_t>(starts_[i]);
    }
    return outcome::success();
  }

  // Writes the appended keys out to the strings file.
  outcome flush() {
    if (!h_ || h_->strsFP == nullptr) return outcome::success();
    if (std::fflush(h_->strsFP) != 0) return outcome::system_failure("can't write the strings file of the string index");
    return outcome::success();
  }

  void close() { h_.reset(); }

 private:
  unique_stridx h_;
  std::vector<unsigned long> starts_;
};

outcome build_stridx(const std::string &dir) {
  const unique_stridx h(zindNewStrIdx());
  if (!h) return outcome::failure("can't create a string index handle");
  if (zindOpenStrIdx(h.get(), dir.c_str(), STRIDX_BUILD) == 0 || zindBuildStrIdx(h.get()) == 0)
    return outcome::failure("can't build the string index in " + dir);
  return outcome::success();
}

// The distinct keyword starts of a stored site file, sorted, added to *out (and its records to
// *hints, when not null). False when the file is missing (*missing set), cannot be read or is
// malformed.
outcome stored_keywords(const std::string &path, std::vector<std::int32_t> *out, bool *missing,
                        stored_name_hints *hints = nullptr) {
  stored_site site;
  *missing = false;
  if (outcome o = site.open(path, missing); !o.ok()) return o;
  // One pass: checked and read together.
  stored_site::tree_check check(site, -1);
  out->reserve(out->size() + site.record_count());
  if (hints != nullptr) hints->reserve(site.record_count());
  const bool checked = site.for_each_record([&](std::size_t n, const full_site_entry_t &r) {
    if (!check.add(n, r)) return false;
    if (stored_kind_is_keyword(r.flags)) out->push_back(r.strt_1);
    if (hints != nullptr) hints->add_stored(r);
    return true;
  });
  if (!checked) return check.fault();
  if (outcome o = check.finish(); !o.ok()) return o;
  stable_sort_by_int32(out, [](std::int32_t start) { return start; });
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return outcome::success();
}

// What the start database may list for a site before its load: the keywords of its stored
// site and of an incoming stored site left by a load that did not finish.
struct previous_state {
  std::string path;                    // the stored site file
  std::vector<std::int32_t> keywords;  // sorted, distinct
  stored_name_hints hints;             // from the stored site file, when asked for
  bool stored = false;                 // a readable stored site file exists
  bool incoming = false;               // an unfinished load left its incoming file
  bool unreadable = false;             // one of them exists but can't be read
  std::string why;                     // the reason, when unreadable
};

previous_state previous_keywords(const std::string &spath, bool with_hints = true) {
  previous_state st;
  st.path = spath;
  bool missing = false;
  const outcome stored = stored_keywords(spath, &st.keywords, &missing, with_hints ? &st.hints : nullptr);
  st.stored = stored.ok();
  if (!st.stored) st.hints.clear();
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

// The changes of the lists of `starts`: site `index` added or removed, gathered for the end.
outcome update_lists(list_changes &changes, const std::vector<std::int32_t> &starts, int index, int what) {
  for (std::int32_t start : starts) {
    if (outcome o = changes.add(start, index, what); !o.ok()) return o;
  }
  return outcome::success();
}

// The sort memory of a change is shared: a quarter is the start database's page cache while
// the gathered changes are applied (they reach the database in the order of its hash table, so
// the cache holds the pages being changed), the rest holds the changes.
std::size_t list_memory(std::size_t sort_memory) { return sort_memory - sort_memory / 4; }
std::size_t start_db_cache(std::size_t sort_memory) { return std::max<std::size_t>(sort_memory / 4, 1u << 20); }

// A change of the database: the loader lock, the next generation begun (what earlier runs
// left is swept first) and the process's web-index and start database directories pointed at
// it. Nothing the change writes is seen before commit(); dropped uncommitted, it is removed.
class db_change {
 public:
  // `rebuild_keywords`: the keyword index is written anew from every stored site.
  outcome begin(bool rebuild_keywords = false) {
    const std::string link = std::string(get_master_db_dir()) + "/vidodeza_db";
    if (outcome o = lock_.acquire(link); !o.ok()) return o;
    if (outcome o = commit_.begin(link); !o.ok()) return o;
    if (set_wfiles_db_dir(commit_.dir().c_str()) == nullptr)
      return outcome::failure("can't use the web-index directory " + commit_.dir());
    if (set_start_db_dir((commit_.dir() + "/start_db").c_str(), nullptr) == nullptr)
      return outcome::failure("can't use the start database directory " + commit_.dir() + "/start_db");
    return keywords_.begin(commit_.dir(), rebuild_keywords);
  }
  const std::string &dir() const { return commit_.dir(); }
  // Before a file of the database is changed in place.
  outcome make_private(const std::string &name) { return commit_.make_private(name); }
  // Once the sites are written (see db_commit::flush_ahead).
  void flush_ahead() { commit_.flush_ahead(); }
  keyword_index_update &keywords() { return keywords_; }
  // Begins writing the keyword index (of every stored site too when the database had none; sites
  // whose stored files can't be indexed are named in *notes). The writing goes on in a thread of
  // its own: it reads and writes the keyword index's own files only, so it may run beside the
  // changes of the start database, the strings file and the string index.
  outcome start_keywords(std::vector<std::string> *notes) {
    if (!keywords_.had_index()) {
      if (outcome o = index_every_site(notes); !o.ok()) return o;
    }
    keywords_written_ = std::async(std::launch::async, [this] { return keywords_.finish(); });
    return outcome::success();
  }
  // Waits for the keyword index (or writes it, when start_keywords was not called) and commits.
  outcome commit(std::vector<std::string> *notes) {
    if (!keywords_written_.valid()) {
      if (outcome o = start_keywords(notes); !o.ok()) return o;
    }
    if (outcome o = keywords_written_.get(); !o.ok()) return o;
    if (keywords_.merged())
      notes->push_back("merged the keyword index into one segment of " + std::to_string(keywords_.postings_written()) +
                       " postings");
    return commit_.commit();
  }

 private:
  // Every site of the start host table that this change did not set, into the keyword index.
  outcome index_every_site(std::vector<std::string> *notes) {
    start_db_session s;
    if (outcome o = s.open(false); !o.ok()) return o;
    s.close();
    std::size_t indexed = 0;
    for (int slot = 0; slot < host_table_count(); ++slot) {
      const host_table_t *e = host_table_entry(slot);
      if (e == nullptr || e->ipaddr == 0 || keywords_.touched(slot)) continue;
      const char *path = wfiles_db_filename(dotted(e->ipaddr).c_str(), e->port);
      if (path == nullptr) continue;
      if (::access(path, F_OK) != 0 && errno == ENOENT) {
        notes->push_back("warning: the stored site file " + std::string(path) + " is missing; not in the keyword index");
        continue;
      }
      bool unreadable = false;
      if (outcome o = keywords_.set_site(slot, path, -1, &unreadable); !o.ok()) {
        if (!unreadable) return o;
        notes->push_back("warning: not in the keyword index: " + o.message());
        continue;
      }
      ++indexed;
    }
    if (indexed > 0) notes->push_back("indexed the keywords of " + std::to_string(indexed) + " more stored sites");
    return outcome::success();
  }

  load_lock lock_;
  db_commit commit_;
  keyword_index_update keywords_;
  // Last, so that it goes first: a change dropped while the keyword index is written waits for
  // the writing to end before the generation is removed.
  std::future<outcome> keywords_written_;
};

// Berkeley DB takes each page of the start database's cache from malloc when it first reads
// or makes the page, and the first touch of that memory is a page fault: thousands of them for
// a large change, each costing microseconds on a virtual machine. The memory the cache will
// fill (at most `cache_bytes`: the database's pages now and what `changes` changes may add,
// 16 bytes each at most) is taken here at once and given back to malloc, which keeps it for
// the cache (siteload keeps freed memory in the heap; elsewhere this only costs a little time).
// Pieces below malloc's mapping threshold go to the heap, where the cache's pages come from.
void prefault_start_db_cache(const std::string &db_file, std::uint64_t changes, std::size_t cache_bytes) {
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  struct stat st;
  const std::uint64_t now = ::stat(db_file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  const std::uint64_t want = std::min<std::uint64_t>(cache_bytes, now + 16 * changes);
  std::vector<void *> pieces;
  for (std::uint64_t taken = 0; taken < want; taken += kPiece) {
    void *p = std::malloc(kPiece);
    if (p == nullptr) break;
    huge_page_prefault(p, kPiece);
    pieces.push_back(p);
  }
  for (void *p : pieces) std::free(p);
}

// The gathered changes applied to the start database of `change` (its own copy, made here),
// one fetch and one store per keyword, with a page cache of `cache_bytes`.
outcome apply_list_changes(db_change &change, list_changes &changes, std::size_t cache_bytes) {
  if (changes.empty()) return outcome::success();
  if (outcome o = change.make_private("start_db/start-db.db"); !o.ok()) return o;
  prefault_start_db_cache(change.dir() + "/start_db/start-db.db", changes.count(), cache_bytes);
  start_db_session s;
  if (outcome o = s.open(true, nullptr, cache_bytes); !o.ok()) return o;
  // Into a database without records (a first load) every keyword's record is new: none is
  // fetched.
  const bool all_new = start_db_is_empty(s.db());
  outcome applied = changes.apply([&](std::int32_t start, const std::vector<start_db_change> &c) {
    if (apply_start_dbs(s.db(), start, c.data(), static_cast<int>(c.size()), all_new) != A_OK)
      return outcome::failure("can't update the list of keyword " + std::to_string(start) + " in " + s.path());
    return outcome::success();
  });
  if (!applied.ok()) return applied;
  return s.close_written();
}

// The removal proper, in a change begun; the caller commits. *changed tells whether there was
// anything to remove.
load_outcome remove_in(db_change &change, list_changes &changes, std::size_t cache_bytes, ip_addr_t ipaddr, int port,
                       bool *changed) {
  *changed = false;
  const std::string name = dotted(ipaddr);
  const char *path_c = wfiles_db_filename(name.c_str(), port);
  if (path_c == nullptr) return failed("the stored site name of " + name + " is too long");
  const std::string path = path_c;
  const std::string site = name + ":" + std::to_string(port);

  previous_state prev = previous_keywords(path, false);  // a removal writes no names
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

  *changed = true;
  load_outcome out;
  if (in_table) {
    if (outcome o = change.make_private("start_db/start-db.db"); !o.ok()) return failed(o);
    // Without a readable stored site the lists that name the site are found by a full scan.
    if (!have_keywords) {
      // The scan reads the lists as the changes gathered so far leave them.
      if (outcome o = apply_list_changes(change, changes, cache_bytes); !o.ok()) return failed(o);
      if (outcome o = keywords_listing(db_path, index, &keywords); !o.ok()) return failed(o);
    }
    if (outcome o = s.open_for_host_table(); !o.ok()) return failed(o);
    if (outcome o = update_lists(changes, keywords, index, kRemove); !o.ok()) return failed(o);
    if (host_table_del(index) != A_OK) return failed("can't free slot " + std::to_string(index) + " of the host table");
    change.keywords().remove_site(index);
    if (outcome o = s.write_host_table(); !o.ok()) return failed(o);
    if (outcome o = s.close_for_host_table(); !o.ok()) return failed(o);
  }
  for (const char *suffix : {"", WFILES_EXCERPT_SUFFIX, SITELOAD_INCOMING_SUFFIX}) {
    if (::unlink((path + suffix).c_str()) != 0 && errno != ENOENT)
      return failed(outcome::system_failure("can't remove " + path + suffix));
  }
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
  bool changed = false;
  list_changes changes(change.dir() + "/siteload-sort", list_memory(kDefaultSortMemory));
  const std::size_t cache = start_db_cache(kDefaultSortMemory);
  load_outcome out = remove_in(change, changes, cache, ipaddr, port, &changed);
  if (out.status != 0 || !changed) return out;
  if (outcome o = apply_list_changes(change, changes, cache); !o.ok()) return failed(o);
  if (outcome o = change.commit(&out.notes); !o.ok()) return failed(o);
  return out;
}

load_outcome index_database() {
  db_change change;
  if (outcome o = change.begin(true); !o.ok()) return failed(o);
  load_outcome out;
  if (outcome o = change.commit(&out.notes); !o.ok()) return failed(o);
  for (const std::string &n : out.notes)
    if (n.rfind("warning: ", 0) == 0) out.status = 1;
  return out;
}


namespace {

// An update file checked before its load: what it asks for and, for a load, its records and
// excerpts, open.
struct checked_input {
  enum class action { load, remove, nothing };
  action what = action::load;
  std::string update_path;
  std::string excerpt_path;
  std::string site;  // ADDRESS:PORT
  ip_addr_t ip = 0;
  int port = 0;
  std::string hostname;
  std::string note;  // for nothing: why
  update_file uf;
  update_summary sum;
  excerpt_input ex;
};

// Checks the update file of *in and, for a load, its excerpt file; a failure is the reason the
// file is refused. Nothing is written.
outcome check_input(checked_input *in) {
  const std::string &upath = in->update_path;
  if (outcome o = in->uf.open(upath); !o.ok()) return o;
  const header_t &h = in->uf.header();
  if ((h.header_flags & HDR_GENERATED_BY) == 0 || h.generated_by != PARSER)
    return outcome::failure(upath + " is not generated_by parser");
  if ((h.header_flags & HDR_PRIMARY_IPADDR) == 0 || h.primary_ipaddr == 0 || h.primary_ipaddr == 0xffffffffu)
    return outcome::failure(upath + " names no valid primary_ipaddr");
  if (get_port((h.header_flags & HDR_ACCESS_COMMAND) ? h.access_command : "", "vidodeza", &in->port) != A_OK ||
      in->port <= 0)
    return outcome::failure(upath + " names no valid port in its access_command");
  in->ip = h.primary_ipaddr;
  in->site = dotted(in->ip) + ":" + std::to_string(in->port);
  if (in->excerpt_path.empty()) in->excerpt_path = default_excerpt_path(upath);

  if ((h.header_flags & HDR_ACTION_STATUS) && h.action_status == DELETE) {
    in->what = checked_input::action::remove;
    return outcome::success();
  }
  if ((h.header_flags & HDR_UPDATE_STATUS) == 0) return outcome::failure(upath + " has no update_status");
  if (h.update_status == FAIL) {
    in->what = checked_input::action::nothing;
    in->note = upath + ": update_status fail (the parse of " + in->site + " failed); nothing loaded";
    return outcome::success();
  }
  if (h.update_status != SUCCEED) return outcome::failure(upath + " has an unknown update_status");

  if (outcome o = in->uf.check_tree(&in->sum); !o.ok())
    return outcome::failure(upath + " does not hold the records of a parsed site: " + o.message());
  const std::string &epath = in->excerpt_path;
  if (outcome o = in->ex.open(epath); !o.ok()) return o;
  if (in->ex.size() % sizeof(excerpt_t) != 0 ||
      in->ex.size() / sizeof(excerpt_t) != static_cast<std::size_t>(in->sum.pages))
    return outcome::failure(epath + " holds " + std::to_string(in->ex.size()) +
                            " bytes of excerpts, not one 640-byte record for each of the " +
                            std::to_string(in->sum.pages) + " page entries");
  if ((in->ex.header().header_flags & HDR_PRIMARY_IPADDR) && in->ex.header().primary_ipaddr != h.primary_ipaddr)
    return outcome::failure(epath + " belongs to another site than " + upath);
  in->hostname = (h.header_flags & HDR_PRIMARY_HOSTNAME) && h.primary_hostname[0] != '\0' ? h.primary_hostname
                                                                                          : dotted(h.primary_ipaddr);
  in->what = checked_input::action::load;
  return outcome::success();
}

// An input checked ahead, in a thread of its own, while the one before it loads; and, for a
// load, what its site's stored files list now. Those are read ahead only when the step before
// changes the files of another site: within a batch, a site's files change only in its own
// steps.
struct prepared_input {
  checked_input in;
  outcome checked;
  bool have_previous = false;
  previous_state previous;
};

// `generation`: the directory of the change begun ("" before: nothing is read ahead); `busy`:
// the stored site file that the step before changes ("" for none).
std::unique_ptr<prepared_input> prepare_input(const load_input &input, const std::string &generation,
                                              const std::string &busy) {
  auto p = std::make_unique<prepared_input>();
  p->in.update_path = input.update_path;
  p->in.excerpt_path = input.excerpt_path;
  p->checked = check_input(&p->in);
  if (p->checked.ok() && p->in.what == checked_input::action::load && !generation.empty()) {
    const std::string spath = wfiles_db_path(generation, dotted(p->in.ip).c_str(), p->in.port);
    if (spath != busy) {
      p->previous = previous_keywords(spath);
      p->have_previous = true;
    }
  }
  return p;
}

// The load proper of a checked input, in a change begun, with the batch's string index session
// open; the caller commits. Notes go to *notes.
outcome load_in(db_change &change, stridx_appender &strings, const strings_file_view &old_strings,
                list_changes &changes, std::size_t cache_bytes, checked_input &in, previous_state *read_ahead,
                std::vector<std::string> *notes) {
  update_file &uf = in.uf;
  const std::string &upath = in.update_path;
  const std::string &site = in.site;
  const char *spath_c = wfiles_db_filename(dotted(in.ip).c_str(), in.port);
  if (spath_c == nullptr) return outcome::failure("the stored site name of " + site + " is too long");
  const std::string spath = spath_c;

  // What the start database may list for the site now (read ahead, or read here).
  previous_state prev =
      read_ahead != nullptr && read_ahead->path == spath ? std::move(*read_ahead) : previous_keywords(spath);
  if (prev.unreadable)
    notes->push_back("warning: " + prev.why + "; the lists naming the site are found by a full scan");

  // Names and keywords into the string index, records into the new stored site file and what
  // the keyword index takes of them into `built` (its slot is set once known).
  site_index_builder built(-1);
  durable_file site_out;
  durable_file excerpt_out;
  {
    if (outcome o = site_out.create(spath, flush_mode::with_generation); !o.ok()) return o;
    std::size_t pos = 0;
    std::size_t dropped = 0;
    update_record r;
    constexpr std::size_t kBatch = 4096;
    constexpr std::size_t kDropEvery = 8u << 20;
    // The records of a batch, their names (in the mapped update file) and their starts: the
    // string index looks up a batch of names at once, those not found where the stored site
    // had them (stored_name_hints.h).
    stored_name_hints *hints = prev.hints.empty() ? nullptr : &prev.hints;
    std::vector<core_site_entry_t> cores;
    std::vector<std::int32_t> known;  // each record's start, -1 for one to look up
    std::vector<std::string_view> names;
    std::vector<std::int32_t> starts;
    std::vector<full_site_entry_t> batch;
    cores.reserve(kBatch);
    names.reserve(kBatch);
    batch.reserve(kBatch);
    auto write_batch = [&]() -> outcome {
      if (outcome o = strings.append_all(names, &starts); !o.ok()) return o;
      std::size_t next_name = 0;
      for (std::size_t i = 0; i < cores.size(); ++i) {
        const core_site_entry_t &c = cores[i];
        const std::int32_t start = known[i] >= 0 ? known[i] : starts[next_name++];
        const std::uint16_t f = c.flags;
        if (stored_kind_is_keyword(f)) {
          batch.push_back(stored_keyword_record(f, start, c.size));
        } else if (stored_kind_is_listing(f)) {
          batch.push_back(stored_listing_record(f, start, c.parent_idx));
        } else {
          batch.push_back(stored_entry_record(c, start));
        }
        built.add(batch.back());
      }
      outcome o = site_out.write(batch.data(), batch.size() * sizeof batch[0]);
      cores.clear();
      known.clear();
      names.clear();
      batch.clear();
      return o;
    };
    outcome walk;
    while (uf.next(&pos, &r, &walk)) {
      cores.push_back(r.core);
      const std::int32_t guess = hints != nullptr ? hints->next(stored_kind_is_keyword(r.core.flags)) : -1;
      if (r.name.empty()) {
        known.push_back(0);  // a record without a name has start 0 and nothing in the string index
      } else if (guess > 0 && old_strings.holds_key(guess, r.name)) {
        known.push_back(guess);
      } else {
        known.push_back(-1);
        names.push_back(r.name);
      }
      if (cores.size() == kBatch) {
        if (outcome o = write_batch(); !o.ok()) return o;
      }
      if (pos - dropped > kDropEvery) {
        // The names of the batch are in the part of the map that goes.
        if (outcome o = write_batch(); !o.ok()) return o;
        uf.drop_before(pos);
        dropped = pos;
      }
    }
    if (!walk.ok()) return walk.with_context(upath);
    if (outcome o = write_batch(); !o.ok()) return o;
    // The keys reach the strings file before the stored site that names them is read again.
    if (outcome o = strings.flush(); !o.ok()) return o;
  }
  {
    outcome o = excerpt_out.create(spath + WFILES_EXCERPT_SUFFIX, flush_mode::with_generation);
    if (o.ok()) o = excerpt_out.write(in.ex.records(), in.ex.size());
    if (o.ok()) o = excerpt_out.finish();
    if (!o.ok()) return o;
  }
  in.ex.drop_all();
  // The site's distinct keywords, from its postings (every keyword record follows a page entry).
  built.finish();
  std::vector<std::int32_t> keywords;
  for (const site_posting &p : built.postings())
    if (keywords.empty() || keywords.back() != p.start) keywords.push_back(p.start);

  if (outcome o = site_out.finish(); !o.ok()) return o;

  // The start database's copy is made (and checked against the sums of the last commit, which
  // this commit replaces) even when no list of the site changes.
  if (outcome o = change.make_private("start_db/start-db.db"); !o.ok()) return o;
  start_db_session s;
  if (outcome o = s.open_for_host_table(); !o.ok()) return o;
  host_table_index_t index = -1;
  ip_addr_t ip = in.ip;
  int p = in.port;
  host_table_index_t found = -1;
  const bool had_slot = host_table_find(&ip, const_cast<char *>(""), &p, &found) == A_OK;
  if (had_slot) {
    index = found;
  } else {
    if (host_table_add(in.ip, in.hostname.c_str(), in.port, &index) != A_OK)
      return outcome::failure("can't give " + site + " a slot in the start host table");
    if (outcome o = s.write_host_table(); !o.ok()) return o;
  }

  std::vector<std::int32_t> old_keywords = prev.keywords;
  if (prev.unreadable) {
    // Every list that names the site is a candidate for withdrawal; the scan reads the lists
    // as the changes gathered so far leave them.
    if (outcome o = s.close_for_host_table(); !o.ok()) return o;
    if (outcome o = apply_list_changes(change, changes, cache_bytes); !o.ok()) return o;
    std::vector<std::int32_t> listed;
    if (outcome o = keywords_listing(s.path(), index, &listed); !o.ok()) return o;
    old_keywords.insert(old_keywords.end(), listed.begin(), listed.end());
    std::sort(old_keywords.begin(), old_keywords.end());
    old_keywords.erase(std::unique(old_keywords.begin(), old_keywords.end()), old_keywords.end());
    if (outcome o = s.open_for_host_table(); !o.ok()) return o;
  }
  // A site that kept its slot is listed under exactly the keywords of its stored site file
  // (the commit that wrote them changed the lists with them, and a start database changed
  // since is refused by its sums): only its new keywords are added. A new slot, or a stored
  // site of the earlier design's unfinished load, takes every keyword.
  std::vector<std::int32_t> added;
  if (had_slot && prev.stored && !prev.incoming && !prev.unreadable)
    std::set_difference(keywords.begin(), keywords.end(), old_keywords.begin(), old_keywords.end(),
                        std::back_inserter(added));
  else
    added = keywords;
  std::vector<std::int32_t> gone;
  std::set_difference(old_keywords.begin(), old_keywords.end(), keywords.begin(), keywords.end(),
                      std::back_inserter(gone));
  if (outcome o = update_lists(changes, added, index, kAdd); !o.ok()) return o;
  if (outcome o = update_lists(changes, gone, index, kRemove); !o.ok()) return o;
  if (outcome o = s.close_for_host_table(); !o.ok()) return o;

  if (outcome o = excerpt_out.commit(); !o.ok()) return o;
  if (outcome o = site_out.commit(); !o.ok()) return o;
  if (::unlink((spath + SITELOAD_INCOMING_SUFFIX).c_str()) != 0 && errno != ENOENT)
    return outcome::system_failure("can't remove " + spath + SITELOAD_INCOMING_SUFFIX);
  // The site's postings in the keyword index replace those of its earlier version.
  built.set_slot(index);
  if (outcome o = change.keywords().set_site(built); !o.ok()) return o;
  notes->push_back("loaded " + site + " (host table slot " + std::to_string(index) + "): " +
                   std::to_string(in.sum.records) + " records, " + std::to_string(in.sum.pages) + " pages, " +
                   std::to_string(keywords.size()) + " distinct keywords (" + std::to_string(added.size()) +
                   " newly listed), withdrawn from " +
                   std::to_string(gone.size()) + " keyword lists");
  return outcome::success();
}

}  // namespace

load_outcome load_batch(const batch_options &opts) {
  load_outcome out;
  batch_progress progress;
  progress.total = opts.inputs.size();
  std::vector<std::string> notes;     // what the batch did, reported once it is committed
  std::vector<std::string> refused;   // files refused, with the reason
  std::vector<std::string> consumed;  // input files to remove after the commit
  db_change change;
  bool begun = false;
  bool changed = false;
  stridx_appender strings;
  strings_file_view old_strings;  // the strings file as the batch found it
  bool strings_open = false;
  std::unique_ptr<list_changes> changes;
  const std::size_t cache = start_db_cache(opts.sort_memory);
  // A failure of the batch: nothing of it is committed.
  auto fail = [&](const outcome &o) {
    load_outcome f = failed(o.message() + (progress.total > 1 ? "; nothing of the batch was loaded" : ""));
    for (const std::string &r : refused) f.errors.insert(f.errors.end() - 1, "refused " + r);
    return f;
  };
  // Each input is checked (and its site's stored files read) in a thread of its own while
  // the one before it loads.
  std::future<std::unique_ptr<prepared_input>> ahead;
  auto prepare_next = [&](std::size_t i, const std::string &busy) {
    if (i + 1 < opts.inputs.size())
      ahead = std::async(std::launch::async, prepare_input, std::cref(opts.inputs[i + 1]),
                         begun ? change.dir() : std::string(), busy);
  };
  if (!opts.inputs.empty()) ahead = std::async(std::launch::deferred, prepare_input, std::cref(opts.inputs[0]),
                                               std::string(), std::string());
  for (std::size_t i = 0; i < opts.inputs.size(); ++i) {
    const std::unique_ptr<prepared_input> prepared = ahead.get();
    checked_input &in = prepared->in;
    if (const outcome &o = prepared->checked; !o.ok()) {
      prepare_next(i, "");
      const std::string &why = o.message();
      refused.push_back(why.rfind(in.update_path, 0) == 0 ? why : in.update_path + ": " + why);
      ++progress.refused;
      if (opts.progress) opts.progress(progress);
      continue;
    }
    if (in.what == checked_input::action::nothing) {
      prepare_next(i, "");
      notes.push_back(in.note);
      ++progress.done;
      if (opts.progress) opts.progress(progress);
      continue;
    }
    // The lock is taken and the generation begun at the first file that changes anything.
    if (!begun) {
      if (outcome o = change.begin(); !o.ok()) return fail(o);
      begun = true;
      changes = std::make_unique<list_changes>(change.dir() + "/siteload-sort", list_memory(opts.sort_memory));
    }
    changes->next_step();
    prepare_next(i, wfiles_db_path(change.dir(), dotted(in.ip).c_str(), in.port));
    if (in.what == checked_input::action::remove) {
      bool removed = false;
      load_outcome r = remove_in(change, *changes, cache, in.ip, in.port, &removed);
      if (r.status != 0) return fail(outcome::failure(r.errors.empty() ? "removal failed" : r.errors.back()));
      changed = changed || removed;
      notes.insert(notes.end(), r.notes.begin(), r.notes.end());
    } else {
      if (!strings_open) {
        if (outcome o = change.make_private(kStringsFile); !o.ok()) return fail(o);
        if (outcome o = strings.open(change.dir()); !o.ok()) return fail(o);
        // Without it every name is looked up in the string index.
        (void)old_strings.open(change.dir() + "/" + kStringsFile);
        strings_open = true;
      }
      if (outcome o = load_in(change, strings, old_strings, *changes, cache, in,
                              prepared->have_previous ? &prepared->previous : nullptr, &notes);
          !o.ok())
        return fail(o);
      changed = true;
      progress.records += static_cast<std::uint64_t>(in.sum.records);
    }
    consumed.push_back(in.update_path);
    consumed.push_back(in.excerpt_path);
    ++progress.done;
    if (opts.progress) opts.progress(progress);
  }
  // The disk makes the sites' files durable, and the keyword index is written, while the start
  // database takes the list changes.
  const bool committing = changed || (opts.build_index && begun);
  if (committing) {
    change.flush_ahead();
    if (outcome o = change.start_keywords(&notes); !o.ok()) return fail(o);
  }
  if (changes) {
    if (outcome o = apply_list_changes(change, *changes, cache); !o.ok()) return fail(o);
    out.sort_runs = changes->runs_written();
    if (out.sort_runs > 0)
      notes.push_back("the keyword list changes were sorted in " + std::to_string(out.sort_runs) + " runs on files");
  }
  if (strings_open) {
    // The commit flushes the strings file with the other new files of the generation.
    if (outcome o = strings.flush(); !o.ok()) return fail(o);
    strings.close();
  }
  if (opts.build_index && begun) {
    // The build writes the split in place.
    if (outcome o = change.make_private("Stridx.Split"); !o.ok()) return fail(o);
    if (outcome o = build_stridx(change.dir()); !o.ok()) return fail(o);
    notes.push_back("built the string index");
  }
  if (committing) {
    if (outcome o = change.commit(&notes); !o.ok()) return fail(o);
  }
  out.notes = std::move(notes);
  for (const std::string &r : refused) out.errors.push_back("refused " + r);
  if (!refused.empty()) out.status = 1;
  if (opts.remove_inputs) {
    for (const std::string &path : consumed) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        out.status = 1;
        out.errors.push_back("loaded, but can't remove the input file " + path + ": " + std::strerror(errno));
      }
    }
  }
  out.loaded = progress.done;
  out.refused = progress.refused;
  out.records = progress.records;
  return out;
}

load_outcome load_site(const load_options &opts) {
  batch_options b;
  b.inputs.push_back({opts.update_path, opts.excerpt_path});
  b.build_index = opts.build_index;
  b.remove_inputs = opts.remove_inputs;
  load_outcome out = load_batch(b);
  // A single file's refusal is the run's failure, said as before.
  for (std::string &e : out.errors)
    if (e.rfind("refused ", 0) == 0) e.erase(0, 8);
  return out;
}
