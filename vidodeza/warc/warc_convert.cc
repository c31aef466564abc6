/*
 * Turns WARC archives into one raw file per site, keyed by host and port. start() must run first:
 * it opens the body spool, opens a stored-page lookup when a master directory is set and none was
 * given through set_finder(), and loads the hosts file. add_archive() reads each record through
 * warc_reader, and handle_record() and handle_response() sort it. A kept page body goes into
 * spool_, and add_entry() files its entry under sites_. write_sites() runs after the last archive:
 * it copies each site's spooled bodies and stored record numbers into its raw file, and counts_
 * gathers the tallies that summary_text() prints.
 */
#include "warc_convert.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "http_response.h"
#include "raw_site_writer.h"
#include "stored_page_lookup.h"
#include "warc_reader.h"
#include "web_time.h"

namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

std::optional<ip_addr_t> ipv4(const std::string &text) {
  in_addr a;
  // s_addr is kept in the network byte order inet_pton wrote; anything but a dotted IPv4 address
  // gives nothing.
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return static_cast<ip_addr_t>(a.s_addr);
}

std::optional<date_time_t> as_date(std::int64_t t) {
  // Times before 0 or past the 32-bit unsigned range give nothing rather than wrapping into
  // date_time_t.
  if (t < 0 || t > 0xffffffffLL) return std::nullopt;
  return static_cast<date_time_t>(t);
}

std::optional<date_time_t> warc_date(const std::string &text) {
  std::int64_t t;
  if (!parse_warc_date(text, &t)) return std::nullopt;
  return as_date(t);
}

bool is_html(const std::string &media_type) {
  return media_type == "text/html" || media_type == "application/xhtml+xml";
}

// Record types that carry no page, counted by name.
const char *other_type_kind(const std::string &type) {
  if (type == "warcinfo") return "warcinfo records";
  if (type == "request") return "request records";
  if (type == "metadata") return "metadata records";
  if (type == "resource") return "resource records";
  if (type == "conversion") return "conversion records";
  if (type == "continuation") return "continuation records";
  return "records of other types";
}

}  // namespace

// One archive being read.
struct warc_converter::archive {
  std::string path;
  warc_reader reader;
  // Reused for every record of the archive, so it holds only the record being handled.
  warc_record rec;
  archive(std::string p, warc_reader::warning w) : path(std::move(p)), reader(std::move(w)) {}
};

warc_converter::warc_converter(warc_convert_options options) : options_(std::move(options)) {}
warc_converter::~warc_converter() = default;

void warc_converter::set_finder(std::unique_ptr<stored_page_finder> finder) { finder_ = std::move(finder); }

void warc_converter::report(const std::string &message) const {
  if (options_.report) options_.report(message);
}

// set_finder() must come before this call to replace the stored-page lookup; a failure of the
// spool or the lookup stops before the hosts file is read.
outcome warc_converter::start() {
  std::string error;
  if (!spool_.open(options_.outdir, &error)) return outcome::failure(error);
  if (!options_.master_dir.empty() && !finder_) {
    auto lookup = std::make_unique<stored_page_lookup>();
    if (!lookup->open(options_.master_dir, &error)) {
      return outcome::failure(error);
    }
    finder_ = std::move(lookup);
  }
  if (options_.hosts_file.empty()) return outcome::success();
  std::ifstream in(options_.hosts_file);
  if (!in) return outcome::failure("can't read the hosts file " + options_.hosts_file);
  std::string line;
  // In the hosts file, text after '#' is dropped, the first word must be an IPv4 address, and each
  // later word is a host name for it. A line with a bad address is reported with its line number,
  // counted from 1, and skipped.
  for (int n = 1; std::getline(in, line); ++n) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string address, name;
    if (!(words >> address)) continue;
    const std::optional<ip_addr_t> a = ipv4(address);
    if (!a) {
      report(string_printf("%s:%d: not an IPv4 address: %s", options_.hosts_file.c_str(), n, address.c_str()));
      continue;
    }
    while (words >> name) {
      // Names are lowered so that the lookup in address_of() ignores case in the file.
      for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      hosts_.emplace(name, *a);
    }
  }
  return outcome::success();
}

