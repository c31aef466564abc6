// sitedump: prints an update file and, optionally, its excerpt file for people.
//
//   sitedump [-t] [-k N] UPDATE_FILE [EXCERPT_FILE]
//   sitedump [-t] [-k N] -w STORED_SITE_FILE
//
// The update file: its site header, then the tree of parser records, one line per record,
// indented by depth, with each record's number, kind, name, size, date, parent, excerpt
// number and retrieve time; keyword records show their weight as a decimal. The excerpt
// file: its site header, then every 640-byte record with its number, title and text.
// -k N shows at most N keyword records per page (the others are counted). -t prints the records as tab-separated fields instead (one line per record, with a
// first field "record" or "excerpt"), for scripts. -w prints a stored site file of the
// web-index directory and its stored excerpt file instead (stored_dump.h).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "excerpt.h"
#include "parser_entry.h"
#include "site_entry.h"
#include "stored_dump.h"
#include "stored_entry.h"
#include "stored_weight.h"
#include "tool_main.h"
#include "unique_file.h"
#include "zindle.h"

namespace {

constexpr size_t kMaxName = 0xffff;

std::string stamp(date_time_t t) {
  if (t == 0) return "-";
  const char *s = cvt_from_inttime(t);
  return s != nullptr ? s : "?";
}

// Text for one line: control characters would break the layout.
std::string printable(const char *text, size_t len) {
  std::string out;
  for (size_t i = 0; i < len && text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  }
  return out;
}

const char kUsage[] =
    "usage: sitedump [-t] [-k N] UPDATE_FILE [EXCERPT_FILE]\n"
    "       sitedump [-t] [-k N] -w STORED_SITE_FILE\n";

outcome open_with_header(const char *name, header_t *header, unique_file *fp) {
  fp->reset(std::fopen(name, "rb"));
  if (*fp == nullptr) return outcome::failure(string_printf("can't open %s", name));
  if (read_header(fp->get(), header, nullptr, 0, 0) == ERROR) {
    fp->reset();
    return outcome::failure(string_printf("%s has no site header", name));
  }
  return outcome::success();
}

// Prints the records of update file `fp` after its site header `header`.
outcome dump_update(FILE *fp, const header_t &header, const char *name, bool tabs, long max_keywords) {
  if (!tabs) {
    std::printf("== update file %s\n", name);
    write_header(stdout, &header, nullptr, 0, 0);
  }
  std::vector<int> depth;  // per record number
  int page_depth = 0;
  long keywords_shown = 0;
  long keywords_hidden = 0;
  auto flush_hidden = [&] {
    if (keywords_hidden > 0 && !tabs) std::printf("%6s %*s... and %ld more keywords\n", "", 2 * (page_depth + 1), "", keywords_hidden);
    keywords_hidden = 0;
    keywords_shown = 0;
  };
  parser_entry_t pent;
  std::vector<char> text(kMaxName + 4);
  for (int n = 0;; ++n) {
    const size_t got = std::fread(&pent, 1, sizeof pent, fp);
    if (got == 0) break;
    if (got != sizeof pent) return outcome::failure(string_printf("%s: record %d is cut short", name, n));
    const size_t fill = (4 - (pent.slen + sizeof pent) % 4) % 4;
    if (std::fread(text.data(), 1, pent.slen + fill, fp) != pent.slen + fill)
      return outcome::failure(string_printf("%s: name of record %d is cut short", name, n));
    const core_site_entry_t &c = pent.core;
    const std::string label = printable(text.data(), pent.slen);
    int d = 0;
    if (c.flags == SITE_ENTRY_KEYWORD) {
      d = page_depth + 1;
    } else if (c.parent_idx >= 0 && c.parent_idx < static_cast<int>(depth.size())) {
      d = depth[c.parent_idx] + 1;
    }
    depth.push_back(d);
    if (c.flags != SITE_ENTRY_KEYWORD) flush_hidden();
    if (c.flags & SITE_ENTRY_PAGE) page_depth = d;
    const bool page = (c.flags & SITE_ENTRY_PAGE) != 0;
    if (c.flags == SITE_ENTRY_KEYWORD && max_keywords >= 0 && keywords_shown >= max_keywords) {
      ++keywords_hidden;
      continue;
    }
    if (c.flags == SITE_ENTRY_KEYWORD) ++keywords_shown;
    if (tabs) {
      std::printf("record\t%d\t%d\t%s\t%s\t%u\t%s\t%d\t%s\t%s\n", n, d, stored_kind_name(c.flags), label.c_str(), c.size,
                  stamp(c.date).c_str(), c.parent_idx, page ? std::to_string(c.perms).c_str() : "-",
                  stamp(c.rdate).c_str());
    } else if (c.flags == SITE_ENTRY_KEYWORD) {
      std::printf("%6d %*s%-24s keyword  weight %.6f\n", n, 2 * d, "", label.c_str(),
                  static_cast<s32>(c.size) / STORED_WEIGHT_SCALE);
    } else {
      std::printf("%6d %*s%-24s %-11s size %u date %s parent %d", n, 2 * d, "", label.c_str(), stored_kind_name(c.flags),
                  c.size, stamp(c.date).c_str(), c.parent_idx);
      if (page) std::printf(" excerpt %u retrieved %s", c.perms, stamp(c.rdate).c_str());
      std::printf("\n");
    }
  }
  flush_hidden();
  return outcome::success();
}

// Prints the excerpt records of excerpt file `fp`, read past its site header.
outcome dump_excerpts(FILE *fp, const char *name, bool tabs) {
  if (!tabs) std::printf("== excerpt file %s\n", name);
  excerpt_t ex;
  int n = 0;
  for (;; ++n) {
    const size_t got = std::fread(&ex, 1, sizeof ex, fp);
    if (got == 0) break;
    if (got != sizeof ex) return outcome::failure(string_printf("%s: excerpt %d is cut short", name, n));
    const std::string title = printable(ex.title, sizeof ex.title);
    const std::string body = printable(ex.text, sizeof ex.text);
    if (tabs) {
      std::printf("excerpt\t%d\t%s\t%s\n", n, title.c_str(), body.c_str());
    } else {
      std::printf("excerpt %d\n  title: %s\n  text:  %s\n", n, title.c_str(), body.c_str());
    }
  }
  return outcome::success();
}

}  // namespace

int main(int argc, char **argv) {
  tool_start(argc, argv, kUsage);
  bool tabs = false;
  long max_keywords = -1;
  const char *stored = nullptr;
  int c;
  while ((c = getopt(argc, argv, "tk:w:")) != -1) {
    if (c == 'w') {
      stored = optarg;
    } else if (c == 't') {
      tabs = true;
    } else if (c == 'k') {
      max_keywords = std::strtol(optarg, nullptr, 10);
    } else {
      return usage_error();
    }
  }
  if (stored != nullptr) {
    if (optind != argc) return usage_error();
    return exit_with(dump_stored(stored, tabs, max_keywords));
  }
  if (optind >= argc || argc - optind > 2) return usage_error();
  // A file that can't be opened ends the run; one cut short is reported and the run goes on.
  const char *update = argv[optind];
  header_t header;
  unique_file fp;
  if (outcome o = open_with_header(update, &header, &fp); !o.ok()) return exit_with(o);
  int status = exit_with(dump_update(fp.get(), header, update, tabs, max_keywords));
  if (optind + 1 < argc) {
    const char *excerpts = argv[optind + 1];
    if (outcome o = open_with_header(excerpts, &header, &fp); !o.ok()) return exit_with(o);
    status = std::max(status, exit_with(dump_excerpts(fp.get(), excerpts, tabs)));
  }
  return status;
}
