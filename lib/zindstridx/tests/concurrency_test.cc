// Processes sharing a database: a search open waits while another process holds the exclusive
// lock, and an open index stays usable while a build installs a new one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stridx_internal.h"
#include "stridx_test_util.h"
#include "testsupport.h"

namespace {

using testsupport::scratch_dir;

// Waits up to ms milliseconds for the pipe to become readable.
bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

TEST(Concurrency, SearchOpenWaitsForTheExclusiveLock) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc", "de"});
  ASSERT_TRUE(stridx_test::build_index(dir.path()));

  zind_lock* lock = _zindLockExclusive(dir.path().c_str(), "Stridx.Lock");
  ASSERT_NE(lock, nullptr);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    ::close(fds[0]);
    stridx_test::handle_ptr h = stridx_test::open_search(dir.path());
    unsigned long start = 0;
    unsigned long nhits = 0;
    const char result =
        h && zindSearchExact(h.get(), "de", 1, 1, &nhits, &start) && nhits == 1 && start == 5
            ? 'y'
            : 'n';
    (void)!::write(fds[1], &result, 1);
    ::_exit(0);
  }
  ::close(fds[1]);
  // While the lock is held the child's open cannot finish.
  EXPECT_FALSE(readable_within(fds[0], 300));
  ASSERT_EQ(_zindUnlock(&lock), 1);
  EXPECT_EQ(lock, nullptr);
  ASSERT_TRUE(readable_within(fds[0], 30000));
  char result = 0;
  EXPECT_EQ(::read(fds[0], &result, 1), 1);
  EXPECT_EQ(result, 'y');
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
}

TEST(Concurrency, OpenIndexStaysUsableWhileABuildInstallsANewOne) {
  scratch_dir dir;
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("key" + std::to_string(i));
  stridx_test::create_db(dir.path(), STRIDX_CHARS, keys);
  ASSERT_TRUE(stridx_test::build_index(dir.path()));
  stridx_test::handle_ptr old = stridx_test::open_search(dir.path());
  ASSERT_NE(old, nullptr);

  // Another process appends and builds while the old handle stays open.
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    std::vector<std::string> more;
    for (int i = 0; i < 300; ++i) more.push_back("new" + std::to_string(i));
    bool ok = true;
    try {
      stridx_test::append_keys(dir.path(), more);
      ok = stridx_test::build_index(dir.path());
    } catch (...) {
      ok = false;
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The old handle answers from the index and strings it opened.
  std::vector<unsigned long> start(400);
  unsigned long nhits = 0;
  ASSERT_EQ(zindSearchSub(old.get(), "key1", 3, 400, &nhits, start.data()), 1);
  EXPECT_EQ(nhits, 111u);  // key1, key10..key19, key100..key199
  ASSERT_EQ(zindSearchExact(old.get(), "new7", 3, 4, &nhits, start.data()), 1);
  EXPECT_EQ(nhits, 0u);

  // A new handle sees the new index.
  stridx_test::handle_ptr fresh = stridx_test::open_search(dir.path());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->uiLen, 0u);
  ASSERT_EQ(zindSearchExact(fresh.get(), "new7", 3, 4, &nhits, start.data()), 1);
  EXPECT_EQ(nhits, 1u);
  ASSERT_EQ(zindSearchSub(fresh.get(), "new1", 3, 400, &nhits, start.data()), 1);
  EXPECT_EQ(nhits, 111u);
}

}  // namespace