outcome warc_converter::add_archive(const std::string &path) {
  // The damage the reader skips is reported as it is met; an end inside a record ends the
  // archive and is its outcome.
  std::string cut_short;
  // Warnings given while the reader is in its truncated state are held as the archive's outcome;
  // all others are reported as they come.
  archive a(path, [&](const std::string &where, const std::string &what) {
    const std::string message = path + ": " + where + ": " + what;
    if (a.reader.truncated()) {
      cut_short = message;
    } else {
      report(message);
    }
  });
  std::string error;
  if (!a.reader.open(path, &error)) return outcome::failure(path + ": " + error);
  // Left as constructed when the reader reaches a clean end, which the test sees as status 0.
  outcome result;
  for (;;) {
    const warc_reader::next_result r = a.reader.next(&a.rec);
    if (r == warc_reader::next_result::record) {
      ++counts_.records;
      handle_record(a);
      // A spool failure ends the archive at once; a held truncation message is still reported so
      // it is not lost.
      if (spool_.failed()) {
        if (!cut_short.empty()) report(cut_short);
        result = outcome::failure(spool_.problem());
        break;
      }
      continue;
    }
    if (r == warc_reader::next_result::failed) {
      result = outcome::failure(path + ": " + a.reader.problem());
    } else if (r == warc_reader::next_result::truncated) {
      result = outcome::failure(cut_short);
    }
    break;
  }
  // Damaged stretches count as records read and left out.
  counts_.records += a.reader.damaged();
  // A damaged stretch is counted twice: once among the records read and once as "skipped damaged
  // records", e.g. "skipped damaged records 1".
  if (a.reader.damaged() > 0) counts_.skipped["damaged records"] += a.reader.damaged();
  return result;
}

void warc_converter::handle_record(archive &a) {
  const warc_record &rec = a.rec;
  target_url url;
  const bool web = starts_with_nocase(rec.target_uri, "http://") || starts_with_nocase(rec.target_uri, "https://");
  const bool url_ok = web && split_target_url(rec.target_uri, &url);
  // The site's address comes from the first record with a valid IPv4 address, even a record
  // skipped below, such as a request record.
  if (url_ok && !rec.ip_address.empty()) {
    if (const std::optional<ip_addr_t> ip = ipv4(rec.ip_address)) {
      site &s = sites_[{url.host, url.port}];
      if (!s.address) s.address = ip;
    }
  }
  // Every skip calls finish(false) so that the rest of the block is passed over before the next
  // record.
  if (rec.type != "response" && rec.type != "revisit") {
    skip(other_type_kind(rec.type));
    a.reader.finish(false);
    return;
  }
  if (!web) {
    skip("records not of a web page");
    a.reader.finish(false);
    return;
  }
  if (!url_ok) {
    skip("bad URLs");
    a.reader.finish(false);
    return;
  }
  if (rec.type == "revisit") {
    // Only a server-not-modified revisit becomes an unchanged entry, and only when finish()
    // succeeds, so a revisit cut short adds nothing.
    const bool not_modified = rec.profile.find("server-not-modified") != std::string::npos;
    if (!not_modified) skip("revisits of other profiles");
    if (a.reader.finish(false) && not_modified) {
      page_entry e;
      e.unchanged = true;
      add_entry(url, e, warc_date(rec.date));
    }
    return;
  }
  handle_response(a, url);
}

