// Printing a stored site with the stored site reader.
#include "stored_dump.h"

#include <cstdio>
#include <string>
#include <vector>

#include "stored_entry.h"
#include "stored_site.h"
#include "zindle.h"

namespace {

// A zero time prints as "-". A time that cvt_from_inttime can't convert prints as "?", so each
// line keeps its column count.
std::string stamp(date_time_t t) {
  if (t == 0) return "-";
  const char *s = cvt_from_inttime(t);
  return s != nullptr ? s : "?";
}

// Reads up to len bytes and stops at the first NUL. Control characters, tab and newline among
// them, and DEL become '?', so a name can neither break the layout nor shift a tab-separated
// field.
std::string printable(const char *text, std::size_t len) {
  std::string out;
  for (std::size_t i = 0; i < len && text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  }
  return out;
}

}  // namespace

// The file is validated before any record is read. Names come from the string index in the file's
// own directory.
outcome dump_stored(const char *path, bool tabs, long max_keywords) {
  stored_site site;
  if (outcome o = site.open(path); !o.ok()) return o;
  if (outcome o = site.validate(-1); !o.ok()) return o.with_context(path);
  const std::string p = path;
  const auto slash = p.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : p.substr(0, slash);
  stridx_names names;
  if (outcome o = names.open(dir); !o.ok()) return o;
  if (!tabs) std::printf("== stored site file %s (%zu records)\n", path, site.record_count());

  // Depth is kept per record number. A parent not yet reached still reads as 0, its initial value.
  std::vector<int> depth(site.record_count(), 0);
  int page_depth = 0;
  long shown = 0;
  long hidden = 0;
  // Prints how many keywords were skipped under the current page, one level below it, then resets
  // both counters. Each non-keyword record calls it, as does the end of the loop, so every page
  // gets its own quota.
  auto flush_hidden = [&] {
    if (hidden > 0 && !tabs) std::printf("%6s %*s... and %ld more keywords\n", "", 2 * (page_depth + 1), "", hidden);
    hidden = 0;
    shown = 0;
  };
  for (std::size_t n = 0; n < site.record_count(); ++n) {
    const full_site_entry_t r = site.record(n);
    std::string name;
    // When the string index has no entry for the id, the name shows the raw id, as in "?(42)".
    if (!names.name(r.strt_1, &name)) name = "?(" + std::to_string(r.strt_1) + ")";
    name = printable(name.data(), name.size());
    std::int32_t parent = -1;
    // Listing records carry their parent entry themselves, and entries ask the site. Other kinds
    // keep parent -1 and so depth 0.
    if (stored_kind_is_listing(r.flags)) {
      parent = r.core.prnt_entry.strt_2;
    } else if (stored_kind_is_entry(r.flags)) {
      parent = site.parent_of(n);
    }
    int d = parent >= 0 ? depth[static_cast<std::size_t>(parent)] + 1 : 0;
    // A keyword's depth ignores its parent and sits one level below the last page seen.
    if (stored_kind_is_keyword(r.flags)) d = page_depth + 1;
    depth[n] = d;
    if (!stored_kind_is_keyword(r.flags)) flush_hidden();
    if (stored_kind_is_keyword(r.flags)) {
      // A negative max_keywords means no limit. With -k 3 and five keywords on a page, three are
      // printed, followed by "... and 2 more keywords".
      if (max_keywords >= 0 && shown >= max_keywords) {
        ++hidden;
        continue;
      }
      ++shown;
      if (tabs) {
        // The keyword line fills the same ten columns as an entry line, with "-" for the fields a
        // keyword lacks.
        std::printf("stored\t%zu\t%d\tkeyword\t%s\t%.9g\t-\t-\t-\t-\t-\n", n, d, name.c_str(), r.core.kwrd.weight);
      } else {
        std::printf("%6zu %*s%-24s keyword  weight %.6f\n", n, 2 * d, "", name.c_str(), r.core.kwrd.weight);
      }
      continue;
    }
    if (stored_kind_is_listing(r.flags)) {
      if (tabs) {
        std::printf("stored\t%zu\t%d\t%s\t%s\t-\t-\t%d\t-\t-\t-\n", n, d, stored_kind_name(r.flags), name.c_str(), parent);
      } else {
        std::printf("%6zu %*s%-24s %-11s of entry %d\n", n, 2 * d, "", name.c_str(), stored_kind_name(r.flags), parent);
      }
      continue;
    }
    const bool page = (r.flags & SITE_ENTRY_PAGE) != 0;
    // Only pages move page_depth; listings and other entries leave it at the last page.
    if (page) page_depth = d;
    site_url url;
    std::string where = "-";
    // The URL is shown only when url_of succeeds; otherwise it stays "-".
    if (site.url_of(n, names, &url).ok()) where = "http://" + url.server + ":" + std::to_string(url.port) + url.path;
    const site_entry_name_t &e = r.core.entry;
    if (tabs) {
      std::printf("stored\t%zu\t%d\t%s\t%s\t%u\t%s\t%d\t%s\t%s\t%s\n", n, d, stored_kind_name(r.flags), name.c_str(), e.size,
                  stamp(e.date).c_str(), parent, page ? std::to_string(e.perms).c_str() : "-",
                  page ? stamp(e.rdate).c_str() : "-", where.c_str());
    } else {
      std::printf("%6zu %*s%-24s %-11s size %u date %s parent %d", n, 2 * d, "", name.c_str(), stored_kind_name(r.flags),
                  e.size, stamp(e.date).c_str(), parent);
      // For pages the perms field is printed as the excerpt number.
      if (page) std::printf(" excerpt %u retrieved %s %s", e.perms, stamp(e.rdate).c_str(), where.c_str());
      std::printf("\n");
    }
  }
  flush_hidden();
  if (!tabs) std::printf("== stored excerpt file %s.excerpt (%zu records)\n", path, site.excerpt_count());
  for (std::size_t n = 0; n < site.excerpt_count(); ++n) {
    const excerpt_t ex = site.excerpt(n);
    const std::string title = printable(ex.title, sizeof ex.title);
    const std::string body = printable(ex.text, sizeof ex.text);
    if (tabs) {
      std::printf("excerpt\t%zu\t%s\t%s\n", n, title.c_str(), body.c_str());
    } else {
      std::printf("excerpt %zu\n  title: %s\n  text:  %s\n", n, title.c_str(), body.c_str());
    }
  }
  return outcome::success();
}
