// siteindex against the programs it runs: one run of a few archives against warcraw and
// parse-batch by hand, a second run on the same archives, runs killed at every stage and
// run again, sites that fail, and (over ssh) parsing on two other accounts standing for two
// machines. Databases are compared through what sitedump prints of every stored site, the
// stored excerpt files and the answers of searches.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "scratch_home.h"
#include "siteindex_util.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_result;
using testsupport::scratch_dir;
using namespace siteindex_test;

namespace {

// The summary line of a run.
std::string summary(const run_result &r) {
  const size_t at = r.output.rfind("siteindex: archives ");
  const size_t raw = r.output.rfind("siteindex: raw files ");
  const size_t from = at != std::string::npos ? at : raw;
  if (from == std::string::npos) return "";
  const std::string line = r.output.substr(from, r.output.find('\n', from) - from);
  return std::regex_replace(line, std::regex(", [0-9]+ s$"), "");
}

TEST(SiteIndex, ArchivesGiveTheDatabaseOfWarcrawAndParseBatchAndASecondRunAddsNothing) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel missing";
  scratch_dir scratch;
  const std::vector<std::string> archives = write_archives(scratch);
  const std::string home = lay_out(scratch, "home");
  const auto r = run_siteindex(home, {"-j", "2", archives[0], archives[1]});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("siteindex: archives 2 (skipped 0), records " + std::to_string(kRecords) + ", pages " +
                std::to_string(kRecords) + ", sites parsed " + std::to_string(kSites) + ", failed 0, loaded " +
                std::to_string(kSites) + ", load failed 0",
            summary(r))
      << r.output;
  const std::string once = database(home);
  EXPECT_NE(std::string::npos, once.find("\"url\":\"http://site03.example:80/")) << once;

  // The same by hand: warcraw with the master directory, then parse-batch.
  const std::string by_hand = lay_out(scratch, "by-hand");
  const auto w = run_in(by_hand, "warcraw", {"-M", "db", "raw", archives[0], archives[1]});
  ASSERT_EQ(0, w.status) << w.output;
  const auto b = run_in(by_hand, "parse-batch", {"-j", "2", "raw", "out"});
  ASSERT_EQ(0, b.status) << b.output;
  EXPECT_EQ(database(by_hand), once);

  // Again on the same archives: both skipped, the database unchanged.
  const auto again = run_siteindex(home, {"-j", "2", archives[0], archives[1]});
  ASSERT_EQ(0, again.status) << again.output;
  EXPECT_EQ("siteindex: archives 0 (skipped 2), records 0, pages 0, sites parsed 0, failed 0, loaded 0, load failed 0",
            summary(again))
      << again.output;
  EXPECT_EQ(once, database(home));
  // A new archive (a copy under another name) is indexed on top.
  fs::copy_file(archives[0], scratch.file("c.warc"));
  const auto third = run_siteindex(home, {archives[0], archives[1], scratch.file("c.warc")});
  EXPECT_EQ(0, third.status) << third.output;
  EXPECT_NE(std::string::npos, summary(third).find("archives 1 (skipped 2)")) << third.output;
}

