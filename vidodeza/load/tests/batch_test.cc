// siteload with many update files: one commit whose end state is that of loading the files one
// after the other, refused files named while the others load, -r after the commit, and a list
// of files on standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "load_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace load_test;
using testsupport::run_options;
using testsupport::run_program;

// Builds a root page and a tables page that both carry `word`, so the sites built from it differ
// only in address, server and that word, and each is found by a different search.
site_spec site(const std::string &address, const std::string &server, const std::string &word) {
  return {address,
          server,
          {{"/", "<html><head><title>" + server + "</title></head><body>tides harbour " + word + "</body></html>"},
           {"/docs/tables.html", "<html><head><title>Tables</title></head><body>tides " + word + "</body></html>"}}};
}

// The sites' words make these searches tell them apart: tides is on every site, moon only on a,
// lighthouse only on c and a2, so a search's hits show which of them are loaded.
const std::vector<std::string> kSearchWords = {"tides", "lighthouse", "moon"};

std::string header(const std::string &address, const std::string &lines) {
  return "@header_begin\nprimary_hostname www.hand.example\nprimary_ipaddr " + address +
         "\naccess_command 80\ngenerated_by parser\n" + lines + "@header_end\n";
}

// Each test gets four parsed sites, five hand-made or damaged files, and two saved databases:
// saved-empty before any load and saved-two after a and b are loaded in separate runs.
class SiteloadBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = parse_site(home_, site("192.0.2.1", "www.one.example", "moon"), "a");
    b_ = parse_site(home_, site("192.0.2.2", "www.two.example", "neap"), "b");
    c_ = parse_site(home_, site("192.0.2.3", "www.three.example", "lighthouse"), "c");
    site_spec changed = site("192.0.2.1", "www.one.example", "lighthouse");
    changed.pages["/keeper.html"] = "<html><head><title>Keeper</title></head><body>lighthouse keeper</body></html>";
    a2_ = parse_site(home_, changed, "a2");
    // An empty update path means the parse gave no update file; the parser's output is shown to
    // say why.
    for (const parse_result *p : {&a_, &b_, &c_, &a2_}) ASSERT_FALSE(p->update.empty()) << p->run.output;
    // Files the loader takes without loading records: a removal, a failed parse.
    remove_b_ = home_.work() + "/remove-b.update";
    write_file(remove_b_, header("192.0.2.2", "no_recs 0\nupdate_status succeed\naction_status delete\n"));
    failed_parse_ = home_.work() + "/failed.update";
    write_file(failed_parse_, header("192.0.2.9", "no_recs 0\nupdate_status fail\n"));
    // Files it refuses.
    not_parsed_ = home_.work() + "/not-parsed.update";
    write_file(not_parsed_, "this is not an update file\n");
    damaged_ = home_.work() + "/damaged.update";
    // Cutting 13 bytes off the end of c's update file and copying c's excerpts beside it under the
    // matching name leaves a pair whose only difference from a loadable one is the cut update
    // file.
    const std::string whole = read_file(c_.update);
    write_file(damaged_, whole.substr(0, whole.size() - 13));
    write_file(home_.work() + "/damaged.excerpt", read_file(c_.excerpt));
    no_excerpt_ = home_.work() + "/no-excerpt.update";
    // b's update file under a new name, with no excerpt file of that name beside it, so it has no
    // excerpts to go with it.
    write_file(no_excerpt_, read_file(b_.update));
    save("empty");
    // Loading a and b in two runs makes saved-two the state that one-at-a-time loading gives.
    ASSERT_EQ(siteload(home_, {a_.update}).status, 0);
    ASSERT_EQ(siteload(home_, {b_.update}).status, 0);
    save("two");
  }

  // remove_all first so nothing from an earlier save stays in the copy; copy_symlinks keeps the
  // generation link a link, which IsOneCommit reads with read_symlink.
  void save(const std::string &name) {
    const std::string to = home_.root() + "/saved-" + name;
    fs::remove_all(to);
    fs::copy(home_.root() + "/db", to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  void restore(const std::string &name) {
    // The old db is removed whole so no generation written by an earlier case survives the
    // restore.
    fs::remove_all(home_.root() + "/db");
    fs::copy(home_.root() + "/saved-" + name, home_.root() + "/db",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }

  scratch_home home_;
  parse_result a_, b_, c_, a2_;
  std::string remove_b_, failed_parse_, not_parsed_, damaged_, no_excerpt_;
};

TEST_F(SiteloadBatch, EndsAsLoadingOneAfterTheOther) {
  struct Case {
    const char *what;
    const char *from;
    std::vector<std::string> files;
    std::vector<std::string> refused;
  };
  // `from` names the saved state a case starts in; `refused` lists the files the batch must name
  // as refused.
  const std::vector<Case> cases = {
      {"first loads and a reload", "empty", {a_.update, b_.update, c_.update, a2_.update}, {}},
      {"the later file of a site wins", "empty", {a2_.update, c_.update, a_.update}, {}},
      {"a removal and a failed parse among loads", "two", {c_.update, remove_b_, failed_parse_, a2_.update}, {}},
      {"a freed slot taken by another site, the removed site loaded again",
       "two",
       {remove_b_, c_.update, b_.update},
       {}},
      {"refused files among good ones",
       "two",
       {not_parsed_, c_.update, damaged_, no_excerpt_, a2_.update},
       {not_parsed_, damaged_, no_excerpt_}},
      {"nothing but refused files", "two", {not_parsed_, damaged_}, {not_parsed_, damaged_}},
  };
  // With the default sort memory, and with so little that the list changes are sorted in runs
  // on files and merged.
  for (const char *memory : {"128", "0.0002"})
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", -m " + memory);
    restore(c.from);
    // The reference: each file in its own run, whose status is ignored because a refused file
    // fails its run.
    for (const std::string &f : c.files) siteload(home_, {f});
    const std::string sequential = reader_state(home_, kSearchWords);

    restore(c.from);
    const std::string before = reader_state(home_, kSearchWords);
    std::vector<std::string> args = {"-M", home_.root() + "/db", "-m", memory};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const run_result r = siteload(home_, args);
    // A single refused file makes the whole run exit 1, though the other files still load.
    EXPECT_EQ(r.status, c.refused.empty() ? 0 : 1) << r.output;
    for (const std::string &f : c.refused) EXPECT_NE(r.output.find("refused " + f), std::string::npos) << r.output;
    // The summary's refused count is checked even when it is 0.
    EXPECT_NE(r.output.find(std::to_string(c.refused.size()) + " refused"), std::string::npos) << r.output;
    if (std::string(memory) != "128" && c.refused.empty()) {
      EXPECT_NE(r.output.find("sorted in "), std::string::npos) << r.output;
    }
    const std::string batch = reader_state(home_, kSearchWords);
    EXPECT_EQ(batch, sequential);
    // Every case that takes at least one file changes the database, so equality with the start
    // would mean the batch loaded nothing.
    if (c.refused.size() < c.files.size()) {
      EXPECT_NE(batch, before);
    }
    // The database must pass the loader's own check after each batch.
    const run_result check = siteload(home_, {"--check"});
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

TEST_F(SiteloadBatch, IsOneCommit) {
  restore("two");
  // wfiles_dir is a link to a numbered generation directory; the batch of three files must raise
  // that number by exactly one.
  const fs::path gen_before = fs::read_symlink(home_.wfiles_dir());
  const run_result r = siteload(home_, {c_.update, a2_.update, remove_b_});
  ASSERT_EQ(r.status, 0) << r.output;
  const fs::path gen_after = fs::read_symlink(home_.wfiles_dir());
  EXPECT_EQ(std::stol(gen_after.filename().string()), std::stol(gen_before.filename().string()) + 1)
      << gen_before << " -> " << gen_after;
}

TEST_F(SiteloadBatch, RemovesTheInputsOfLoadedFilesOnly) {
  restore("two");
  // Exits 1 because not_parsed_ is refused; -r removes only the inputs of files taken, c's update
  // with its excerpt and the removal file.
  const run_result r = siteload(home_, {"-r", c_.update, not_parsed_, remove_b_, failed_parse_});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_FALSE(fs::exists(c_.update));
  EXPECT_FALSE(fs::exists(c_.excerpt));
  EXPECT_FALSE(fs::exists(remove_b_));
  EXPECT_TRUE(fs::exists(not_parsed_));
  EXPECT_TRUE(fs::exists(failed_parse_));  // as for a single file: nothing was loaded from it
  // c's site file now exists and b's is gone, so both the load and the removal were committed.
  EXPECT_TRUE(fs::exists(stored_path(home_, "192.0.2.3")));
  EXPECT_FALSE(fs::exists(stored_path(home_, "192.0.2.2")));
}

TEST_F(SiteloadBatch, ReadsTheListOfFiles) {
  // From a list on standard input (one a line, blank lines skipped) and from a file, with the
  // command line's files: the same as naming them all.
  restore("two");
  ASSERT_EQ(siteload(home_, {c_.update, a2_.update, remove_b_}).status, 0);
  const std::string named = reader_state(home_, kSearchWords);

  restore("two");
  // run_program is called directly so the list can be given as standard input; the program reads
  // "-f -" and still takes remove_b_ from the command line.
  run_options o;
  o.cwd = home_.root();
  o.input = c_.update + "\n\n" + a2_.update + "\n";
  o.env = {{"ZIND_USER", testsupport::kNoSuchUser}};
  const run_result from_stdin = run_program({testsupport::built_program("siteload"), "-f", "-", remove_b_}, o);
  ASSERT_EQ(from_stdin.status, 0) << from_stdin.output;
  EXPECT_EQ(reader_state(home_, kSearchWords), named);

  restore("two");
  write_file(home_.work() + "/list", c_.update + "\n" + a2_.update + "\n" + remove_b_ + "\n");
  const run_result from_file = siteload(home_, {"-f", home_.work() + "/list"});
  ASSERT_EQ(from_file.status, 0) << from_file.output;
  EXPECT_EQ(reader_state(home_, kSearchWords), named);

  // A list file that cannot be read fails the run.
  EXPECT_EQ(siteload(home_, {"-f", home_.work() + "/no-such-list"}).status, 1);
}

TEST_F(SiteloadBatch, TellsAnExcerptFileFromASecondUpdateFile) {
  // UPDATE_FILE EXCERPT_FILE: the excerpts of c under another name go with c's update file.
  restore("two");
  // c's excerpts are moved to a name unrelated to c's update file, so only the second argument can
  // supply them.
  const std::string other = home_.work() + "/elsewhere.excerpt";
  fs::copy_file(c_.excerpt, other);
  fs::remove(c_.excerpt);
  const run_result pair = siteload(home_, {c_.update, other});
  EXPECT_EQ(pair.status, 0) << pair.output;
  EXPECT_TRUE(fs::exists(stored_path(home_, "192.0.2.3")));
  // Two update files are two loads.
  restore("two");
  // Two update files are taken as two sites: a2 loads, and c, with no excerpt file of its own, is
  // refused.
  const run_result two = siteload(home_, {a2_.update, c_.update});
  EXPECT_EQ(two.status, 1) << two.output;  // c's excerpt file is gone
  EXPECT_NE(two.output.find("refused " + c_.update), std::string::npos) << two.output;
  EXPECT_NE(two.output.find("loaded 192.0.2.1:80"), std::string::npos) << two.output;
}

TEST_F(SiteloadBatch, ShowsProgressOnATerminalOnly) {
  // script gives the program a pseudo-terminal; -q quiets it, -e returns the command's status, -c
  // runs the command, and the transcript goes to /dev/null.
  if (run_program({"script", "--version"}).status != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  const std::string siteload_bin = testsupport::built_program("siteload");
  struct Case {
    const char *what;
    bool terminal;
  };
  for (const Case &c : {Case{"on a terminal", true}, Case{"on a pipe", false}}) {
    SCOPED_TRACE(c.what);
    restore("two");
    const std::string command = siteload_bin + " -M " + home_.root() + "/db " + c_.update + " " + a2_.update;
    run_options o;
    o.cwd = home_.root();
    o.env = {{"ZIND_USER", testsupport::kNoSuchUser}};
    const run_result r = c.terminal ? run_program({"script", "-qec", command, "/dev/null"}, o)
                                    : run_program({"sh", "-c", command}, o);
    ASSERT_EQ(r.status, 0) << r.output;
    // The running progress line appears only when output is a terminal; through sh -c the output
    // is a pipe.
    EXPECT_EQ(r.output.find("2 of 2 sites, 0 refused,") != std::string::npos, c.terminal) << r.output;
    EXPECT_EQ(r.output.find(" records/s") != std::string::npos, c.terminal) << r.output;
    // The summary line, on a terminal or not.
    EXPECT_NE(r.output.find("siteload: 2 of 2 update files taken, 0 refused, "), std::string::npos) << r.output;
  }
}

}  // namespace
