// siteinit against the programs that use the home it lays out, its check against broken
// homes, and every program's report of a missing home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include "scratch_home.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_options;
using testsupport::run_program;
using testsupport::run_result;
using testsupport::scratch_dir;

namespace {

// Each program prints this after its own report when no home is found. MissingHome looks for
// "NAME: " plus this text and a newline, and expects it to be absent inside a home.
const std::string kHint = "no home here? lay one out with: siteinit DIR";

// Runs a built program in cwd, as the suite's programs run (ZIND_USER of no account); extra
// variables in env.
run_result run_in(const std::string &cwd, const std::string &name, const std::vector<std::string> &args,
                  const std::vector<std::pair<std::string, std::string>> &env = {}) {
  // The first word is the built program's path, and args follow unchanged.
  std::vector<std::string> words = {testsupport::built_program(name)};
  words.insert(words.end(), args.begin(), args.end());
  run_options options;
  options.cwd = cwd;
  // A ZIND_USER that names no account makes the programs use the working directory as their home,
  // as the README describes. Extra variables are appended after it.
  options.env = {{"ZIND_USER", testsupport::kNoSuchUser}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  return run_program(words, options);
}

run_result siteinit(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &env = {}) {
  // Every home path given to siteinit is absolute, so this working directory only matters for
  // relative PATH entries, and find_program skips those.
  return run_in(fs::temp_directory_path().string(), "siteinit", args, env);
}

// Every path below dir with its type and permission bits, one a line.
std::string tree(const std::string &dir) {
  std::vector<std::string> lines;
  // lstat lists a symlink as itself. The mode is masked to 07777 and printed in octal, for example
  // "db/ 750". The sort makes comparing two trees independent of the order of iteration, so a
  // leftover work file or a new directory shows up as a difference.
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::ostringstream line;
    line << fs::relative(e.path(), dir).string() << (S_ISDIR(st.st_mode) ? "/ " : " ") << std::oct
         << (st.st_mode & 07777);
    lines.push_back(line.str());
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The value of the first "NAME TYPE VALUE" line of an options file, "" when there is none.
std::string option(const std::string &text, const std::string &name_type) {
  for (const std::string &line : lines_of(text)) {
    // rfind(x, 0) == 0 tests for a prefix. The space stops a longer name from matching, and
    // comment lines starting with "#" never match. "UNCOMPRESS GZIP /usr/bin/gunzip" gives
    // "/usr/bin/gunzip".
    if (line.rfind(name_type + " ", 0) == 0) return line.substr(name_type.size() + 1);
  }
  return "";
}

// The same path as kUncompressPath; without it --check reports a problem, so the check of a sound
// home runs only where it exists.
bool have_uncompress() { return ::access("/usr/bin/uncompress", X_OK) == 0; }

TEST(SiteInit, LaysOutAHomeInWhichPagesiftParsesCompressedPagesAndSiteloadLoads) {
  scratch_dir scratch;
  const std::string home = scratch.file("a/b/home");
  // The umask decides the modes: directories 0777 and files 0666 less it.
  run_options options;
  options.env = {{"ZIND_USER", testsupport::kNoSuchUser}};
  // sh gets the program as $0 and the home as $1, sets umask 027 and then execs, so siteinit
  // inherits the umask: directories 0777 & ~027 = 0750 and files 0666 & ~027 = 0640, as the tree
  // below expects.
  const auto made = run_program({"sh", "-c", "umask 027 && exec \"$0\" \"$1\"", testsupport::built_program("siteinit"),
                                 home},
                                options);
  ASSERT_EQ(0, made.status) << made.output;
  // Nothing under the scratch directory exists yet, so every level from "a" down must be reported
  // as made.
  for (const char *rel : {"a", "a/b", "a/b/home", "a/b/home/etc", "a/b/home/logs", "a/b/home/db", "a/b/home/db/tmp",
                          "a/b/home/db/host_db", "a/b/home/db/vidodeza_db", "a/b/home/db/vidodeza_db/start_db"}) {
    EXPECT_NE(std::string::npos, made.output.find("made directory " + scratch.file(rel) + "\n")) << rel << made.output;
  }
  for (const char *rel : {"etc/stoplist", "etc/options.cf", "README"}) {
    EXPECT_NE(std::string::npos, made.output.find("made file " + home + "/" + rel + "\n")) << rel << made.output;
  }
  EXPECT_EQ(
      "README 640\ndb/ 750\ndb/host_db/ 750\ndb/tmp/ 750\ndb/vidodeza_db/ 750\ndb/vidodeza_db/start_db/ 750\n"
      "etc/ 750\netc/options.cf 640\netc/stoplist 640\nlogs/ 750\n",
      tree(home));

  EXPECT_TRUE(read_file(home + "/etc/stoplist") == read_file(PAGESIFT_DEFAULT_STOPLIST));
  const std::string options_cf = read_file(home + "/etc/options.cf");
  // 97 characters plus the newline is the options reader's 98.
  for (const std::string &line : lines_of(options_cf)) EXPECT_LE(line.size(), 97u) << line;
  const std::string gunzip = option(options_cf, "UNCOMPRESS GZIP");
  ASSERT_FALSE(gunzip.empty()) << options_cf;
  EXPECT_EQ('/', gunzip[0]);
  // The path must be absolute and runnable, since it was found in PATH and checked with
  // is_program.
  EXPECT_EQ(0, ::access(gunzip.c_str(), X_OK)) << gunzip;
  EXPECT_NE("", option(options_cf, "COMPRESS GZIP"));
  EXPECT_EQ("visible", option(options_cf, "PAGE TEXT"));
  const std::string readme = read_file(home + "/README");
  EXPECT_NE(std::string::npos, readme.find("cd " + home + "\n")) << readme;
  EXPECT_NE(std::string::npos, readme.find("siteindex")) << readme;

  if (have_uncompress()) {
    const auto check = siteinit({"--check", home});
    EXPECT_EQ(0, check.status) << check.output;
    EXPECT_EQ("siteinit: check: " + home + " is sound\n", check.output);
  }

  // pagesift in the new home: a gzip-compressed page gives the words of its text, which the
  // stop list thins out.
  scratch.write("site/index.html", "<html><title>Harbour tides</title><body>the tides of the harbour</body></html>\n");
  // The raw site is written inside the home, and pagesift runs there, so the stop list, options.cf
  // and logs/zindle.log are found from the working directory.
  const auto raw = run_in(home, "siteraw",
                          {"-o", home + "/site.raw", "-a", "192.0.2.9", "-s", "www.tides.example", "-t", "20261201000000",
                           "-z", "all", scratch.file("site")});
  ASSERT_EQ(0, raw.status) << raw.output;
  const auto parse = run_in(home, "pagesift", {"-i", home + "/site.raw", "-o", home + "/site", "-l"});
  ASSERT_EQ(0, parse.status) << parse.output << read_file(home + "/logs/zindle.log");
  std::string update;
  // The update file's name is not given, so it is found by its extension; if several match, the
  // last one seen wins.
  for (const auto &e : fs::directory_iterator(home)) {
    if (e.path().extension() == ".update") update = e.path().string();
  }
  const auto dump = run_in(home, "sitedump", {"-t", update});
  EXPECT_NE(std::string::npos, dump.output.find("\tkeyword\ttides\t")) << dump.output;
  // "the" must be missing, which the test expects from the default stop list.
  EXPECT_EQ(std::string::npos, dump.output.find("\tkeyword\tthe\t")) << dump.output;
  const auto load = run_in(home, "siteload", {update});
  EXPECT_EQ(0, load.status) << load.output;
  // Loading stores the site under the address given to siteraw with -a, and port 80.
  EXPECT_TRUE(testsupport::file_exists(home + "/db/vidodeza_db/192.0.2.9:80"));
}

TEST(SiteInit, KeepsEveryFileThatExistsAndMakesWhatIsMissing) {
  scratch_dir scratch;
  const std::string home = scratch.file("home");
  // Own contents for two of the files. scratch.write makes home/ and home/etc, so only the other
  // directories are new.
  scratch.write("home/etc/options.cf", "UNCOMPRESS GZIP /usr/bin/gunzip\n");
  scratch.write("home/README", "ours\n");
  const auto first = siteinit({home});
  ASSERT_EQ(0, first.status) << first.output;
  EXPECT_NE(std::string::npos, first.output.find("kept " + home + "/etc/options.cf\n")) << first.output;
  EXPECT_NE(std::string::npos, first.output.find("kept " + home + "/README\n")) << first.output;
  EXPECT_NE(std::string::npos, first.output.find("made file " + home + "/etc/stoplist\n")) << first.output;
  EXPECT_NE(std::string::npos, first.output.find("made directory " + home + "/db/tmp\n")) << first.output;
  EXPECT_EQ("UNCOMPRESS GZIP /usr/bin/gunzip\n", read_file(home + "/etc/options.cf"));
  EXPECT_EQ("ours\n", read_file(home + "/README"));

  // Again on the whole home: nothing made, every file kept, no work file left behind.
  const std::string before = tree(home);
  const auto second = siteinit({home});
  ASSERT_EQ(0, second.status) << second.output;
  // No "made " at all, and a tree equal to before, shows that the second run also left no work
  // file behind.
  EXPECT_EQ(std::string::npos, second.output.find("made ")) << second.output;
  EXPECT_NE(std::string::npos, second.output.find("kept " + home + "/etc/stoplist\n")) << second.output;
  EXPECT_EQ(before, tree(home));
}

TEST(SiteInit, FailsWhereADirectoryOfTheHomeIsAFile) {
  scratch_dir scratch;
  // db is a regular file, so mkdir meets EEXIST on something that is not a directory, and siteinit
  // exits 1.
  scratch.write("home/db", "not a directory\n");
  const auto r = siteinit({scratch.file("home")});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("siteinit: " + scratch.file("home/db") + " is not a directory")) << r.output;
}

TEST(SiteInit, NamesTheDecompressorsFoundInPathInItsOrder) {
  scratch_dir scratch;
  // A gunzip of our own before the system's; relative directories are passed over.
  scratch.write("tools/gunzip", "#!/bin/sh\nexec /bin/gzip -d \"$@\"\n");
  ASSERT_EQ(0, ::chmod(scratch.file("tools/gunzip").c_str(), 0755));
  const auto r = siteinit({scratch.file("home")}, {{"PATH", "tools:" + scratch.file("tools") + ":/usr/bin:/bin"}});
  ASSERT_EQ(0, r.status) << r.output;
  const std::string options_cf = read_file(scratch.file("home/etc/options.cf"));
  EXPECT_EQ(scratch.file("tools/gunzip"), option(options_cf, "UNCOMPRESS GZIP")) << options_cf;
  EXPECT_EQ("/usr/bin/gzip", option(options_cf, "COMPRESS GZIP")) << options_cf;

  // Without either in PATH both are left out, said in the file and on standard error.
  const auto bare = siteinit({scratch.file("bare")}, {{"PATH", scratch.file("nothing-here")}});
  ASSERT_EQ(0, bare.status) << bare.output;
  const std::string bare_cf = read_file(scratch.file("bare/etc/options.cf"));
  EXPECT_EQ("", option(bare_cf, "UNCOMPRESS GZIP")) << bare_cf;
  EXPECT_NE(std::string::npos, bare_cf.find("# (no gunzip in PATH: UNCOMPRESS GZIP left out)")) << bare_cf;
  EXPECT_NE(std::string::npos, bare.output.find("siteinit: warning: " + scratch.file("bare/etc/options.cf") +
                                                " names no UNCOMPRESS GZIP program"))
      << bare.output;
}

TEST(SiteInit, CheckReportsWhatKeepsAHomeFromServingAndMakesNothing) {
  const bool root = ::geteuid() == 0;
  struct breakage {
    const char *what;
    std::function<void(const std::string &home)> apply;
    std::string problem;  // after the home's path
    bool needs_non_root;
  };
  const std::vector<breakage> cases = {
      {"missing tmp", [](const std::string &h) { fs::remove(h + "/db/tmp"); }, "missing directory HOME/db/tmp", false},
      {"start_db a file",
       [](const std::string &h) {
         fs::remove(h + "/db/vidodeza_db/start_db");
         testsupport::write_file(h + "/db/vidodeza_db/start_db", "");
       },
       "HOME/db/vidodeza_db/start_db is not a directory", false},
      {"no stop list", [](const std::string &h) { fs::remove(h + "/etc/stoplist"); }, "missing stop list HOME/etc/stoplist",
       false},
      {"no options file", [](const std::string &h) { fs::remove(h + "/etc/options.cf"); },
       "missing options file HOME/etc/options.cf", false},
      {"no UNCOMPRESS GZIP",
       [](const std::string &h) { testsupport::write_file(h + "/etc/options.cf", "COMPRESS GZIP /usr/bin/gzip\n"); },
       "HOME/etc/options.cf names no UNCOMPRESS GZIP program: gzip-compressed pages fail", false},
      {"gunzip not executable",
       [](const std::string &h) {
         // The stop list exists but is not executable, so is_program rejects it.
         testsupport::write_file(h + "/etc/options.cf", "UNCOMPRESS GZIP " + h + "/etc/stoplist\n");
       },
       "UNCOMPRESS GZIP in HOME/etc/options.cf names HOME/etc/stoplist, which is no executable program", false},
      {"a line of four words",
       [](const std::string &h) {
         // A fourth word makes read_options fail.
         testsupport::write_file(h + "/etc/options.cf", "UNCOMPRESS GZIP /usr/bin/gunzip -f\n");
       },
       "the options file HOME/etc/options.cf has a line that is not NAME TYPE PATH", false},
      {"tmp not writable", [](const std::string &h) { ::chmod((h + "/db/tmp").c_str(), 0555); },
       "directory HOME/db/tmp is not writable", true},
      {"stop list unreadable", [](const std::string &h) { ::chmod((h + "/etc/stoplist").c_str(), 0); },
       "the stop list HOME/etc/stoplist is not readable", true},
  };
  for (const breakage &c : cases) {
    SCOPED_TRACE(c.what);
    // Root passes the permission checks, so access would succeed and these problems would not
    // appear.
    if (c.needs_non_root && root) continue;  // root may write and read everything
    scratch_dir scratch;
    const std::string home = scratch.file("home");
    // Each case breaks a fresh home, so the cases do not affect one another.
    ASSERT_EQ(0, siteinit({home}).status);
    c.apply(home);
    const std::string before = tree(home);
    const auto r = siteinit({"--check", home});
    EXPECT_EQ(1, r.status) << r.output;
    std::string problem = c.problem;
    for (size_t at; (at = problem.find("HOME")) != std::string::npos;) problem.replace(at, 4, home);
    EXPECT_NE(std::string::npos, r.output.find(problem + "\n")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("siteinit: check: ")) << r.output;
    // --check must leave the tree exactly as it was.
    EXPECT_EQ(before, tree(home));
  }
  if (root) std::cout << "running as root: the unwritable and unreadable cases were left out\n";

  scratch_dir scratch;
  // For a directory that is missing, check_home returns that single problem, and nothing is made.
  const auto none = siteinit({"--check", scratch.file("nowhere")});
  EXPECT_EQ(1, none.status) << none.output;
  EXPECT_NE(std::string::npos, none.output.find("missing directory " + scratch.file("nowhere") + "\n")) << none.output;
  EXPECT_FALSE(testsupport::file_exists(scratch.file("nowhere")));
}

// Every program that needs the home fails in a directory without one as before, and then
// names siteinit; where the home is there, the same failure gets no hint.
TEST(MissingHome, EveryProgramNamesSiteinitAfterItsOwnReport) {
  scratch_dir empty;
  // The inputs the cases name do exist, each with content that is not valid.
  empty.write("site.update", "not an update\n");
  empty.write("raw/site.raw", "not a raw site\n");
  empty.write("a.warc", "");
  struct program_case {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string report;  // the program's own report, which the hint follows
  };
  const std::vector<program_case> cases = {
      {"pagesift", {"-i", "raw/site.raw", "-o", "site"}, 1, "Can't access directory ./db"},
      {"siteload", {"site.update"}, 1, "Can't access directory ./db"},
      {"siteload", {"--check"}, 1, "siteload: can't use the master database directory ./db"},
      {"sitesearch", {"tide"}, 1, "sitesearch: no web-index database in ./db"},
      {"warcraw", {"-M", "./db", "out", "a.warc"}, 1, "warcraw: no web-index directory ./db/vidodeza_db"},
      {"parse-batch", {"-n", "raw", "out"}, 1, "parse-batch: sites parsed 0, failed 1"},
      {"siteindex", {"a.warc"}, 1, "siteindex: can't access directory ./db"},
  };
  for (const program_case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args[0]);
    const auto r = run_in(empty.path(), c.name, c.args);
    EXPECT_EQ(c.status, r.status) << r.output;
    const size_t report = r.output.find(c.report);
    const size_t hint = r.output.find(std::string(c.name) + ": " + kHint + "\n");
    EXPECT_NE(std::string::npos, report) << r.output;
    EXPECT_NE(std::string::npos, hint) << r.output;
    // The hint must come after the program's own report.
    EXPECT_LT(report, hint) << r.output;
  }

  // In a home the same kind of failure is about something else.
  scratch_dir scratch;
  const std::string home = scratch.file("home");
  ASSERT_EQ(0, siteinit({home}).status);
  testsupport::write_file(home + "/site.raw", "not a raw site\n");
  // In a home, pagesift fails on the bad raw site; its empty report is found at position 0 in any
  // output. sitesearch still finds no database, but neither prints the hint.
  for (const program_case &c : std::vector<program_case>{{"pagesift", {"-i", "site.raw", "-o", "site"}, 1, ""},
                                                        {"sitesearch", {"tide"}, 1, "no web-index database"}}) {
    SCOPED_TRACE(c.name);
    const auto r = run_in(home, c.name, c.args);
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.report)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find(kHint)) << r.output;
  }
}

}  // namespace
