// bench_pagesift_site: writes a raw site file of generated pages for the benchmark.
//
//   bench_pagesift_site RAW_FILE PAGES SAMPLE_DIR [SEED]
//
// Every page is built from the paragraphs of the sample pages in SAMPLE_DIR, shuffled and
// varied with words from a synthetic vocabulary of 20000 words, 6 to 20 KiB of HTML with a
// head, a title, navigation, headings, lists and a table, spread over directories like a
// real site. Deterministic for a given seed.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sub_header.h"
#include "zindle.h"

namespace {

// Walks every regular file under dir, recursively, and collects each span from "<p" up to and
// including the next "</p>"; the search resumes at that closing tag, and a file whose last "<p"
// has no "</p>" after it stops being scanned there.
std::vector<std::string> sample_paragraphs(const std::string &dir) {
  std::vector<std::string> paras;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t pos = 0; (pos = text.find("<p", pos)) != std::string::npos;) {
      const size_t end = text.find("</p>", pos);
      if (end == std::string::npos) break;
      paras.push_back(text.substr(pos, end + 4 - pos));
      pos = end;
    }
  }
  // Keeps the list non-empty, which main needs because it draws paragraphs with rng() %
  // paras.size().
  if (paras.empty()) paras.push_back("<p>Harbour tides and charts.</p>");
  return paras;
}

