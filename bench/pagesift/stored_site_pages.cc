// bench_pagesift_stored_pages: writes the pages of the benchmark's stored sites, ready to be
// made into raw site files, parsed and loaded like any site: SITES directories OUT_DIR/site-S,
// each of plain HTML pages of WORDS_PER_PAGE words. Every word of the raw site file is held
// by one to SITES of those sites, so that the benchmarked parse finds its words in the start
// database. Prints the number of distinct words written.
//
//   bench_pagesift_stored_pages RAW_FILE SITES OUT_DIR [WORDS_PER_PAGE]
//
// Deterministic for a given raw file.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "bench_pagesift_stored_pages: %s\n", what.c_str());
  std::exit(1);
}

// The words of the page bytes of a raw file, as keyword extraction would find most of them.
std::vector<std::string> words_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("can't read " + path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::unordered_set<std::string> seen;
  std::vector<std::string> words;
  bool in_tag = false;
  std::string w;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '<') in_tag = true;
    if (!in_tag && std::isalnum(c)) {
      w.push_back(ch);
      continue;
    }
    if (c == '>') in_tag = false;
    if (w.size() >= 2 && w.size() <= 50 && seen.insert(w).second) words.push_back(w);
    w.clear();
  }
  return words;
}

// Writes one page of the words words[i] for i in [from, to) of a site's list.
void write_page(const std::filesystem::path &file, int site, size_t page, const std::vector<std::string> &words,
                size_t from, size_t to) {
  std::ofstream out(file, std::ios::binary);
  out << "<html><head><title>Stored site " << site << " page " << page << "</title></head>\n<body><p>";
  for (size_t i = from; i < to; ++i) out << words[i] << ((i - from) % 16 == 15 ? "\n" : " ");
  out << "</p></body></html>\n";
  if (!out) fail("can't write " + file.string());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: bench_pagesift_stored_pages RAW_FILE SITES OUT_DIR [WORDS_PER_PAGE]\n");
    return 2;
  }
  const int sites = std::atoi(argv[2]);
  const long per_page = argc == 5 ? std::atol(argv[4]) : 400;
  if (sites < 1 || per_page < 1) fail("SITES and WORDS_PER_PAGE must be positive");
  const std::vector<std::string> words = words_of(argv[1]);

  // Word i is held by the sites i, i+1, ... (mod SITES), one to SITES of them.
  std::vector<std::vector<std::string>> held(static_cast<size_t>(sites));
  std::mt19937 rng(7);
  for (size_t i = 0; i < words.size(); ++i) {
    const int holders = 1 + static_cast<int>(rng() % static_cast<unsigned>(sites));
    for (int k = 0; k < holders; ++k) held[(i + static_cast<size_t>(k)) % static_cast<size_t>(sites)].push_back(words[i]);
  }

  const std::filesystem::path out = argv[3];
  for (int s = 0; s < sites; ++s) {
    const std::filesystem::path dir = out / ("site-" + std::to_string(s));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) fail("can't make " + dir.string());
    const std::vector<std::string> &list = held[static_cast<size_t>(s)];
    const size_t step = static_cast<size_t>(per_page);
    size_t page = 0;
    for (size_t from = 0; from < list.size() || page == 0; from += step, ++page) {
      const size_t to = std::min(list.size(), from + step);
      write_page(dir / ("page" + std::to_string(page) + ".html"), s, page, list, from, to);
    }
  }
  std::printf("%zu\n", words.size());
  return 0;
}
