// What a loader run has on the disk before it switches the database to its new generation:
// every file of the committed generation that the run wrote (a file with no other link) is
// flushed after its last write, and the generation's directories after the last entry made or
// renamed in them, all before the link is switched. A power loss after the switch must find
// the generation whole. The run is traced with strace (-y names each descriptor's file); a
// file written under a temporary name counts under the name it is renamed to.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "load_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace load_test;

site_spec site(const std::string &address, const std::string &server, const std::string &word) {
  return {address,
          server,
          {{"/", "<html><head><title>" + server + "</title></head><body>tides harbour " + word + "</body></html>"},
           {"/news.html", "<html><head><title>News</title></head><body>ferry " + word + "</body></html>"}}};
}

// The order of the calls of one run that matter to the flushes, by path.
struct flush_trace {
  std::map<std::string, int> last_write;  // file -> its last write (renames carry it over)
  std::map<std::string, int> last_entry;  // directory -> its last entry made, renamed or removed
  std::map<std::string, int> last_flush;  // file or directory -> its last fsync or fdatasync (as well)
  int switched = -1;                      // the rename of the link to the new generation
};

flush_trace read_trace(const std::string &log, const std::string &cwd) {
  flush_trace t;
  // Paths as the run named them, made absolute and plain.
  auto plain = [&cwd](const std::string &p) {
    const fs::path path = p.empty() || p[0] == '/' ? fs::path(p) : fs::path(cwd) / p;
    return path.lexically_normal().string();
  };
  auto parent = [](const std::string &p) { return fs::path(p).parent_path().string(); };
  // Each line begins with the pid, left-aligned in five columns and a blank after it.
  const std::regex fd_call(R"re(^\d+ +(write|pwrite64|writev|ftruncate|fsync|fdatasync)\(\d+<([^>]*)>)re");
  const std::regex two_names(R"re(^\d+ +(rename|renameat2|link|linkat|symlink)\((?:[^"]*)"([^"]*)", (?:[^"]*)"([^"]*)")re");
  const std::regex one_name(R"re(^\d+ +(mkdir|unlink|unlinkat|openat)\((?:[^"]*)"([^"]*)"(.*)$)re");
  std::istringstream in(testsupport::read_file(log));
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    std::smatch m;
    if (line.find(" = -1 ") != std::string::npos) continue;  // failed calls change nothing
    if (std::regex_search(line, m, fd_call)) {
      const std::string path = plain(m[2]);
      if (m[1] == "fsync" || m[1] == "fdatasync") {
        t.last_flush[path] = n;
      } else {
        t.last_write[path] = n;
      }
    } else if (std::regex_search(line, m, two_names)) {
      const std::string from = plain(m[2]);
      const std::string to = plain(m[3]);
      if (m[1] == "rename" || m[1] == "renameat2") {
        if (t.last_write.count(from) != 0) t.last_write[to] = t.last_write[from];
        if (t.last_flush.count(from) != 0) t.last_flush[to] = t.last_flush[from];
        t.last_entry[parent(from)] = n;
        if (fs::path(to).filename() == "vidodeza_db") t.switched = n;
      }
      t.last_entry[parent(to)] = n;
    } else if (std::regex_search(line, m, one_name)) {
      if (m[1] != "openat" || m[3].str().find("O_CREAT") != std::string::npos) t.last_entry[parent(plain(m[2]))] = n;
    }
  }
  return t;
}

class CommitFlush : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    a_ = parse_site(home_, site("192.0.2.1", "www.one.example", "moon"), "a");
    b_ = parse_site(home_, site("192.0.2.2", "www.two.example", "neap"), "b");
    a2_ = parse_site(home_, site("192.0.2.1", "www.one.example", "lighthouse"), "a2");
    for (const parse_result *p : {&a_, &b_, &a2_}) ASSERT_FALSE(p->update.empty()) << p->run.output;
  }

  // Runs siteload with `args` under strace and checks the flushes of the generation it commits.
  void run_and_check(const std::vector<std::string> &args) {
    const std::string log = home_.root() + "/flush.log";
    const run_result r = siteload_traced(home_,
                                         {"-y", "-s", "1024", "-o", log, "-e",
                                          "trace=write,pwrite64,writev,ftruncate,fsync,fdatasync,rename,renameat2,"
                                          "link,linkat,symlink,mkdir,unlink,unlinkat,openat"},
                                         args);
    ASSERT_EQ(r.status, 0) << r.output;
    const flush_trace t = read_trace(log, fs::canonical(home_.root()).string());
    ASSERT_GE(t.switched, 0) << "the run did not switch the link";

    const std::string generation = fs::canonical(home_.wfiles_dir()).string();
    auto flushed_in_time = [&](const std::string &path, int changed) {
      const auto f = t.last_flush.find(path);
      EXPECT_TRUE(f != t.last_flush.end() && f->second > changed && f->second < t.switched)
          << path << " changed at call " << changed << ", flushed at "
          << (f == t.last_flush.end() ? std::string("none") : std::to_string(f->second)) << ", link switched at "
          << t.switched;
    };
    int files = 0;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(generation)) {
      const std::string path = e.path().string();
      struct stat st;
      ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
      if (S_ISDIR(st.st_mode)) {
        if (t.last_entry.count(path) != 0) flushed_in_time(path, t.last_entry.at(path));
      } else if (S_ISREG(st.st_mode) && st.st_nlink == 1 && t.last_write.count(path) != 0) {
        ++files;
        flushed_in_time(path, t.last_write.at(path));
      }
    }
    if (t.last_entry.count(generation) != 0) flushed_in_time(generation, t.last_entry.at(generation));
    EXPECT_GT(files, 0) << "no file of " << generation << " was written by the run";
  }

  scratch_home home_;
  parse_result a_, b_, a2_;
};

TEST_F(CommitFlush, EveryNewFileIsOnTheDiskBeforeTheSwitch) {
  struct step {
    const char *what;
    std::vector<std::string> args;
  };
  const step steps[] = {
      {"first load, a batch of two sites", {a_.update, b_.update}},
      {"reload of a changed site", {a2_.update}},
      {"removal", {"-d", "192.0.2.2:80"}},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.what);
    run_and_check(s.args);
    if (HasFailure()) return;
  }
}

}  // namespace

// The flush of the new generation's directory that starts once the sites are written runs
// beside the rest of the load; when it fails, the commit fails with it (the system may have
// dropped what it could not write, so the flush is not tried again) and the database stays as
// it was.
TEST_F(CommitFlush, AFailedEarlyFlushFailsTheCommit) {
  ASSERT_EQ(siteload(home_, {a_.update}).status, 0);
  const std::string before = testsupport::read_file(stored_path(home_, "192.0.2.1"));
  const std::string next = fs::canonical(home_.root()).string() + "/db/vidodeza_db.gen/2";
  const std::string log = home_.root() + "/early.log";
  const run_result r = siteload_traced(
      home_, {"-o", log, "-P", next, "-e", "trace=fdatasync", "-e", "inject=fdatasync:error=EIO:when=1"}, {a2_.update});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("can't flush "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("vidodeza_db.gen/2: Input/output error"), std::string::npos) << r.output;
  EXPECT_NE(testsupport::read_file(log).find("(INJECTED)"), std::string::npos) << testsupport::read_file(log);
  EXPECT_EQ(testsupport::read_file(stored_path(home_, "192.0.2.1")), before);
  EXPECT_EQ(siteload(home_, {"--check"}).status, 0);
  ASSERT_EQ(siteload(home_, {a2_.update}).status, 0);
  EXPECT_EQ(sites_holding(home_, "lighthouse"), 1);
}
