// The batch parse script against a plain sequential run of the same sites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "scratch_home.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_tool;
using testsupport::scratch_home;

namespace {

const std::string kBin = testsupport::built_programs_dir();

// Runs the batch script inside home, as the suite's programs run (ZIND_USER of no account).
testsupport::run_result run_batch(const scratch_home &home, const std::vector<std::string> &args) {
  std::vector<std::string> words = {kBin + "/parse-batch"};
  words.insert(words.end(), args.begin(), args.end());
  testsupport::run_options options;
  options.cwd = home.root();
  options.env = {{"ZIND_USER", testsupport::kNoSuchUser}};
  return testsupport::run_program(words, options);
}

// Site i: two to four pages from the bundled pages and sample site.
void make_site_dir(const std::string &dir, int i) {
  std::vector<fs::path> sources;
  for (const char *d : {"pages", "site", "site/docs", "site/news"}) {
    for (const auto &e : fs::directory_iterator(std::string(PAGESIFT_TESTDATA_DIR) + "/" + d)) {
      if (e.is_regular_file() && e.path().extension() == ".html") sources.push_back(e.path());
    }
  }
  std::sort(sources.begin(), sources.end());
  fs::create_directories(dir);
  const int n = 2 + i % 3;
  for (int k = 0; k < n; ++k) {
    const fs::path &src = sources[static_cast<size_t>(i * 3 + k * 5) % sources.size()];
    fs::copy_file(src, dir + "/p" + std::to_string(k) + "-" + src.filename().string());
  }
}

// The files of a directory by name, with the parse time of update files left out and the
// "_M" that pagesift picks for a free name taken off.
std::map<std::string, std::string> results(const std::string &dir) {
  std::map<std::string, std::string> out;
  for (const auto &e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    const std::string ext = e.path().extension().string();
    if (ext != ".update" && ext != ".excerpt") continue;
    std::string text = read_file(e.path().string());
    const size_t t = text.find("\nparse_time ");
    if (t != std::string::npos) text.erase(t, text.find('\n', t + 1) - t);
    out[name.substr(0, name.rfind('_')) + ext] = text;
  }
  return out;
}

// The stored files of the web-index directory (locks aside).
std::map<std::string, std::string> stored(const scratch_home &home) {
  std::map<std::string, std::string> out;
  for (const auto &e : fs::directory_iterator(home.wfiles_dir())) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.find("lock") != std::string::npos || name.find("Lock") != std::string::npos) continue;
    // The loader's sums cover the start database's file, whose Berkeley DB pages differ between
    // two databases of the same lists loaded in another order.
    if (name == "siteload.sums") continue;
    out[name] = read_file(e.path().string());
    // A keyword index names its stored site file's modification time, inode and device
    // (bytes 16 to 39 of its header), which differ between two databases by nature.
    if (name.ends_with(".search") && out[name].size() >= 40) out[name].replace(16, 24, 24, '\0');
  }
  return out;
}

TEST(ParseBatch, TwoCoresGiveWhatOneSiteAfterTheOtherGives) {
  if (std::system("parallel --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel missing";
  scratch_home batch, sequential;
  constexpr int kSites = 18;
  fs::create_directories(batch.path("raw"));
  fs::create_directories(sequential.path("raw"));
  for (int i = 0; i < kSites; ++i) {
    const std::string dir = batch.path("sites/s" + std::to_string(i));
    make_site_dir(dir, i);
    char name[32];
    std::snprintf(name, sizeof name, "site%02d", i);
    for (const scratch_home *home : {&batch, &sequential}) {
      const auto r = run_tool("siteraw", {"-o", home->path("raw/") + name + ".raw", "-s", std::string(name) + ".example",
                                          "-a", "192.0.2." + std::to_string(i + 1), "-t", "20261201000000", dir},
                              home->root());
      ASSERT_EQ(0, r.status) << r.output;
    }
  }
  // A file that is no raw site file fails in both runs.
  batch.write_file("raw/zz-broken.raw", "not a site\n");
  sequential.write_file("raw/zz-broken.raw", "not a site\n");

  const auto b = run_batch(batch, {"-j", "2", "raw", "out"});
  EXPECT_EQ(1, b.status) << b.output;
  EXPECT_NE(std::string::npos, b.output.find("sites parsed " + std::to_string(kSites) + ", failed 1, loaded " +
                                             std::to_string(kSites) + "\n"))
      << b.output;

  std::vector<std::string> raws;
  for (const auto &e : fs::directory_iterator(sequential.path("raw"))) raws.push_back(e.path().string());
  std::sort(raws.begin(), raws.end());
  fs::create_directories(sequential.path("out"));
  int failed = 0;
  for (const std::string &raw : raws) {
    const std::string prefix = sequential.path("out/") + fs::path(raw).stem().string();
    failed += run_tool("pagesift", {"-i", raw, "-o", prefix, "-L", sequential.path("out/pagesift.log")},
                       sequential.root())
                      .status != 0;
  }
  EXPECT_EQ(1, failed);
  std::vector<std::string> updates;
  for (const auto &e : fs::directory_iterator(sequential.path("out"))) {
    if (e.path().extension() == ".update") updates.push_back(e.path().string());
  }
  std::sort(updates.begin(), updates.end());
  for (const std::string &u : updates) {
    const auto r = run_tool("siteload", {u}, sequential.root());
    ASSERT_EQ(0, r.status) << r.output;
  }

  const auto got = results(batch.path("out"));
  const auto want = results(sequential.path("out"));
  EXPECT_EQ(static_cast<size_t>(2 * kSites), want.size());
  ASSERT_EQ(want.size(), got.size());
  for (const auto &[name, text] : want) {
    SCOPED_TRACE(name);
    ASSERT_EQ(1u, got.count(name));
    EXPECT_TRUE(text == got.at(name));
  }
  const auto stored_batch = stored(batch);
  const auto stored_seq = stored(sequential);
  EXPECT_GE(stored_seq.size(), static_cast<size_t>(2 * kSites));
  ASSERT_EQ(stored_seq.size(), stored_batch.size());
  for (const auto &[name, bytes] : stored_seq) {
    SCOPED_TRACE(name);
    ASSERT_EQ(1u, stored_batch.count(name));
    EXPECT_TRUE(bytes == stored_batch.at(name));
  }
  // The broken file stays where it was; the parsed ones were taken.
  EXPECT_TRUE(testsupport::file_exists(batch.path("raw/zz-broken.raw")));
  EXPECT_FALSE(testsupport::file_exists(batch.path("raw/site00.raw")));
}

}  // namespace
