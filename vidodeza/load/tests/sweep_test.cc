// Kill and failure sweeps of the loader. siteload is stopped with SIGKILL, or given ENOSPC or
// EIO, at one system call after another that writes, renames, links, removes or flushes, in a
// first load (the string index is created), a load of a new site, a reload and a removal
// (strace's fault injection); or it runs under a file size limit. After each run the database
// must be what it was before the run or what an uninterrupted run makes of it, the check must
// find it sound, and running the step again must give the uninterrupted run's state. A state
// is what readers see, offsets resolved to their strings: every stored site as sitedump prints
// it, the start database's lists by keyword and host name, and searches.
//
// By default a sample of the calls is tried; every call with
//   PAGESIFT_SWEEP=full ctest --test-dir build-dev -R LoaderSweep --output-on-failure
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "load_test_util.h"
#include "start_db_scan.h"
#include "startdb.h"

namespace {

namespace fs = std::filesystem;
using namespace load_test;
using testsupport::run_options;
using testsupport::run_program;

// The calls a sweep stops or fails, one kind at a time.
const char *const kSyscalls[] = {"write",  "pwrite64", "rename", "renameat", "renameat2", "fsync", "fdatasync",
                                 "unlink", "unlinkat", "link",   "linkat",   "symlink",   "mkdir", "ftruncate"};

bool full_sweep() {
  const char *v = std::getenv("PAGESIFT_SWEEP");
  return v != nullptr && std::strcmp(v, "full") == 0;
}


site_spec site(const std::string &address, const std::string &server, const std::string &extra_word) {
  return {address,
          server,
          {{"/", "<html><head><title>" + server + "</title></head><body>tides harbour " + extra_word + "</body></html>"},
           {"/docs/tables.html", "<html><head><title>Tables</title></head><body>tides tables moon " + extra_word +
                                     "</body></html>"},
           {"/news.html", "<html><head><title>News</title></head><body>ferry winter harbour</body></html>"}}};
}

const std::vector<std::string> kSearchWords = {"tides", "lighthouse"};

// What readers see of the database of `home`.
std::string db_state(const scratch_home &home) { return reader_state(home, kSearchWords); }

std::string link_target(const scratch_home &home) {
  std::error_code ec;
  const fs::path t = fs::read_symlink(home.wfiles_dir(), ec);
  return ec ? "(no link)" : t.string();
}

// A database state saved with its links, to start each run from.
void save_db(const scratch_home &home, const std::string &name) {
  const std::string to = home.root() + "/saved-" + name;
  fs::remove_all(to);
  fs::copy(home.root() + "/db", to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}
void restore_db(const scratch_home &home, const std::string &name) {
  fs::remove_all(home.root() + "/db");
  fs::copy(home.root() + "/saved-" + name, home.root() + "/db",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// How often each swept call is made by a run of `args` from saved state `from`.
std::map<std::string, int> count_calls(const scratch_home &home, const std::string &from,
                                       const std::vector<std::string> &args) {
  restore_db(home, from);
  std::string set;
  for (const char *s : kSyscalls) set += (set.empty() ? "" : ",") + std::string(s);
  const std::string log = home.root() + "/calls.log";
  const run_result r = siteload_traced(home, {"-o", log, "-e", "trace=" + set}, args);
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<std::string, int> counts;
  std::istringstream in(read_file(log));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string pid;
    std::string call;
    words >> pid >> call;
    const auto paren = call.find('(');
    if (paren == std::string::npos || call.rfind("<...", 0) == 0) continue;
    ++counts[call.substr(0, paren)];
  }
  return counts;
}

struct step {
  const char *what;
  std::string from;               // saved state it starts from
  std::vector<std::string> args;  // siteload's arguments
};

class LoaderSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    a_ = parse_site(home_, site("192.0.2.1", "www.one.example", "moon"), "a");
    b_ = parse_site(home_, site("192.0.2.2", "www.two.example", "neap"), "b");
    c_ = parse_site(home_, site("192.0.2.3", "www.three.example", "lighthouse"), "c");
    site_spec changed = site("192.0.2.1", "www.one.example", "lighthouse");
    changed.pages.erase("/news.html");
    changed.pages["/keeper.html"] = "<html><head><title>Keeper</title></head><body>lighthouse keeper</body></html>";
    a2_ = parse_site(home_, changed, "a2");
    for (const parse_result *p : {&a_, &b_, &c_, &a2_}) ASSERT_FALSE(p->update.empty()) << p->run.output;
    save_db(home_, "empty");
    ASSERT_EQ(siteload(home_, {a_.update}).status, 0);
    ASSERT_EQ(siteload(home_, {b_.update}).status, 0);
    save_db(home_, "two");
  }

  // Runs `s` under every injection in `injections` (strace -e inject values without the
  // when= part) at the sampled calls, checking each outcome.
  void sweep(const step &s, const std::vector<std::string> &injections) {
    SCOPED_TRACE(s.what);
    restore_db(home_, s.from);
    const std::string before = db_state(home_);
    const run_result clean = siteload(home_, s.args);
    ASSERT_EQ(clean.status, 0) << clean.output;
    const std::string after = db_state(home_);
    ASSERT_NE(before, after);
    const std::map<std::string, int> counts = count_calls(home_, s.from, s.args);
    ASSERT_FALSE(counts.empty()) << "strace saw none of the calls to sweep";
    std::string summary;
    for (const auto &[call, n] : counts) summary += " " + call + " " + std::to_string(n);
    std::printf("%s:%s\n", s.what, summary.c_str());
    int tried = 0;        // runs stopped or failed
    int counts_seen = 0;  // kinds of call seen, to take the sample in turn
    std::size_t runs_seen = 0;  // sampled runs, to take the injections in turn
    for (const auto &[call, n] : counts) {
      // The sample: one call of each kind, the first, the middle or the last in turn.
      const int sample[] = {1, (n + 1) / 2, n};
      std::set<int> points = {sample[counts_seen++ % 3]};
      for (int k = 1; full_sweep() && k <= n; ++k) points.insert(k);
      // Every injection at every point in the full sweep, one in turn in the sample.
      std::vector<std::pair<int, std::string>> runs;
      for (int k : points) {
        if (full_sweep()) {
          for (const std::string &inject : injections) runs.emplace_back(k, inject);
        } else {
          runs.emplace_back(k, injections[runs_seen++ % injections.size()]);
        }
      }
      for (const auto &[k, inject] : runs) {
        ++tried;
        const std::string point = call + " " + std::to_string(k) + " of " + std::to_string(n) + ": " + inject;
        SCOPED_TRACE(point);
        restore_db(home_, s.from);
        const std::string link_before = link_target(home_);
        const run_result r = siteload_traced(
            home_, {"-o", "/dev/null", "-e", "inject=" + call + ":" + inject + ":when=" + std::to_string(k)}, s.args);
        const std::string now = db_state(home_);
        if (inject.rfind("error=", 0) == 0) {
          // A failed call ends the run with a message and the old state, or is one that the
          // run may do without (a leftover it could not remove).
          EXPECT_TRUE(r.status == 0 || r.status == 1) << r.output;
          if (r.status == 1) {
            EXPECT_NE(r.output.find("siteload: "), std::string::npos) << r.output;
            EXPECT_EQ(link_target(home_), link_before);
          }
          EXPECT_EQ(now, r.status == 0 ? after : before) << r.output;
        } else {
          EXPECT_TRUE(now == before || now == after) << r.output << now;
        }
        const run_result check = siteload(home_, {"--check"});
        EXPECT_EQ(check.status, 0) << check.output;
        const run_result again = siteload(home_, s.args);
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(db_state(home_), after);
        if (HasFailure()) return;
      }
    }
    std::printf("%s: %d runs stopped or failed at a call\n", s.what, tried);
  }

  scratch_home home_;
  parse_result a_, b_, c_, a2_;
};

TEST_F(LoaderSweep, KilledAtAnyCall) {
  const std::vector<std::string> kill = {"signal=SIGKILL"};
  sweep({"first load", "empty", {a_.update}}, kill);
  sweep({"load of a new site", "two", {c_.update}}, kill);
  sweep({"reload", "two", {a2_.update}}, kill);
  sweep({"removal", "two", {"-d", "192.0.2.2:80"}}, kill);
  sweep({"batch of a new site and a reload", "two", {c_.update, a2_.update}}, kill);
}

TEST_F(LoaderSweep, FailedCalls) {
  const std::vector<std::string> errors = {"error=ENOSPC", "error=EIO"};
  sweep({"first load", "empty", {a_.update}}, errors);
  sweep({"reload", "two", {a2_.update}}, errors);
  sweep({"removal", "two", {"-d", "192.0.2.2:80"}}, errors);
  sweep({"batch of a new site and a reload", "two", {c_.update, a2_.update}}, errors);
}

TEST_F(LoaderSweep, FileSizeLimit) {
  restore_db(home_, "two");
  const std::string before = db_state(home_);
  ASSERT_EQ(siteload(home_, {a2_.update}).status, 0);
  const std::string after = db_state(home_);
  for (long limit : {100L, 1000L, 4000L, 10000L, 40000L}) {
    SCOPED_TRACE(limit);
    restore_db(home_, "two");
    // The shell's limit, with SIGXFSZ as the shell leaves it: the loader ignores it itself.
    run_options o;
    o.cwd = home_.root();
    o.env = {{"ZIND_USER", testsupport::kNoSuchUser}};
    const run_result r = run_program({"sh", "-c", "ulimit -f " + std::to_string((limit + 511) / 512) +
                                                      " && exec \"$0\" \"$@\"",
                                      testsupport::built_program("siteload"), a2_.update},
                                     o);
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.output;
    if (r.status == 1) {
      EXPECT_NE(r.output.find("siteload: "), std::string::npos);
    }
    EXPECT_EQ(db_state(home_), r.status == 0 ? after : before) << r.output;
    EXPECT_EQ(siteload(home_, {"--check"}).status, 0);
    ASSERT_EQ(siteload(home_, {a2_.update}).status, 0);
    EXPECT_EQ(db_state(home_), after);
  }
}

TEST_F(LoaderSweep, SearchesDuringReloadsSeeOneVersion) {
  restore_db(home_, "two");
  const std::vector<std::string> words = {"tides", "lighthouse", "harbour"};
  auto answer = [&](const std::string &w) {
    return testsupport::run_tool("sitesearch", {"-M", home_.root() + "/db", "-n", "20", w}, home_.root()).output;
  };
  std::map<std::string, std::pair<std::string, std::string>> versions;
  for (const std::string &w : words) versions[w].first = answer(w);
  ASSERT_EQ(siteload(home_, {a2_.update}).status, 0);
  for (const std::string &w : words) versions[w].second = answer(w);
  ASSERT_NE(versions["lighthouse"].first, versions["lighthouse"].second);
  std::atomic<bool> done{false};
  std::atomic<int> failed_loads{0};
  std::thread loader([&] {
    for (int i = 0; i < 12; ++i) {
      if (siteload(home_, {i % 2 == 0 ? a_.update : a2_.update}).status != 0) ++failed_loads;
    }
    done = true;
  });
  int searches = 0;
  while (!done || searches < 5) {
    for (const std::string &w : words) {
      const std::string now = answer(w);
      EXPECT_TRUE(now == versions[w].first || now == versions[w].second) << now;
      ++searches;
    }
  }
  loader.join();
  EXPECT_EQ(failed_loads, 0);
}

}  // namespace