// A record without a Content-Type is tried as HTTP. If its status line fails, it counts as not a
// page rather than as damage.
void warc_converter::handle_response(archive &a, const target_url &url) {
  const warc_record &rec = a.rec;
  auto not_a_page = [&] {
    skip("records not of a web page");
    a.reader.finish(false);
  };
  // Some writers leave out the record's Content-Type: the block is an HTTP response when it
  // begins with a status line.
  const bool typed = !rec.content_type.empty();
  if (typed && !starts_with_nocase(rec.content_type, "application/http")) {
    not_a_page();
    return;
  }
  // Damage is reported with the record's place and passes true to finish(), where the plain skips
  // pass false.
  auto damaged = [&](const char *kind, const std::string &problem) {
    report(a.path + ": " + rec.where + ": " + problem + ", skipped");
    skip(kind);
    a.reader.finish(true);
  };
  http_head head;
  std::string problem;
  if (!read_http_status_line(a.reader, &head, &problem)) {
    if (typed) {
      damaged("bad HTTP headers", problem);
    } else {
      not_a_page();
    }
    return;
  }
  if (!read_http_fields(a.reader, &head, &problem)) {
    damaged("bad HTTP headers", problem);
    return;
  }
  // A 304 becomes an unchanged entry like a server-not-modified revisit.
  if (head.status == 304) {
    if (a.reader.finish(false)) {
      page_entry e;
      e.unchanged = true;
      add_entry(url, e, warc_date(rec.date));
    }
    return;
  }
  const char *kind = nullptr;
  // The first matching test names the skip: a 302 counts as a redirect even when it is HTML, and a
  // non-HTML 404 counts under other statuses.
  if (head.status >= 300 && head.status < 400) {
    kind = "redirects";
  } else if (head.status != 200) {
    kind = "other statuses";
  } else if (!is_html(head.media_type)) {
    kind = "not HTML";
  } else if (!rec.truncated.empty()) {
    kind = "pages cut short by the crawler";
  } else if (!raw_site_url_fits(url.host, url.port, url.local)) {
    kind = "URLs too long";
  }
  if (kind != nullptr) {
    skip(kind);
    a.reader.finish(false);
    return;
  }
  // The body goes into the spool between begin() and rollback(); any failure drops the partial
  // bytes.
  spool_.begin();
  bool taken_as_is = false;
  const body_result br = read_http_body(a.reader, head, spool_, &problem, &taken_as_is);
  if (br != body_result::ok) {
    spool_.rollback();
    switch (br) {
      case body_result::unsupported_coding: skip("unsupported codings"); a.reader.finish(false); return;
      case body_result::bad_chunk: damaged("bad chunked bodies", problem); return;
      case body_result::bad_content: damaged("undecodable pages", problem); return;
      case body_result::incomplete: skip("pages cut short by the crawler"); a.reader.finish(false); return;
      // The spool's own failure is left for add_archive() to see, and only an oversized page is
      // counted here.
      default:
        if (spool_.too_large()) skip("pages too large");
        a.reader.finish(false);
        return;
    }
  }
  page_entry e;
  e.offset = spool_.page_offset();
  e.size = static_cast<u32>(spool_.page_size());
  e.type = head.media_type;
  const std::optional<date_time_t> fetched = warc_date(rec.date);
  std::int64_t modified;
  // The page date is Last-Modified when it parses and is in range, else the WARC date. With
  // neither, e.date keeps its default.
  if (!head.last_modified.empty() && parse_http_date(head.last_modified, &modified) && as_date(modified)) {
    e.date = *as_date(modified);
  } else if (fetched) {
    e.date = *fetched;
  }
  // A record that can't be finished, e.g. one cut off by the end of the file, loses its spooled
  // body and adds no entry.
  if (!a.reader.finish(false)) {
    spool_.rollback();
    return;
  }
  if (taken_as_is) ++counts_.taken_as_is;
  add_entry(url, std::move(e), fetched);
}

// The first record of a URL is stored. A later unchanged entry never displaces a fresh one; any
// other later entry replaces the stored one. Each of these cases is counted. The site's scheme
// comes from its first entry, and earliest only moves down: dates 10 then 5 leave 5.
void warc_converter::add_entry(const target_url &url, page_entry entry, std::optional<date_time_t> warc_date) {
  site &s = sites_[{url.host, url.port}];
  if (s.scheme.empty()) s.scheme = url.scheme;
  auto [it, inserted] = s.pages.try_emplace(url.local, entry);
  if (!inserted) {
    if (entry.unchanged && !it->second.unchanged) {
      skip("unchanged pages read anew in the archives");
      return;
    }
    skip("pages replaced by a later record");
    it->second = std::move(entry);
  }
  if (warc_date && (!s.earliest || *warc_date < *s.earliest)) s.earliest = warc_date;
}

void warc_converter::site_failed(const outcome &o) {
  report(o.message());
  ++counts_.sites_failed;
}

// The address is taken from the archives first, then from the host name when it is itself an IPv4
// literal, then from the hosts file.
std::optional<ip_addr_t> warc_converter::address_of(const site_key &key, const site &s) const {
  if (s.address) return s.address;
  if (const std::optional<ip_addr_t> literal = ipv4(key.first)) return literal;
  const auto it = hosts_.find(key.first);
  if (it != hosts_.end()) return it->second;
  return std::nullopt;
}

