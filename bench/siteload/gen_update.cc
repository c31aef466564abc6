// bench_siteload_gen: writes the update file and the excerpt file of a generated parsed site,
// laid out as the parser lays out a site: one server, port 80, DIRS directories of pages,
// every page followed by KW keyword records drawn from a vocabulary of VOCAB words.
//
//   bench_siteload_gen PREFIX PAGES KW VOCAB CHANGED_EVERY [SITE]
//
// Writes PREFIX.update and PREFIX.excerpt. Every CHANGED_EVERY-th page (0: none) gets other
// keywords and another excerpt, which makes the "same site, a few pages changed" input. Site
// number SITE is a site of its own (address 10.1.X.Y, host siteSITE.bench.example, its own
// choice of words), so that a batch of many sites can be made; without it the site is
// bench.example at 10.0.0.10.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "excerpt.h"
#include "parser_entry.h"
#include "zindle.h"

namespace {

constexpr int kPagesPerDir = 100;

struct writer {
  std::FILE *fp;
  long count = 0;
  void put(std::uint16_t flags, std::int32_t parent, const std::string &name, std::uint32_t size = 0,
           std::uint16_t perms = 0, std::uint32_t date = 0, std::uint32_t rdate = 0) {
    parser_entry_t p;
    std::memset(&p, 0, sizeof p);
    p.core.flags = flags;
    p.core.parent_idx = parent;
    p.core.size = size;
    p.core.perms = perms;
    p.core.date = date;
    p.core.rdate = rdate;
    p.slen = static_cast<std::uint16_t>(name.size());
    std::fwrite(&p, sizeof p, 1, fp);
    std::fwrite(name.data(), 1, name.size(), fp);
    const std::size_t fill = (4 - (sizeof p + name.size()) % 4) % 4;
    std::fwrite("   ", 1, fill, fp);
    ++count;
  }
};

// A word of the vocabulary: letters only, 5 to 12 of them.
std::string word(std::uint32_t i) {
  std::string w;
  std::uint32_t v = i * 2654435761u;
  const int len = 5 + static_cast<int>(i % 8);
  for (int k = 0; k < len; ++k) {
    w.push_back(static_cast<char>('a' + v % 26));
    v = v / 26 + (i + 1) * 40503u;
  }
  return w + std::to_string(i % 97);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: bench_siteload_gen PREFIX PAGES KW VOCAB CHANGED_EVERY [SITE]\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const int pages = std::atoi(argv[2]);
  const int kw = std::atoi(argv[3]);
  const auto vocab = static_cast<std::uint32_t>(std::atoi(argv[4]));
  const int changed_every = std::atoi(argv[5]);
  // Site number N (0 to 65535) has an address of its own and its own choice of words; none:
  // 10.0.0.10.
  const int site = argc == 7 ? std::atoi(argv[6]) : -1;
  if (site > 65535 || (argc == 7 && site < 0)) return 2;
  const std::string host = site < 0 ? "bench.example" : "site" + std::to_string(site) + ".bench.example";
  if (pages <= 0 || kw <= 0 || vocab < static_cast<std::uint32_t>(kw)) return 2;
  std::vector<std::string> words;
  for (std::uint32_t i = 0; i < vocab; ++i) words.push_back(word(i));

  const int dirs = (pages + kPagesPerDir - 1) / kPagesPerDir;
  long records = 4 + dirs + dirs + static_cast<long>(pages) * (1 + kw);
  header_t h;
  std::memset(&h, 0, sizeof h);
  h.generated_by = PARSER;
  std::snprintf(h.primary_hostname, sizeof h.primary_hostname, "%s", host.c_str());
  // The header holds the address in network order.
  h.primary_ipaddr = site < 0 ? 0x0a00000au : htonl(0x0a010000u + static_cast<std::uint32_t>(site));
  std::strcpy(h.access_command, "80");
  h.no_recs = static_cast<aindex_t>(records);
  h.update_status = SUCCEED;
  h.retrieve_time = 1796112000;
  h.header_flags = HDR_GENERATED_BY | HDR_PRIMARY_HOSTNAME | HDR_PRIMARY_IPADDR | HDR_ACCESS_COMMAND | HDR_NO_RECS |
                   HDR_UPDATE_STATUS | HDR_RETRIEVE_TIME;

  std::FILE *up = std::fopen((prefix + ".update").c_str(), "wb");
  std::FILE *ex = std::fopen((prefix + ".excerpt").c_str(), "wb");
  if (up == nullptr || ex == nullptr) return 1;
  write_header(up, &h, nullptr, 0, 0);
  write_header(ex, &h, nullptr, 0, 0);
  writer w{up};
  w.put(SITE_ENTRY_DIR, -1, host, 1000, 0, 1790000000);
  w.put(SITE_ENTRY_SERVER_LIST, 0, host);
  w.put(SITE_ENTRY_DIR, 0, "80", 1000, 0, 1790000000);
  w.put(SITE_ENTRY_PORT_LIST, 2, "80");
  std::vector<std::int32_t> dir_rec;
  for (int d = 0; d < dirs; ++d) {
    dir_rec.push_back(static_cast<std::int32_t>(w.count));
    w.put(SITE_ENTRY_DIR, 2, "dir" + std::to_string(d), 1000, 0, 1790000000);
  }
  int page = 0;
  for (int d = 0; d < dirs; ++d) {
    w.put(SITE_ENTRY_DIR_LIST, dir_rec[static_cast<std::size_t>(d)], "dir" + std::to_string(d));
    for (int k = 0; k < kPagesPerDir && page < pages; ++k, ++page) {
      const bool changed = changed_every > 0 && page % changed_every == 0;
      w.put(SITE_ENTRY_PAGE, dir_rec[static_cast<std::size_t>(d)], "page" + std::to_string(page) + ".html",
            static_cast<std::uint32_t>(2000 + page), static_cast<std::uint16_t>(page), 1790000000, 1796112000);
      // Distinct words within the page: a start and a stride prime to the vocabulary's size.
      std::uint32_t start = static_cast<std::uint32_t>(page) * 7919u + (changed ? 104729u : 0u) +
                            (site < 0 ? 0u : static_cast<std::uint32_t>(site) * 1299709u);
      for (int i = 0; i < kw; ++i) {
        const std::uint32_t idx = (start + static_cast<std::uint32_t>(i) * 15485863u) % vocab;
        const std::uint32_t weight = i % 50 == 49 ? 0x80000000u : static_cast<std::uint32_t>((kw - i) * 1000003);
        w.put(SITE_ENTRY_KEYWORD, 0, words[idx], weight);
      }
      excerpt_t e;
      std::memset(&e, 0, sizeof e);
      std::snprintf(e.title, sizeof e.title, "Page %d%s", page, changed ? " (new)" : "");
      std::snprintf(e.text, sizeof e.text, "Generated page %d with %d keywords.", page, kw);
      std::fwrite(&e, sizeof e, 1, ex);
    }
  }
  if (w.count != records) {
    std::fprintf(stderr, "bench_siteload_gen: wrote %ld records, counted %ld\n", w.count, records);
    return 1;
  }
  if (std::fclose(up) != 0 || std::fclose(ex) != 0) return 1;
  std::printf("%ld\n", records);
  return 0;
}
