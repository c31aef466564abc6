// bench_pagesift_wfiles: fills the web-index directory of an installation for the
// benchmark: a string index of KEYS keys (the words of the raw site file first, then
// synthetic keys), built; SITES stored sites (site files and excerpt files), and a start
// database that gives every word of the raw site file a few of those sites.
//
//   bench_pagesift_wfiles HOME RAW_FILE SITES KEYS
//
// HOME is the installation's home directory (with db/, db/host_db and
// db/vidodeza_db/start_db present).
#include <fcntl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "excerpt.h"
#include "host_db_dir.h"
#include "site_entry.h"
#include "start_db_dir.h"
#include "startdb.h"
#include "wfiles_db.h"
#include "zindle.h"
#include "zindstridx.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "bench_pagesift_wfiles: %s\n", what);
  std::exit(1);
}

// The words of the page bytes of a raw file, as keyword extraction would find most of them.
std::vector<std::string> words_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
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

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_pagesift_wfiles HOME RAW_FILE SITES KEYS\n");
    return 2;
  }
  const std::string home = argv[1];
  const int sites = std::atoi(argv[3]);
  const long keys = std::atol(argv[4]);
  const std::string master = home + "/db";
  const std::string wdir = master + "/vidodeza_db";
  if (set_master_db_dir(master.c_str()) == nullptr || set_start_db_dir("", "vidodeza") == nullptr ||
      set_host_db_dir("") == nullptr || set_wfiles_db_dir("") == nullptr) {
    fail("the installation's directories are missing");
  }

  // The string index.
  const std::vector<std::string> words = words_of(argv[2]);
  std::vector<unsigned long> word_starts;
  zind_stridx_handle *h = zindNewStrIdx();
  if (h == nullptr || !zindCreateStrIdx(h, wdir.c_str(), 1)) fail("can't create the string index");
  for (const std::string &w : words) {
    unsigned long start = 0;
    if (!zindAppendKey(h, w.c_str(), &start)) fail("can't append a key");
    word_starts.push_back(start);
  }
  char key[64];
  for (long i = static_cast<long>(words.size()); i < keys; ++i) {
    std::snprintf(key, sizeof key, "zq%lxk%ld", i * 2654435761L % 1000003L, i);
    unsigned long start = 0;
    if (!zindAppendKey(h, key, &start)) fail("can't append a synthetic key");
  }
  zindCloseStrIdx(h);
  if (!zindOpenStrIdx(h, wdir.c_str(), STRIDX_BUILD) || !zindBuildStrIdx(h)) fail("can't build the string index");
  zindCloseStrIdx(h);
  zindFreeStrIdx(&h);

  // The stored sites: one page record each, with its excerpt.
  for (int s = 0; s < sites; ++s) {
    char name[64];
    std::snprintf(name, sizeof name, "10.0.%d.%d", s / 200, s % 200 + 1);
    const std::string base = std::string(wfiles_db_filename(name, 80));
    full_site_entry_t rec;
    std::memset(&rec, 0, sizeof rec);
    rec.flags = 0x40;
    rec.strt_1 = static_cast<int32_t>(word_starts.empty() ? 0 : word_starts[0]);
    rec.core.entry.size = 1000;
    excerpt_t ex;
    std::memset(&ex, 0, sizeof ex);
    std::snprintf(ex.title, sizeof ex.title, "Stored site %d", s);
    FILE *f = std::fopen(base.c_str(), "wb");
    FILE *e = std::fopen((base + ".excerpt").c_str(), "wb");
    if (f == nullptr || e == nullptr) fail("can't write a stored site");
    std::fwrite(&rec, sizeof rec, 1, f);
    std::fwrite(&ex, sizeof ex, 1, e);
    std::fclose(f);
    std::fclose(e);
  }

  // The start database: every word of the site is held by a few of the stored sites.
  file_info_t *start_db = create_finfo();
  if (start_db == nullptr || open_start_dbs(start_db, nullptr, O_RDWR) == ERROR) fail("can't open the start database");
  std::vector<host_table_index_t> index(sites);
  for (int s = 0; s < sites; ++s) {
    char host[64];
    std::snprintf(host, sizeof host, "site%d.bench.example", s);
    if (host_table_add(static_cast<ip_addr_t>(0x0a000000u + static_cast<unsigned>(s)), host, 80, &index[s]) == ERROR) {
      fail("can't add a site to the start host table");
    }
  }
  std::mt19937 rng(7);
  for (size_t i = 0; i < word_starts.size(); ++i) {
    const int holders = 1 + static_cast<int>(rng() % static_cast<unsigned>(sites));
    for (int k = 0; k < holders; ++k) {
      if (update_start_dbs(start_db, static_cast<int>(word_starts[i]), index[(i + static_cast<size_t>(k)) % sites], 1) == ERROR) {
        fail("can't update the start database");
      }
    }
  }
  if (close_start_dbs(start_db, nullptr) == ERROR) fail("can't close the start database");
  destroy_finfo(start_db);
  std::printf("%zu words, %ld keys, %d sites\n", words.size(), keys, sites);
  return 0;
}
