/*
 * Builds the fixtures of the search tests and reads back their results. parse_and_load writes a
 * site's pages into a directory and runs siteraw, pagesift and siteload on it in that order, each
 * step reading the files of the one before; load_sample_with_titles instead edits the testdata
 * excerpt file and loads it. sitesearch and start_search_server run the search program over the
 * home's db, the server being polled until it prints where it listens. parse_json_hits reads
 * --json output with a small reader of flat objects, and reference_ranking ranks the stored pages
 * straight from the start table, the string index names and the stored site files.
 */
#include "search_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "startdb.h"
#include "stored_site.h"

namespace search_test {

namespace fs = std::filesystem;

// The root page "/" and the page "/docs/index.html" are both written as index.html files of their
// directories by parse_and_load.
const site_spec kHarbour = {
    "192.0.2.1",
    "www.harbour.example",
    80,
    {{"/", "<html><head><title>Welcome</title></head><body>Tide tide tide harbour quay</body></html>"},
     {"/docs/tables.html", "<html><head><title>Tables</title></head><body>tide tables moon spring neap tides</body></html>"},
     {"/docs/index.html", "<html><head><title>Documents</title></head><body>documents listing tides</body></html>"},
     {"/news.html", "<html><body>ferry timetable winter harbour</body></html>"}}};

namespace {

std::string long_words_page() {
  std::string body;
  // Each of the eight letters c gives 28 copies of c, then "xyzzyq", then c again: 35 bytes,
  // followed by a space.
  for (char c : std::string("abcdefgh")) body += std::string(28, c) + "xyzzyq" + c + " ";
  return "<html><body>" + body + " harbour</body></html>";
}

}  // namespace

const site_spec kLongWords = {"192.0.2.40", "long.example", 80, {{"/a.html", long_words_page()}}};

void parse_and_load(const scratch_home &home, const site_spec &site, const bool build_index) {
  // address-port names both the page directory and the prefix of the raw and parsed files, so
  // different sites loaded into one home keep separate files.
  const std::string name = site.address + "-" + std::to_string(site.port);
  const std::string dir = home.work() + "/pages-" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  bool root = false;
  for (const auto &[url, html] : site.pages) {
    // Drops the leading '/' and maps directory URLs to their index.html: "/" becomes "index.html"
    // and "/docs/" becomes "docs/index.html".
    std::string rel = url.substr(1);
    if (rel.empty() || rel.back() == '/') rel += "index.html";
    // -R is passed to siteraw only when the site has a "/" page.
    if (url == "/") root = true;
    fs::create_directories(fs::path(dir + "/" + rel).parent_path());
    // Written in binary mode, so the HTML reaches siteraw byte for byte.
    std::ofstream(dir + "/" + rel, std::ios::binary) << html;
  }
  const std::string prefix = home.work() + "/" + name;
  std::vector<std::string> args = {"-o", prefix + ".raw", "-s", site.server, "-a", site.address,
                                   "-p", std::to_string(site.port), "-t", "20261201080000"};
  if (root) args.push_back("-R");
  args.push_back(dir);
  const run_result raw = testsupport::run_tool("siteraw", args, home.root());
  ASSERT_EQ(raw.status, 0) << raw.output;
  const run_result parsed =
      testsupport::run_tool("pagesift", {"-i", prefix + ".raw", "-o", prefix, "-L", "logs/run.log"}, home.root());
  ASSERT_EQ(parsed.status, 0) << parsed.output;
  std::string update;
  // pagesift's update file is found by scanning the work directory for a name that begins with
  // address-port_ and ends in .update; should several match, the last one the directory listing
  // returns is used.
  for (const auto &e : fs::directory_iterator(home.work())) {
    const std::string f = e.path().filename().string();
    if (f.rfind(name + "_", 0) == 0 && e.path().extension() == ".update") update = e.path().string();
  }
  ASSERT_FALSE(update.empty()) << "no update file for " << name;
  // -b is added only when build_index is set; the update file is always the last argument.
  std::vector<std::string> load_args = {"-M", home.root() + "/db", "-r"};
  if (build_index) load_args.push_back("-b");
  load_args.push_back(update);
  const run_result loaded = testsupport::run_tool("siteload", load_args, home.root());
  ASSERT_EQ(loaded.status, 0) << loaded.output;
}

void load_sample_with_titles(const scratch_home &home, const std::vector<std::string> &titles) {
  // The excerpt file is a header followed by 640-byte records, each opening with the page's
  // title in 128 bytes padded with zero bytes.
  std::string excerpt = testsupport::read_file(PAGESIFT_TESTDATA_DIR "/load/site.excerpt");
  // Records begin right after the "@header_end\n" line, whose 12 bytes are skipped.
  const std::size_t records = excerpt.find("@header_end\n") + 12;
  // The file must reach past the last record replaced, so every title lands inside an existing
  // record.
  ASSERT_GT(excerpt.size(), records + titles.size() * 640);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    std::string field = titles[i];
    // A title is cut to 128 bytes or padded with zero bytes up to 128, so the replacement never
    // changes the file's length or moves later records.
    field.resize(128, '\0');
    excerpt.replace(records + i * 640, 128, field);
  }
  home.write_file("work/site.excerpt", excerpt);
  // The testdata update file is copied unchanged beside the edited excerpt and handed to siteload
  // with -r and -b.
  home.write_file("work/site.update", testsupport::read_file(PAGESIFT_TESTDATA_DIR "/load/site.update"));
  const run_result r =
      testsupport::run_tool("siteload", {"-M", home.root() + "/db", "-r", "-b", home.work() + "/site.update"}, home.root());
  ASSERT_EQ(r.status, 0) << r.output;
}

