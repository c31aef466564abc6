// Throughput of page content analysis: keyword extraction plus excerpt extraction over a
// corpus of generated HTML pages of a few MB.
//
//   content_bench plain     fewer than ten stored sites: no string index is consulted
//   content_bench indexed   twelve stored sites, a string index of 500 000 keys and a start
//                           database: one exact search and one site count per keyword
//
// Prints stable "name value unit" lines. Times are the process's CPU time, so the figures are
// those of one core whatever else the machine is running.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "excerpt_extract.h"
#include "host_db_dir.h"
#include "keyword_extract.h"
#include "start_db_dir.h"
#include "startdb.h"
#include "stoplist.h"
#include "stridx_handle.h"
#include "wfiles_db.h"
#include "zindle.h"
#include "zindstridx.h"

namespace {

namespace fs = std::filesystem;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

constexpr int kPages = 120;
constexpr std::size_t kIndexKeys = 500000;

[[noreturn]] void die(const char *what) {
  std::fprintf(stderr, "content_bench: %s\n", what);
  std::exit(1);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A pronounceable pseudo-word from `rng`.
std::string pseudo_word(std::mt19937 &rng) {
  static const char *const syllables[] = {"ka", "lo", "mer", "ti", "san", "dor", "ve", "nu",
                                          "rel", "pa", "gis", "tho", "min", "bra", "cu", "el"};
  std::string w;
  const int n = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < n; ++i) w += syllables[rng() % 16];
  return w;
}

// Pages of realistic markup: the project's test pages as templates, and generated body text
// with tags, comments, entities and scripts, 15 to 60 KB each.
std::vector<std::string> make_corpus(std::vector<std::string> *vocabulary) {
  std::mt19937 rng(4242);
  std::vector<std::string> templates;
  for (const char *name : {"harbour-news.html", "recipe-card.html", "library-catalogue.html",
                           "weather-handbook.html"}) {
    templates.push_back(read_file(std::string(PAGESIFT_TESTDATA_DIR) + "/pages/" + name));
    if (templates.back().empty()) die("missing test pages");
  }
  for (int i = 0; i < 3000; ++i) vocabulary->push_back(pseudo_word(rng));
  std::vector<std::string> pages;
  for (int p = 0; p < kPages; ++p) {
    std::string page = "<html><head><title>Page " + std::to_string(p) + " " +
                       (*vocabulary)[rng() % 3000] + "</title>\n<script>var n = " +
                       std::to_string(p) + "; if (n < 3) { go(n); }</script>\n</head><body>\n";
    const std::size_t target = 15000 + rng() % 45000;
    while (page.size() < target) {
      switch (rng() % 6) {
        case 0:
          page += templates[rng() % templates.size()].substr(0, 1500);
          break;
        case 1:
          page += "<!-- block " + std::to_string(rng()) + " -->\n";
          break;
        default: {
          page += "<p class=\"text\">";
          const int words = 20 + static_cast<int>(rng() % 60);
          for (int w = 0; w < words; ++w) {
            // Zipf-like: low ranks far more often.
            const std::size_t r = static_cast<std::size_t>(std::pow(rng() % 1000 / 1000.0, 3) * 3000);
            page += (*vocabulary)[r % 3000];
            page += (rng() % 11 == 0) ? " &amp; " : (rng() % 13 == 0 ? "&eacute; " : " ");
          }
          page += "</p>\n";
        }
      }
    }
    page += "</body></html>\n";
    pages.push_back(std::move(page));
  }
  return pages;
}

void make_dirs(const std::string &root) {
  for (const char *d : {"db/host_db", "db/vidodeza_db/start_db", "db/tmp"}) {
    fs::create_directories(fs::path(root) / d);
  }
  if (set_master_db_dir((root + "/db").c_str()) == nullptr) die("master directory");
  if (set_host_db_dir("") == nullptr) die("host directory");
  if (set_start_db_dir("", "vidodeza") == nullptr) die("start directory");
  if (set_wfiles_db_dir("") == nullptr) die("web-index directory");
  // An empty start host table: no sites registered yet.
  std::ofstream(root + "/db/vidodeza_db/start_db/start-table").flush();
}

// 500 000 keys: the corpus vocabulary and generated words; the vocabulary's keys are held by
// a few of twelve sites in the start database.
unique_stridx make_index(const std::string &dir, const std::vector<std::string> &vocabulary) {
  unique_stridx handle(zindNewStrIdx());
  zind_stridx_handle *h = handle.get();
  if (h == nullptr || zindCreateStrIdx(h, dir.c_str(), STRIDX_WORDS) != 1) die("create index");
  std::set<std::string> seen;
  std::vector<unsigned long> vocab_starts;
  for (const std::string &w : vocabulary) {
    unsigned long start = 0;
    if (zindAppendKey(h, w.c_str(), &start) != 1) die("append key");
    if (seen.insert(w).second) vocab_starts.push_back(start);
  }
  std::mt19937 rng(7);
  char key[64];
  for (std::size_t i = seen.size(); i < kIndexKeys; ++i) {
    std::snprintf(key, sizeof key, "%s%zu", pseudo_word(rng).c_str(), i);
    unsigned long start = 0;
    if (zindAppendKey(h, key, &start) != 1) die("append key");
  }
  zindCloseStrIdx(h);
  if (zindOpenStrIdx(h, dir.c_str(), STRIDX_BUILD) != 1 || zindBuildStrIdx(h) != 1) die("build index");
  zindCloseStrIdx(h);

  file_info_t *start_db = create_finfo();
  if (open_start_dbs(start_db, nullptr, O_RDWR) != A_OK) die("start database");
  for (std::size_t i = 0; i < vocab_starts.size(); ++i) {
    const int holders = 1 + static_cast<int>(i % 11);
    for (int site = 0; site < holders; ++site) {
      update_start_dbs(start_db, static_cast<int>(vocab_starts[i]), site, 1);
    }
  }
  close_start_dbs(start_db, nullptr);
  destroy_finfo(start_db);

  if (zindOpenStrIdx(h, dir.c_str(), STRIDX_SEARCH) != 1) die("open index");
  return handle;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "plain";
  const bool indexed = mode == "indexed";
  // An optional round count replaces the two seconds (for profiling under a simulator).
  const int fixed_rounds = argc > 2 ? std::atoi(argv[2]) : 0;
  char root_buf[] = "/tmp/content-bench-XXXXXX";
  if (mkdtemp(root_buf) == nullptr) die("temporary directory");
  const std::string root = root_buf;
  make_dirs(root);
  stoplist_load((std::string(PAGESIFT_TESTDATA_DIR) + "/pages/stoplist").c_str());

  std::vector<std::string> vocabulary;
  const std::vector<std::string> pages = make_corpus(&vocabulary);
  std::vector<std::FILE *> files;
  std::size_t bytes = 0;
  for (const std::string &p : pages) {
    std::FILE *fp = std::tmpfile();
    if (fp == nullptr || std::fwrite(p.data(), 1, p.size(), fp) != p.size()) die("page file");
    files.push_back(fp);
    bytes += p.size();
  }
  std::FILE *sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) die("/dev/null");

