// Faults from outside: a run killed at any moment, and output writes that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_home.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// A site large enough that a run lasts a while: pages with words, every fourth one
// compressed with gzip.
std::string busy_site() {
  std::string raw = site_header();
  for (int i = 0; i < 120; ++i) {
    std::string body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>";
    for (int w = 0; w < 60; ++w) body += "<p>harbour" + std::to_string(w % 17) + " tide" + std::to_string(i % 13) + " chart</p>\n";
    body += "</body></html>\n";
    raw += page("/d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".html", body);
  }
  return raw;
}

struct sizes {
  uintmax_t update = 0, excerpt = 0;
};

sizes reference_sizes(const std::string &raw) {
  scratch_home home;
  home.write_file("work/site.raw", raw);
  const run_result r = run_pagesift(home, home.work() + "/site.raw");
  EXPECT_EQ(0, r.status) << r.output;
  sizes s;
  s.update = fs::file_size(only_result(home, ".update"));
  s.excerpt = fs::file_size(only_result(home, ".excerpt"));
  return s;
}

bool ends_with(const std::string &s, const std::string &suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(PagesiftFaults, KilledRunsNeverPublishIncompleteFiles) {
  const std::string raw = busy_site();
  const sizes want = reference_sizes(raw);
  ASSERT_GT(want.update, 0u);
  bool completed = false;
  int killed = 0;
  for (long delay_us = 0; !completed && delay_us < 20'000'000; delay_us = delay_us * 3 / 2 + 500) {
    SCOPED_TRACE(delay_us);
    scratch_home home;
    home.write_file("work/site.raw", raw);
    run_limits limits;
    limits.kill_after_us = delay_us;
    const run_result r = run_pagesift(home, home.work() + "/site.raw", limits);
    completed = r.status == 0;
    if (!completed) {
      EXPECT_EQ(128 + 9, r.status) << r.output;
      ++killed;
    }
    bool update_published = false;
    for (const std::string &name : home.work_files()) {
      const uintmax_t size = fs::file_size(home.work() + "/" + name);
      if (ends_with(name, ".update")) {
        update_published = true;
        EXPECT_EQ(want.update, size) << name;
      } else if (ends_with(name, ".excerpt")) {
        EXPECT_EQ(want.excerpt, size) << name;
      }
    }
    // The input goes only once its results are out.
    if (!file_exists(home.work() + "/site.raw")) {
      EXPECT_TRUE(update_published);
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(killed, 3);
}

TEST(PagesiftFaults, FailedWritesKeepTheInput) {
  const std::string raw = busy_site();
  const sizes want = reference_sizes(raw);
  ASSERT_GT(want.update, want.excerpt + 4096) << "the limits below assume a larger update file";
  // A limit that the excerpt file exceeds, one that only the update file exceeds (its
  // records are appended after the header), and one just short of the update file.
  for (uintmax_t limit : {want.excerpt / 2, (want.excerpt + want.update) / 2, want.update - 1}) {
    SCOPED_TRACE(limit);
    scratch_home home;
    home.write_file("work/site.raw", raw);
    run_limits limits;
    limits.file_size = static_cast<long>(limit);
    const run_result r = run_pagesift(home, home.work() + "/site.raw", limits);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_EQ(raw, read_file(home.work() + "/site.raw"));
    EXPECT_EQ("", only_result(home, ".update"));
    EXPECT_EQ("", only_result(home, ".excerpt"));
    EXPECT_NE("", only_result(home, ".filtered"));
    EXPECT_TRUE(fs::is_empty(home.path("db/tmp")));
  }
}

}  // namespace
}  // namespace testsupport