outcome warc_converter::write_sites() {
  // The spool is flushed first so that add_page_from() reads complete bodies through spool_.fd().
  if (!spool_.flush()) return outcome::failure(spool_.problem());
  for (const auto &[key, s] : sites_) {
    // Sites made only to hold an address from handle_record() have no pages.
    if (s.pages.empty()) continue;
    // The file name is the host and port joined by '_', e.g. "h.example_80".
    const std::string name = key.first + "_" + std::to_string(key.second);
    const std::optional<ip_addr_t> address = address_of(key, s);
    if (!address) {
      report(string_printf("%s port %d: no address in the archives or the hosts file, site skipped", key.first.c_str(),
                           key.second));
      skip("sites without an address");
      counts_.skipped["pages of sites without an address"] += s.pages.size();
      continue;
    }
    // Unchanged pages need their record in the site's stored site file.
    std::map<std::string, aindex_t> recnos;
    std::uint64_t fresh = 0;
    for (const auto &[url, e] : s.pages) {
      if (!e.unchanged) {
        ++fresh;
        continue;
      }
      aindex_t recno = -1;
      // A stored copy is looked up by address, port and local URL; a failed lookup drops just that
      // page.
      if (finder_ && finder_->find(*address, key.second, url, &recno)) {
        recnos[url] = recno;
      } else {
        skip("unchanged pages without a stored copy");
      }
    }
    if (finder_ && fresh < s.pages.size()) {
      const std::string problem = finder_->problem();
      if (!problem.empty())
        report(string_printf("%s port %d: stored site unreadable, its unchanged pages left out: %s", key.first.c_str(),
                             key.second, problem.c_str()));
    }
    // A site whose pages are all unchanged and unfound gets no file.
    if (fresh == 0 && recnos.empty()) continue;
    raw_site_info info;
    info.hostname = key.first;
    info.address = *address;
    info.port = key.second;
    info.access_method = s.scheme;
    // Without any WARC date, the current time is used.
    info.retrieve_time = s.earliest ? *s.earliest : static_cast<date_time_t>(time(nullptr));
    raw_site_writer out;
    const std::string path = options_.outdir + "/" + name + ".raw";
    if (outcome o = out.open(path, info); !o.ok()) {
      site_failed(o);
      continue;
    }
    bool written = true;
    std::uint64_t pages = 0, unchanged = 0;
    for (const auto &[url, e] : s.pages) {
      raw_page page;
      page.url = url;
      if (e.unchanged) {
        const auto it = recnos.find(url);
        if (it == recnos.end()) continue;
        // After the first failed add, the && skips later adds, but the loop still runs to the end.
        written = written && out.add_old(url, it->second);
        ++unchanged;
        continue;
      }
      page.type = e.type;
      page.date = e.date;
      page.size = e.size;
      written = written && out.add_page_from(page, spool_.fd(), e.offset);
      ++pages;
    }
    if (!written) {
      site_failed(outcome::failure("can't write " + path + ".part"));
      continue;
    }
    // A failed site is counted and reported; its pages stay out of counts_, and the remaining
    // sites are still written.
    if (outcome o = out.commit(); !o.ok()) {
      site_failed(o);
      continue;
    }
    counts_.pages += pages;
    counts_.unchanged += unchanged;
    ++counts_.sites;
  }
  // Failures of single sites never fail the whole call.
  return outcome::success();
}

// An existing directory is success with *made false; anything else with that name fails.
outcome make_output_directory(const std::string &dir, bool *made) {
  *made = false;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return outcome::success();
    return outcome::failure("can't make directory " + dir + ": something else has its name");
  }
  // Any error other than a missing entry, e.g. a file as a parent giving ENOTDIR, fails here.
  if (errno != ENOENT) return outcome::system_failure("can't make directory " + dir);
  // Each directory on the way, from the top: "a", "a/b", then "a/b/c".
  for (size_t pos = 0;;) {
    // "relative//out/" gives "relative", "relative/", "relative//out", then the whole string.
    // Parts ending in '/' are skipped, as is the empty part before an absolute path's first '/'.
    pos = dir.find('/', pos + 1);
    const std::string part = dir.substr(0, pos);
    // EEXIST is accepted so that parents already there pass; new directories get 0777 minus the
    // umask.
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return outcome::system_failure("can't make directory " + part);
    }
    if (pos == std::string::npos) break;
  }
  // Checked again because each mkdir that met EEXIST may have met a non-directory.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return outcome::failure("can't make directory " + dir);
  }
  *made = true;
  return outcome::success();
}

// The four totals always come first. The chunked line appears only when non-zero, and one
// "skipped" line follows for each kind in the order counts.skipped iterates.
std::string summary_text(const warc_convert_counts &counts) {
  auto line = [](const std::string &what, std::uint64_t n) { return what + " " + std::to_string(n) + "\n"; };
  std::string out = line("records read", counts.records) + line("pages written", counts.pages) +
                    line("unchanged pages written", counts.unchanged) + line("sites written", counts.sites);
  if (counts.taken_as_is > 0) {
    out += line("bodies marked chunked but not chunked, taken as they stand", counts.taken_as_is);
  }
  for (const auto &[kind, n] : counts.skipped) out += line("skipped " + kind, n);
  return out;
}
