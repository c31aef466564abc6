// How a run ends: the files present afterwards and the exit status, for success, a failed
// parse, and failures before, during and after the parse.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_home.h"

namespace testsupport {
namespace {

// True when name ends in suffix; a name shorter than the suffix never matches.
bool has_suffix(const std::string &name, const std::string &suffix) {
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The kinds of files in work/, as "raw update excerpt filtered" words in this order.
std::string kinds(const scratch_home &home) {
  std::string out;
  // The outer loop over suffixes fixes the order of the words whatever order work_files returns; a
  // work name such as site_3.update_t matches only "_t", so it shows up as the word "t", not as
  // "update".
  for (const char *suffix : {".raw", ".update", ".excerpt", ".filtered", "_t"}) {
    for (const std::string &name : home.work_files()) {
      // suffix + 1 drops the leading dot or underscore, and each matching file adds its own word:
      // site_0.update and site_0.excerpt give "update excerpt", and two .update files give "update
      // update".
      if (has_suffix(name, suffix)) out += std::string(out.empty() ? "" : " ") + (suffix + 1);
    }
  }
  return out;
}

TEST(PagesiftOutcome, Success) {
  scratch_home home;
  home.write_file("work/site.raw", site_header() + page("/", kWordless));
  const run_result r = run_pagesift(home, home.work() + "/site.raw");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ("update excerpt", kinds(home));
  const result_file f = split_header(read_file(only_result(home, ".update")));
  EXPECT_EQ("succeed", header_field(f.header, "update_status"));
  EXPECT_EQ("3", header_field(f.header, "no_recs"));
  EXPECT_EQ("raw", header_field(f.header, "format"));
  EXPECT_NE("", header_field(f.header, "parse_time"));
  EXPECT_EQ("host", header_field(f.header, "primary_hostname"));
  const result_file ex = split_header(read_file(only_result(home, ".excerpt")));
  EXPECT_EQ("parser", header_field(ex.header, "generated_by"));
  EXPECT_EQ(640u, ex.body.size());
  // Nothing is left in the temporary directory.
  EXPECT_EQ(0, ::rmdir(home.path("db/tmp").c_str()));
}

TEST(PagesiftOutcome, ParseFailedStillPublishesAHeader) {
  scratch_home home;
  // A site without any sub-header has nothing to parse.
  home.write_file("work/site.raw", site_header());
  const run_result r = run_pagesift(home, home.work() + "/site.raw");
  // A failed parse still exits 0 and publishes both files; the failure shows only as update_status
  // fail in the header and an empty body.
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("There is no data to be parsed"));
  EXPECT_EQ("update excerpt", kinds(home));
  const result_file f = split_header(read_file(only_result(home, ".update")));
  EXPECT_EQ("fail", header_field(f.header, "update_status"));
  EXPECT_EQ("raw", header_field(f.header, "format"));
  EXPECT_EQ("parser", header_field(f.header, "generated_by"));
  EXPECT_EQ("", f.body);
}

struct failure_case {
  const char *what;
  std::string raw;
  const char *message;
};

TEST(PagesiftOutcome, FailuresKeepTheInputAndPublishNothing) {
  const failure_case cases[] = {
      {"a header that is not raw", site_header("compress_lz") + page("/", kWordless),
       "not in raw format. Cannot process"},
      {"no header at all", page("/", kWordless), "Error reading header of input file"},
      {"an empty file", "", "Error reading header of input file"},
      {"a header cut short", "@header_begin\nprimary_hostname host\nformat raw\n", "Error reading header"},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_home home;
    home.write_file("work/site.raw", c.raw);
    const run_result r = run_pagesift(home, home.work() + "/site.raw");
    // Each refusal happens before anything is published: "raw" alone in work/ and the unchanged
    // input show that nothing was moved or written.
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    EXPECT_EQ("raw", kinds(home));
    EXPECT_EQ(c.raw, read_file(home.work() + "/site.raw"));
  }
}

TEST(PagesiftOutcome, FailedOutputKeepsInputAndRecords) {
  scratch_home home;
  std::string raw = site_header();
  for (int i = 0; i < 40; ++i) raw += page("/p" + std::to_string(i) + ".html", kWordless);
  home.write_file("work/site.raw", raw);
  // The excerpt file alone needs 40 × 640 bytes: a limit of 8 KiB makes its writes fail.
  run_limits limits;
  limits.file_size = 8192;
  const run_result r = run_pagesift(home, home.work() + "/site.raw", limits);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Can't write output file")) << r.output;
  // The filtered file stays behind, while neither the update nor the excerpt file is published.
  EXPECT_EQ("raw filtered", kinds(home));
  EXPECT_EQ(raw, read_file(home.work() + "/site.raw"));
}

TEST(PagesiftOutcome, CommandLineRefusals) {
  scratch_home home;
  home.write_file("work/site.raw", site_header() + page("/", kWordless));
  const std::string input = home.work() + "/site.raw";
  // One slash and 300 characters give a 301-character path, past the 255-character limit.
  const std::string long_path = "/" + std::string(300, 'p');
  struct refusal {
    const char *what;
    std::vector<std::string> args;
    const char *message;
  };
  const refusal cases[] = {
      {"no options", {}, "No input file given"},
      {"no output prefix", {"-i", input}, "No output file given"},
      {"an over-long input path", {"-i", long_path, "-o", home.work() + "/site"}, "longer than 255 characters"},
      {"an over-long temporary directory", {"-i", input, "-o", home.work() + "/site", "-t", long_path},
       "longer than 255 characters"},
      {"a missing master directory", {"-i", input, "-o", home.work() + "/site", "-M", home.path("nowhere")},
       "Error while trying to set master database directory"},
      {"a missing temporary directory", {"-i", input, "-o", home.work() + "/site", "-t", home.path("nowhere")},
       "Can't use temporary directory"},
      {"a missing input", {"-i", home.work() + "/none.raw", "-o", home.work() + "/site"}, "Can't open input file"},
      {"an unknown option is skipped", {"-q", "-i", home.work() + "/none.raw", "-o", home.work() + "/site"},
       "Can't open input file"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    // run_tool is called directly so that each case passes exactly its own arguments.
    const run_result r = run_tool("pagesift", c.args, home.root());
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    EXPECT_EQ("raw", kinds(home));
  }
}

TEST(PagesiftOutcome, UnwritableOutputDirectory) {
  // Root ignores directory permission bits, so the write failure this test needs cannot happen
  // under it.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
  scratch_home home;
  // The input is placed outside work/, so that only the output side loses its write permission.
  home.write_file("in/site.raw", site_header() + page("/", kWordless));
  // Mode 0555 removes write permission from work/, so no temporary or final file can be created
  // there.
  ASSERT_EQ(0, ::chmod(home.work().c_str(), 0555));
  const run_result r = run_pagesift(home, home.path("in/site.raw"));
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(file_exists(home.path("in/site.raw")));
}

TEST(PagesiftOutcome, OutputDirectoryThatIsAFile) {
  scratch_home home;
  home.write_file("work/site.raw", site_header() + page("/", kWordless));
  home.write_file("plain", "not a directory");
  // The output prefix lies under a plain file, so creating the temporary file in that path fails.
  const run_result r = run_tool("pagesift", {"-i", home.work() + "/site.raw", "-o", home.path("plain/site")},
                                home.root());
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Can't open temporary file")) << r.output;
  EXPECT_EQ("raw", kinds(home));
  // The temporary directory holds nothing of the failed run but what moved aside.
  EXPECT_EQ(0, ::rmdir(home.path("db/tmp").c_str()));
}

TEST(PagesiftOutcome, WorkNamesInUseAreNotTaken) {
  scratch_home home;
  home.write_file("work/site.raw", site_header() + page("/", kWordless));
  // Every work and final number but 42 is taken, some by dangling symbolic links.
  for (int n = 0; n < 100; ++n) {
    if (n == 42) continue;
    const std::string base = home.work() + "/site_" + std::to_string(n);
    // Even numbers are taken by regular files and odd ones by dangling links; a link whose target
    // is missing still holds its name, and the test expects it to count as taken.
    if (n % 2 == 0) {
      home.write_file("work/site_" + std::to_string(n) + ".update_t", "taken");
      home.write_file("work/site_" + std::to_string(n) + ".update", "taken");
    } else {
      ASSERT_EQ(0, ::symlink("/nonexistent/target", (base + ".excerpt_t").c_str()));
      ASSERT_EQ(0, ::symlink("/nonexistent/target", (base + ".excerpt").c_str()));
    }
  }
  const run_result r = run_pagesift(home, home.work() + "/site.raw");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(file_exists(home.work() + "/site_42.update"));
  EXPECT_TRUE(file_exists(home.work() + "/site_42.excerpt"));
  // Taken names are skipped, never overwritten: site_0's files still hold what was written into
  // them.
  EXPECT_EQ("taken", read_file(home.work() + "/site_0.update_t"));
  EXPECT_EQ("taken", read_file(home.work() + "/site_0.update"));

  // With number 42 taken too, the run fails cleanly and keeps its input.
  home.write_file("work/site.raw", site_header() + page("/", kWordless));
  // The first run's site_42.update and site_42.excerpt now hold number 42, so all 100 numbers are
  // taken.
  const run_result full = run_pagesift(home, home.work() + "/site.raw");
  EXPECT_EQ(1, full.status) << full.output;
  EXPECT_NE(std::string::npos, full.output.find("No free name")) << full.output;
  EXPECT_TRUE(file_exists(home.work() + "/site.raw"));
}

}  // namespace
}  // namespace testsupport