  unique_stridx strhan;
  if (indexed) {
    const std::string wdir = get_wfiles_db_dir();
    for (int i = 0; i < 12; ++i) {
      std::ofstream(wdir + "/10.0.0." + std::to_string(i) + ":80.excerpt").put('\n');
    }
    strhan = make_index(wdir, vocabulary);
  }

  // Warm up once, then repeat the corpus for at least two seconds of CPU time.
  auto run_corpus = [&] {
    for (std::FILE *fp : files) {
      std::rewind(fp);
      keyword_extract(fp, sink, strhan.get());
      excerpt_extract(fp, sink);
    }
  };
  run_corpus();
  int rounds = 0;
  const double t0 = cpu_seconds();
  double seconds = 0;
  do {
    run_corpus();
    ++rounds;
    seconds = cpu_seconds() - t0;
  } while (seconds < 2.0 && (fixed_rounds == 0 || rounds < fixed_rounds));

  const double mb = static_cast<double>(bytes) * rounds / (1024.0 * 1024.0);
  const char *name = indexed ? "content_indexed" : "content_plain";
  std::printf("%s_corpus %.2f MB\n", name, static_cast<double>(bytes) / (1024.0 * 1024.0));
  std::printf("%s_throughput %.1f MB/s\n", name, mb / seconds);
  std::printf("%s_pages %.0f pages/s\n", name, pages.size() * rounds / seconds);
  if (indexed) std::printf("%s_index_keys %zu keys\n", name, kIndexKeys);

  strhan.reset();
  for (std::FILE *fp : files) std::fclose(fp);
  std::fclose(sink);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