run_result sitesearch(const scratch_home &home, const std::vector<std::string> &args) {
  // -M HOME/db always comes first, ahead of the caller's arguments.
  std::vector<std::string> all = {"-M", home.root() + "/db"};
  all.insert(all.end(), args.begin(), args.end());
  return testsupport::run_tool("sitesearch", all, home.root());
}

search_server start_search_server(const scratch_home &home, const std::vector<std::string> &extra) {
  testsupport::run_options options;
  options.cwd = home.root();
  options.env = {{"ZIND_USER", testsupport::kNoSuchUser}};
  // Port 0 leaves the choice of a free port to the system; the real one is read from the server's
  // output.
  std::vector<std::string> argv = {testsupport::built_program("sitesearch"), "-M", home.root() + "/db", "--serve",
                                   "127.0.0.1:0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  search_server s;
  s.process = std::make_unique<testsupport::background_process>(argv, options);
  const std::string marker = "serving http://127.0.0.1:";
  // Polls the output up to 1500 times, 20 ms apart (about 30 seconds), and stops once url is set;
  // on timeout url stays "" and port 0.
  for (int i = 0; i < 1500 && s.url.empty(); ++i) {
    const std::string out = s.process->output();
    const std::size_t at = out.find(marker);
    // A line counts only once its newline has arrived, so a half-written port is never parsed.
    const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
    if (end != std::string::npos) {
      s.url = out.substr(at + 8, end - at - 8);
      s.port = std::atoi(out.c_str() + at + marker.size());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return s;
}

std::string stored_path(const scratch_home &home, const site_spec &site) {
  // Stored site files are named ADDRESS:PORT inside the home's wfiles directory.
  return home.wfiles_dir() + "/" + site.address + ":" + std::to_string(site.port);
}

namespace {

// A reader of the flat JSON objects that sitesearch prints.
class json_reader {
 public:
  // Keeps a reference to s, which must outlive the reader; any failure sets ok_ to false for good.
  explicit json_reader(const std::string &s) : s_(s) {}
  bool ok() const { return ok_; }
  // Skips spaces only, which is all the separators the reader expects between tokens.
  void skip() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  bool eat(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  std::string string() {
    std::string out;
    // The comma expression marks the failure and still returns the empty string.
    if (!eat('"')) return fail(), out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\' && i_ < s_.size()) {
        const char e = s_[i_++];
        if (e == 'u' && i_ + 4 <= s_.size()) {
          const unsigned v = static_cast<unsigned>(std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16));
          i_ += 4;
          if (v < 0x80) {
            out += static_cast<char>(v);
          } else {
            out += static_cast<char>(0xc0 | (v >> 6));
            out += static_cast<char>(0x80 | (v & 0x3f));
          }
          continue;
        }
        c = e == 'n' ? '\n' : e;
      }
      out += c;
    }
    if (!eat('"')) fail();
    return out;
  }
  // Returns the raw text up to the next ',', '}' or ']', as used for numbers and null.
  std::string scalar() {
    skip();
    const std::size_t from = i_;
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']') ++i_;
    return s_.substr(from, i_ - from);
  }
  // Returns '\0' at the end of the text, which matches neither '}' nor ']' nor '"'.
  char peek() {
    skip();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  void fail() { ok_ = false; }

 private:
  const std::string &s_;
  std::size_t i_ = 0;
  bool ok_ = true;
};

// Keys may come in any order; each value may be followed by a comma, and an unknown key or
// malformed value is recorded as a test failure while the partly filled hit is still returned.
json_hit parse_one(const std::string &line) {
  json_hit h;
  json_reader r(line);
  if (!r.eat('{')) {
    ADD_FAILURE() << "not a JSON object: " << line;
    return h;
  }
  while (r.ok() && r.peek() != '}') {
    const std::string key = r.string();
    if (!r.eat(':')) r.fail();
    if (key == "url") {
      h.url = r.string();
    } else if (key == "title") {
      h.title = r.string();
    } else if (key == "text") {
      h.text = r.string();
    } else if (key == "continue") {
      // "continue" is either a string or null; null leaves next as "", and anything else fails the
      // object.
      if (r.peek() == '"')
        h.next = r.string();
      else if (r.scalar() != "null")
        r.fail();
    } else if (key == "keywords") {
      if (!r.eat('[')) r.fail();
      while (r.ok() && r.peek() != ']') {
        h.keywords.push_back(r.string());
        r.eat(',');
      }
      r.eat(']');
    } else if (key == "number") {
      h.number = std::strtol(r.scalar().c_str(), nullptr, 10);
    } else if (key == "score") {
      h.score = std::strtod(r.scalar().c_str(), nullptr);
    } else if (key == "infinite") {
      h.infinite = static_cast<int>(std::strtol(r.scalar().c_str(), nullptr, 10));
    } else {
      ADD_FAILURE() << "unknown field " << key << " in " << line;
      r.fail();
    }
    r.eat(',');
  }
  if (!r.ok() || !r.eat('}')) ADD_FAILURE() << "bad JSON object: " << line;
  return h;
}

}  // namespace

// Only lines beginning with '{' are parsed as results; every other line of the output is skipped.
std::vector<json_hit> parse_json_hits(const std::string &output) {
  std::vector<json_hit> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] == '{') out.push_back(parse_one(line));
  return out;
}