// A run killed at a stage, then run again with the real programs, gives the database of one
// run that was never killed. The stand-in program runs the real one, and on its Nth call
// kills the run's whole session (the run is started in a session of its own).
TEST(SiteIndex, ARunKilledAtAnyStageAndRunAgainGivesTheDatabaseOfOneRun) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel missing";
  scratch_dir scratch;
  const std::vector<std::string> archives = write_archives(scratch);
  const std::string clean_home = lay_out(scratch, "clean");
  const auto clean = run_siteindex(clean_home, {"-j", "1", archives[0], archives[1]});
  ASSERT_EQ(0, clean.status) << clean.output;
  const std::string want = database(clean_home);

  const std::string kill = "pkill -KILL -s \"$(ps -o sid= -p $$ | tr -d ' ')\"\n";
  struct kill_point {
    const char *what;
    const char *program;
    std::string stand_in;  // the script's body after the call counter is read into $n
    int loaded_again;      // results the second run loads: each site once in all
  };
  const std::vector<kill_point> cases = {
      {"after warcraw wrote every site", "warcraw", "\"$real\" \"$@\"\n" + kill, kSites},
      {"after the fifth parse published its results, before the raw file went", "pagesift",
       "[ \"$n\" -eq 5 ] || exec \"$real\" \"$@\"\n"
       "cp \"$2\" \"$2.saved\"\n\"$real\" \"$@\"\nmv \"$2.saved\" \"$2\"\n" + kill, kSites},
      {"during the parse of the eighth site", "pagesift", "[ \"$n\" -eq 8 ] || exec \"$real\" \"$@\"\n" + kill, kSites},
      // The results are loaded by one siteload run: killed before it (every result loads in the
      // next run), or after its commit (nothing is left to load).
      {"before the load", "siteload", "case \"$*\" in *--help*) exec \"$real\" \"$@\" ;; esac\n" + kill, kSites},
      {"after the load's commit", "siteload",
       "case \"$*\" in *--help*) exec \"$real\" \"$@\" ;; esac\n\"$real\" \"$@\"\n" + kill, 0},
  };
  for (const kill_point &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir run;
    const std::string home = lay_out(run, "home");
    const std::string bin = stand_in_bin(run, c.program, c.stand_in);
    const auto killed = run_siteindex(home, {"-j", "1", archives[0], archives[1]}, bin, /*own_session=*/true);
    EXPECT_NE(0, killed.status) << killed.output;
    EXPECT_EQ(std::string::npos, killed.output.find("siteindex: archives ")) << "the run was not killed\n" << killed.output;
    const auto again = run_siteindex(home, {"-j", "1", archives[0], archives[1]});
    EXPECT_EQ(0, again.status) << again.output;
    EXPECT_NE(std::string::npos, summary(again).find(", loaded " + std::to_string(c.loaded_again) + ",")) << again.output;
    EXPECT_TRUE(want == database(home)) << again.output;
    // And a third run has nothing left to do.
    const auto third = run_siteindex(home, {"-j", "1", archives[0], archives[1]});
    EXPECT_EQ("siteindex: archives 0 (skipped 2), records 0, pages 0, sites parsed 0, failed 0, loaded 0, load failed 0",
              summary(third))
        << third.output;
  }
}

TEST(SiteIndex, KeepsTheRawFilesOfSitesThatFailedAndSaysWhereTheyAre) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel missing";
  scratch_dir scratch;
  const std::string home = lay_out(scratch, "home");
  scratch.mkdir("raw");
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    scratch.write("site" + n + "/index.html", "<html><title>Site " + n + "</title><body>mooring number " + n +
                                                  "</body></html>\n");
    const auto r = run_in(home, "siteraw", {"-o", scratch.file("raw/site" + n + ".raw"), "-s", "site" + n + ".example",
                                            "-a", "192.0.2." + std::to_string(i + 1), "-t", "20261201000000",
                                            scratch.file("site" + n)});
    ASSERT_EQ(0, r.status) << r.output;
  }
  scratch.write("raw/broken.raw", "not a raw site\n");
  const std::string work = scratch.file("work");
  const auto r = run_siteindex(home, {"-k", "-w", work, scratch.file("raw")});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ("siteindex: raw files 4 (skipped 0), records 0, pages 3, sites parsed 3, failed 1, loaded 3, load failed 0",
            summary(r))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("their raw files are in " + work + "/failed")) << r.output;
  EXPECT_EQ("not a raw site\n", read_file(work + "/failed/broken.raw"));
  // The input directory is left as it was; -k kept a copy of every raw file parsed.
  for (const char *name : {"site0.raw", "site1.raw", "site2.raw", "broken.raw"}) {
    EXPECT_TRUE(testsupport::file_exists(scratch.file(std::string("raw/") + name))) << name;
    EXPECT_TRUE(testsupport::file_exists(work + "/kept/" + name)) << name;
  }
  const auto search = run_in(home, "sitesearch", {"mooring"});
  EXPECT_EQ(0, search.status) << search.output;
  EXPECT_NE(std::string::npos, search.output.find("http://site2.example:80/index.html")) << search.output;
}

TEST(SiteIndex, RefusesABadCall) {
  scratch_dir scratch;
  const std::string home = lay_out(scratch, "home");
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"-j", "none", "x.warc"}, {"-j"}, {scratch.file("missing.warc")}, {"-k"}}) {
    SCOPED_TRACE(args[0]);
    const auto r = run_siteindex(home, args);
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("usage: siteindex")) << r.output;
  }
}

}  // namespace
