// The walk of the sorted URL table that writes the site tree.
//
// Keys are "/SERVER/PORT/PATH"; "slash n" is the n-th "/" of a key, counted from 1, and a
// component is the text between two slashes or between a slash and the end. A call for
// level `which` looks at the components that start just after slash `which` of the first
// key; all keys of one call share the text before that point.
#include "site_tree.h"

#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "lang_parsers.h"
#include "parse_globals.h"
#include "parse_rec.h"
#include "excerpt.h"
#include "parser_output.h"
#include "site_entry.h"
#include "stored_page.h"

namespace {

constexpr int kMaxLevel = 257;

// Position just after slash n of key, or npos when the key has fewer slashes.
size_t after_slash(std::string_view key, int n) {
  size_t pos = 0;
  for (int seen = 0; pos < key.size(); ++pos) {
    if (key[pos] == '/' && ++seen == n) return pos + 1;
  }
  return std::string_view::npos;
}

// The component of key that starts at start: up to the next "/" or the end. Keys shorter
// than start have an empty component.
std::string_view component_at(std::string_view key, size_t start) {
  if (start >= key.size()) return {};
  const size_t slash = key.find('/', start);
  return key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
}

parser_entry_t blank_entry() {
  parser_entry_t pent;
  std::memset(&pent, 0, sizeof pent);
  return pent;
}

void write_entry(parser_entry_t &pent, std::string_view name, FILE *outfp) {
  pent.slen = static_cast<u16>(name.size());
  const std::string text(name);
  output(&pent, text.c_str(), outfp);
  ++rec_no;
}

void write_empty_excerpt(FILE *ex_out) {
  static const char zeros[sizeof(excerpt_t)] = {};
  if (std::fwrite(zeros, 1, sizeof zeros, ex_out) == sizeof zeros) ++excerpt_records;
}

bool state_is(const sub_header_t &sh, const char *word) {
  return strcasecmp(sh.state, word) == 0;
}

// The directory-start record of a listing below level which: the component between slash
// which-1 and slash which of key (up to the end, without a final "/", when p is the end).
void write_dir_start(std::string_view key, int which, int parent, FILE *outfp) {
  std::string_view name;
  const size_t from = which - 1 >= 1 ? after_slash(key, which - 1) : std::string_view::npos;
  if (from != std::string_view::npos) {
    name = component_at(key, from);
  }
  parser_entry_t pent = blank_entry();
  pent.core.flags = which == 2   ? SITE_ENTRY_SERVER_LIST
                    : which == 3 ? SITE_ENTRY_PORT_LIST
                                 : SITE_ENTRY_DIR_LIST;
  pent.core.parent_idx = parent;
  write_entry(pent, name, outfp);
}

}  // namespace

void process_list(sub_header_info_t **table, int beg, int end, int which, FILE *infp, FILE *outfp,
                  FILE *ex_out, const stored_source &stored, zind_stridx_handle *strhan, int parent) {
  // A key holds at most 255 slashes; deeper levels only arise from degenerate keys (runs of
  // "/") whose grouping would otherwise repeat itself without end.
  if (which > kMaxLevel) return;
  sub_header_info_t *first = table[beg];

  // The key of a directory URL loses its final "/" when it opens a call (the root page "/"
  // keeps it), so that its directory is listed under its own name.
  size_t first_len = std::strlen(first->local_url);
  if (std::strlen(first->shrec.local_url) > 1 && first_len > 0 && first->local_url[first_len - 1] == '/') {
    first->local_url[--first_len] = '\0';
  }
  const std::string_view key0(first->local_url, first_len);

  size_t p = after_slash(key0, which);
  if (p == std::string_view::npos) {
    if (beg == end) return;
    p = key0.size();
  }
  std::string prev(key0.substr(0, p));

  if (which > 1) write_dir_start(key0, which, parent, outfp);

  const size_t shift = (p == key0.size() && !key0.empty() && key0.back() != '/') ? 1 : 0;
  const size_t start = p + shift;
  auto key_of = [&](int i) { return std::string_view(table[i]->local_url); };

  for (int i = beg; i <= end; ++i) {
    sub_header_info_t *elem = table[i];
    const std::string_view key = key_of(i);
    const std::string_view comp = component_at(key, start);
    if (key.size() == p || comp.size() < 2 || comp == prev) continue;

    const size_t after = start + comp.size();
    const bool followed_by_slash = after < key.size();
    u16 flags;
    if (which <= 2 || followed_by_slash) {
      flags = after + 1 >= key.size() ? (SITE_ENTRY_DIR | SITE_ENTRY_PAGE) : SITE_ENTRY_DIR;
    } else {
      flags = (state_is(elem->shrec, "New") || state_is(elem->shrec, "Old")) ? SITE_ENTRY_PAGE : 0;
    }

    parser_entry_t pent = blank_entry();
    pent.core.size = elem->shrec.size;
    pent.core.date = elem->shrec.date;
    pent.core.flags = flags;
    pent.core.parent_idx = parent;
    const bool unchanged = (elem->shrec.sub_header_flags & SUB_HDR_RECNO) != 0;
    if (flags & SITE_ENTRY_PAGE) {
      pent.core.perms = static_cast<u16>(excerpt_recno);
      ++excerpt_recno;
      pent.core.rdate = retrieve_time;
      if (unchanged) {
        full_site_entry_t rec;
        if (read_stored_record(stored, elem->shrec.recno, &rec)) {
          pent.core.size = rec.core.entry.size;
          pent.core.date = rec.core.entry.date;
          pent.core.rdate = rec.core.entry.rdate;
        } else {
          error(A_INFO, "output_site_rec", "%s", OUTPUT_SITE_REC_001);
        }
      }
    }
    elem->rec_no = rec_no;
    write_entry(pent, comp, outfp);

    if (flags & SITE_ENTRY_PAGE) {
      // One excerpt record per page entry keeps the excerpt numbers equal to the positions
      // in the excerpt file: a page that yields none gets an all-zero record.
      const long before = excerpt_records;
      if (unchanged) {
        copy_stored_page(elem->shrec.recno, outfp, ex_out, stored, strhan);
      } else {
        parse_rec(infp, outfp, ex_out, &elem->shrec, elem->s_sub, strhan);
      }
      if (excerpt_records == before) write_empty_excerpt(ex_out);
    }
    prev.assign(comp);
  }

  if (beg == end) {
    const std::string_view comp = component_at(key0, start);
    const size_t after = start + comp.size();
    if (after < key0.size() && after + 1 < key0.size()) {
      process_list(table, beg, end, which + 1, infp, outfp, ex_out, stored, strhan, first->rec_no);
    }
    return;
  }

  int group = beg;
  std::string group_comp(component_at(key0, start));
  for (int i = beg + 1; i <= end; ++i) {
    const std::string_view comp = component_at(key_of(i), start);
    if (comp == group_comp) continue;
    if (!group_comp.empty()) {
      process_list(table, group, i - 1, which + 1, infp, outfp, ex_out, stored, strhan,
                   table[group]->rec_no);
    }
    group = i;
    group_comp.assign(comp);
  }
  process_list(table, group, end, which + 1, infp, outfp, ex_out, stored, strhan,
               table[group]->rec_no);
}