std::vector<expected_hit> reference_ranking(
    const scratch_home &home, const std::vector<std::string> &words, bool any,
    const std::function<bool(const std::string &word, const std::string &keyword)> &matches) {
  struct ranked {
    expected_hit hit;
    int site;
    std::size_t recno;
  };
  std::vector<ranked> all;
  // The start table is read as an array of host_table_t entries; an entry's position in it is the
  // site index used when breaking ties.
  const std::string table = testsupport::read_file(home.wfiles_dir() + "/start_db/start-table");
  stridx_names names;
  const outcome names_open = names.open(home.wfiles_dir());
  EXPECT_TRUE(names_open.ok()) << names_open.message();
  for (std::size_t site = 0; site < table.size() / sizeof(host_table_t); ++site) {
    host_table_t e;
    std::memcpy(&e, table.data() + site * sizeof e, sizeof e);
    // Entries whose ipaddr is 0 are skipped, while the remaining entries keep their table position
    // as site index.
    if (e.ipaddr == 0) continue;
    char dotted[32];
    // The address bytes are printed in memory order, giving the dotted form that names the stored
    // site file ADDRESS:PORT.
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&e.ipaddr);
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    stored_site s;
    const outcome site_open = s.open(home.wfiles_dir() + "/" + dotted + ":" + std::to_string(e.port));
    EXPECT_TRUE(site_open.ok()) << site_open.message();
    for (const stored_page &p : s.pages()) {
      // Per query word: the best weight among the page's matching keywords, and whether any
      // keyword matched at all.
      std::vector<double> best(words.size(), -1);
      std::vector<bool> seen(words.size(), false);
      // A page's keywords are the keyword_count records starting at first_keyword, each named
      // through strt_1 in the string index.
      for (std::size_t k = 0; k < p.keyword_count; ++k) {
        const full_site_entry_t r = s.record(p.first_keyword + k);
        std::string key;
        EXPECT_TRUE(names.name(r.strt_1, &key));
        for (std::size_t w = 0; w < words.size(); ++w) {
          if (!matches(words[w], key)) continue;
          // The first match sets best even if its weight is below the initial -1; later matches
          // keep the larger weight.
          if (!seen[w] || r.core.kwrd.weight > best[w]) best[w] = r.core.kwrd.weight;
          seen[w] = true;
        }
      }
      const auto n = std::count(seen.begin(), seen.end(), true);
      // A page with no matching word is always dropped; without any, it must match every word.
      if (n == 0 || (!any && static_cast<std::size_t>(n) != words.size())) continue;
      ranked r{{}, static_cast<int>(site), p.recno};
      for (std::size_t w = 0; w < words.size(); ++w) {
        if (!seen[w]) continue;
        // Infinite weights are counted instead of added: for best weights 0.5 and infinity the hit
        // gets infinite 1 and score 0.5.
        if (std::isinf(best[w]))
          ++r.hit.infinite;
        else
          r.hit.score += best[w];
      }
      site_url url;
      const outcome found = s.url_of(p.recno, names, &url);
      EXPECT_TRUE(found.ok()) << found.message();
      // The host name comes from the start table entry, while the port and path come from the
      // page's record.
      r.hit.url = std::string("http://") + e.hostname + ":" + std::to_string(url.port) + url.path;
      all.push_back(r);
    }
  }
  // Most infinite weights first, then highest score, then lowest site index and record number, so
  // tied hits have a fixed order.
  std::sort(all.begin(), all.end(), [](const ranked &a, const ranked &b) {
    if (a.hit.infinite != b.hit.infinite) return a.hit.infinite > b.hit.infinite;
    if (a.hit.score != b.hit.score) return a.hit.score > b.hit.score;
    if (a.site != b.site) return a.site < b.site;
    return a.recno < b.recno;
  });
  std::vector<expected_hit> out;
  for (const ranked &r : all) out.push_back(r.hit);
  return out;
}

}  // namespace search_test
