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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "excerpt.h"
#include "parser_entry.h"
#include "stored_dump.h"
#include "unique_file.h"
#include "zindle.h"

namespace {

constexpr size_t kMaxName = 0xffff;

const char *kind_name(u16 flags) {
  switch (flags) {
    case 0x0: return "leaf";
    case 0x1: return "dir";
    case 0x41: return "dir+page";
    case 0x40: return "page";
    case 0x20: return "server-list";
    case 0x10: return "port-list";
    case 0x4: return "dir-list";
    case 0x8: return "keyword";
    default: return "other";
  }
}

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

unique_file open_with_header(const char *name, header_t *header) {
  unique_file fp(std::fopen(name, "rb"));
  if (fp == nullptr) {
    std::fprintf(stderr, "sitedump: can't open %s\n", name);
    std::exit(1);
  }
  if (read_header(fp.get(), header, nullptr, 0, 0) == ERROR) {
    std::fprintf(stderr, "sitedump: %s has no site header\n", name);
    std::exit(1);
  }
  return fp;
}

int dump_update(const char *name, bool tabs, long max_keywords) {
  header_t header;
  const unique_file fp = open_with_header(name, &header);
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
    const size_t got = std::fread(&pent, 1, sizeof pent, fp.get());
    if (got == 0) break;
    if (got != sizeof pent) {
      std::fprintf(stderr, "sitedump: %s: record %d is cut short\n", name, n);
      return 1;
    }
    const size_t fill = (4 - (pent.slen + sizeof pent) % 4) % 4;
    if (std::fread(text.data(), 1, pent.slen + fill, fp.get()) != pent.slen + fill) {
      std::fprintf(stderr, "sitedump: %s: name of record %d is cut short\n", name, n);
      return 1;
    }
    const core_site_entry_t &c = pent.core;
    const std::string label = printable(text.data(), pent.slen);
    int d = 0;
    if (c.flags == 0x8) {
      d = page_depth + 1;
    } else if (c.parent_idx >= 0 && c.parent_idx < static_cast<int>(depth.size())) {
      d = depth[c.parent_idx] + 1;
    }
    depth.push_back(d);
    if (c.flags != 0x8) flush_hidden();
    if (c.flags & 0x40) page_depth = d;
    const bool page = (c.flags & 0x40) != 0;
    if (c.flags == 0x8 && max_keywords >= 0 && keywords_shown >= max_keywords) {
      ++keywords_hidden;
      continue;
    }
    if (c.flags == 0x8) ++keywords_shown;
    if (tabs) {
      std::printf("record\t%d\t%d\t%s\t%s\t%u\t%s\t%d\t%s\t%s\n", n, d, kind_name(c.flags), label.c_str(), c.size,
                  stamp(c.date).c_str(), c.parent_idx, page ? std::to_string(c.perms).c_str() : "-",
                  stamp(c.rdate).c_str());
    } else if (c.flags == 0x8) {
      std::printf("%6d %*s%-24s keyword  weight %.6f\n", n, 2 * d, "", label.c_str(),
                  static_cast<s32>(c.size) / 2147483647.0);
    } else {
      std::printf("%6d %*s%-24s %-11s size %u date %s parent %d", n, 2 * d, "", label.c_str(), kind_name(c.flags),
                  c.size, stamp(c.date).c_str(), c.parent_idx);
      if (page) std::printf(" excerpt %u retrieved %s", c.perms, stamp(c.rdate).c_str());
      std::printf("\n");
    }
  }
  flush_hidden();
  return 0;
}

int dump_excerpts(const char *name, bool tabs) {
  header_t header;
  const unique_file fp = open_with_header(name, &header);
  if (!tabs) std::printf("== excerpt file %s\n", name);
  excerpt_t ex;
  int n = 0;
  for (;; ++n) {
    const size_t got = std::fread(&ex, 1, sizeof ex, fp.get());
    if (got == 0) break;
    if (got != sizeof ex) {
      std::fprintf(stderr, "sitedump: %s: excerpt %d is cut short\n", name, n);
      return 1;
    }
    const std::string title = printable(ex.title, sizeof ex.title);
    const std::string body = printable(ex.text, sizeof ex.text);
    if (tabs) {
      std::printf("excerpt\t%d\t%s\t%s\n", n, title.c_str(), body.c_str());
    } else {
      std::printf("excerpt %d\n  title: %s\n  text:  %s\n", n, title.c_str(), body.c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  bool tabs = false;
  long max_keywords = -1;
  const char *usage =
      "usage: sitedump [-t] [-k N] UPDATE_FILE [EXCERPT_FILE]\n"
      "       sitedump [-t] [-k N] -w STORED_SITE_FILE\n";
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
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (stored != nullptr) {
    if (optind != argc) {
      std::fputs(usage, stderr);
      return 2;
    }
    return dump_stored(stored, tabs, max_keywords);
  }
  if (optind >= argc || argc - optind > 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  int status = dump_update(argv[optind], tabs, max_keywords);
  if (optind + 1 < argc) status |= dump_excerpts(argv[optind + 1], tabs);
  return status;
}