// Builds n words of one to four syllables, each an onset, a vowel and a coda; an empty coda gives
// open syllables. Words are not deduplicated, so the same spelling can sit at two ranks.
std::vector<std::string> vocabulary(std::mt19937 &rng, int n) {
  static const char *const onsets[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t",
                                       "v", "w", "br", "ch", "st", "tr", "sh", "pl", "gr", "th"};
  static const char *const vowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "io"};
  static const char *const codas[] = {"", "n", "r", "s", "t", "l", "nd", "rt", "ng", "ck"};
  std::vector<std::string> words;
  std::uniform_int_distribution<int> syll(1, 4);
  for (int i = 0; i < n; ++i) {
    std::string w;
    for (int s = syll(rng); s > 0; --s) {
      w += onsets[rng() % std::size(onsets)];
      w += vowels[rng() % std::size(vowels)];
      w += codas[rng() % std::size(codas)];
    }
    words.push_back(w);
  }
  return words;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_pagesift_site RAW_FILE PAGES SAMPLE_DIR [SEED]\n");
    return 2;
  }
  const int pages = std::atoi(argv[2]);
  // Without a fourth argument the fixed seed is used, so two runs with the same arguments write
  // the same file.
  std::mt19937 rng(argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 20261215u);
  const std::vector<std::string> paras = sample_paragraphs(argv[3]);
  const std::vector<std::string> words = vocabulary(rng, 20000);
  // Word frequencies follow a steep curve, as in real text.
  std::vector<double> frequency(words.size());
  // Weight 1/(1+rank): rank 0 weighs 1, rank 1 weighs 0.5 and rank 9 weighs 0.1, so the first word
  // is drawn ten times as often as the tenth.
  for (size_t i = 0; i < frequency.size(); ++i) frequency[i] = 1.0 / (1.0 + static_cast<double>(i));
  std::discrete_distribution<int> pick_word(frequency.begin(), frequency.end());
  std::uniform_int_distribution<int> size_kib(6, 20);

  FILE *out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // Zeroing first leaves every field not set below at zero; header_flags then names the seven
  // fields that are filled in.
  header_t h;
  std::memset(&h, 0, sizeof h);
  h.generated_by = RETRIEVE;
  std::strcpy(h.primary_hostname, "www.bench.example");
  h.primary_ipaddr = inet_addr("192.0.2.77");
  std::strcpy(h.access_methods, "http");
  std::strcpy(h.access_command, "80");
  h.retrieve_time = 1796083200u;
  h.format = FRAW;
  h.header_flags = HDR_GENERATED_BY | HDR_PRIMARY_HOSTNAME | HDR_PRIMARY_IPADDR | HDR_ACCESS_METHODS |
                   HDR_ACCESS_COMMAND | HDR_RETRIEVE_TIME | HDR_FORMAT;
  write_header(out, &h, nullptr, 0, 0);

  for (int i = 0; i < pages; ++i) {
    // The target is 6144 to 20480 bytes. Blocks are appended whole until the body reaches it, so a
    // page can run past the target by up to one block.
    const size_t target = static_cast<size_t>(size_kib(rng)) * 1024;
    std::string body = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"iso-8859-1\">\n<title>";
    for (int t = 0; t < 5; ++t) body += words[pick_word(rng)] + (t < 4 ? " " : "");
    body += "</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n"
            "<!-- navigation -->\n<div class=\"nav\"><a href=\"/index.html\">Home</a> | "
            "<a href=\"/docs/\">Docs</a></div>\n<h1>" + words[pick_word(rng)] + " " + words[pick_word(rng)] + "</h1>\n";
    while (body.size() < target) {
      // Four block kinds, equally likely: a sample paragraph, a generated paragraph, a five-item
      // link list, or a four-row table.
      switch (rng() % 4) {
        case 0: body += paras[rng() % paras.size()] + "\n"; break;
        case 1: {
          body += "<p>";
          // w counts down from a start of 40 to 119, and each word whose w is a multiple of 11 is
          // followed by a comma; from 44, the words at 44, 33, 22 and 11 get commas.
          for (int w = 40 + static_cast<int>(rng() % 80); w > 0; --w) body += words[pick_word(rng)] + (w % 11 ? " " : ", ");
          body += "&amp; " + words[pick_word(rng)] + ".</p>\n";
          break;
        }
        case 2: {
          body += "<ul>\n";
          for (int li = 0; li < 5; ++li) body += "<li><a href=\"/p" + std::to_string(rng() % 100) + ".html\">" + words[pick_word(rng)] + " " + words[pick_word(rng)] + "</a></li>\n";
          body += "</ul>\n";
          break;
        }
        default: {
          body += "<table border=\"1\">\n";
          for (int r = 0; r < 4; ++r) body += "<tr><td>" + words[pick_word(rng)] + "</td><td>" + std::to_string(rng() % 10000) + "</td></tr>\n";
          body += "</table>\n";
        }
      }
    }
    body += "</body>\n</html>\n";

    sub_header_t sh;
    std::memset(&sh, 0, sizeof sh);
    // Spreads pages over 9 top directories and 37 subdirectories by page number; page 40 becomes
    // /s4/d3/page40.html.
    std::snprintf(sh.local_url, sizeof sh.local_url, "/s%d/d%d/page%d.html", i % 9, i % 37, i);
    std::strcpy(sh.state, "New");
    std::strcpy(sh.server, "www.bench.example");
    std::strcpy(sh.type, "text/html");
    sh.port = 80;
    // Both sizes are the body's length, the exact number of bytes written right after this
    // sub-header.
    sh.size = static_cast<u32>(body.size());
    sh.fsize = static_cast<u32>(body.size());
    // The date rises by one per page, so no two pages share a date.
    sh.date = 1790000000u + static_cast<u32>(i);
    sh.format = FRAW;
    sh.sub_header_flags = SUB_HDR_LOCAL_URL | SUB_HDR_STATE | SUB_HDR_SERVER | SUB_HDR_TYPE | SUB_HDR_PORT |
                          SUB_HDR_SIZE | SUB_HDR_FILE_SIZE | SUB_HDR_DATE | SUB_HDR_FORMAT;
    // Each page is its sub-header followed directly by its body, so the pages follow the file
    // header in order.
    write_sub_header(out, &sh, nullptr, 0, 0);
    std::fwrite(body.data(), 1, body.size(), out);
  }
  // Buffered writes can fail only at close, so its result decides the exit status.
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
