/*
 * Checks how unique_fd hands over and closes, how close_file_checked reports a failed flush, the
 * whole and positioned transfers, retry_eintr's retry rule, and outcome's kinds and messages.
 * Whether a descriptor is open is read with fcntl, and /dev/full serves as a target that refuses
 * writes with ENOSPC; the parts that need it are skipped where it is absent.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "eintr.h"
#include "outcome.h"
#include "unique_fd.h"
#include "unique_file.h"

namespace {

// F_GETFD fails on a descriptor number that is not open, so this tells open from closed without
// touching any data.
bool fd_is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndHandsOver) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    unique_fd a(raw);
    unique_fd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
    unique_fd c;
    c = std::move(b);
    // The descriptor went from a to b to c and only c owns it, so the end of the scope closes it
    // exactly once.
    EXPECT_TRUE(fd_is_open(raw));
  }
  EXPECT_FALSE(fd_is_open(raw));

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  unique_fd d(raw);
  EXPECT_EQ(d.release(), raw);
  // After release d holds -1, so close returns 0 and raw stays open for e to take.
  EXPECT_EQ(d.close(), 0);  // nothing held
  EXPECT_TRUE(fd_is_open(raw));
  unique_fd e(raw);
  EXPECT_EQ(e.close(), 0);
  EXPECT_FALSE(fd_is_open(raw));
}

TEST(UniqueFile, CheckedCloseReportsAFailedFlush) {
  unique_file ok(std::fopen("/dev/null", "w"));
  ASSERT_TRUE(ok);
  std::fputs("text", ok.get());
  EXPECT_TRUE(close_file_checked(ok));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(close_file_checked(ok));  // nothing held

  // /dev/full takes the open and refuses the buffered bytes at the flush.
  unique_file full(std::fopen("/dev/full", "w"));
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::fputs("text", full.get());
  EXPECT_FALSE(close_file_checked(full));
  EXPECT_EQ(errno, ENOSPC);
}

TEST(Eintr, WholeTransfersThroughAPipe) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  unique_fd rd(p[0]), wr(p[1]);
  const std::string text(3000, 'x');
  ASSERT_TRUE(write_all(wr.get(), text.data(), text.size()));
  // Closing the write end lets read_full see the end of the pipe instead of waiting for 4000
  // bytes.
  wr.reset();
  std::string got(4000, '\0');
  EXPECT_EQ(read_full(rd.get(), got.data(), got.size()), 3000);  // stops at the end

  unique_fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (full) {
    EXPECT_FALSE(write_all(full.get(), "x", 1));
    EXPECT_EQ(errno, ENOSPC);
  }
}

TEST(Eintr, PositionedTransfersLeaveTheOffset) {
  char name[] = "/tmp/base_test_XXXXXX";
  unique_fd fd(::mkstemp(name));
  ASSERT_TRUE(fd);
  ::unlink(name);
  ASSERT_TRUE(write_all(fd.get(), "0123456789", 10));
  ASSERT_TRUE(pwrite_all(fd.get(), "AB", 2, 3));
  char buf[10];
  EXPECT_EQ(pread_full(fd.get(), buf, sizeof buf, 0), 10);
  EXPECT_EQ(std::string(buf, 10), "012AB56789");
  // The positioned calls leave the position where write_all left it, after the ten bytes.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 10);
  // From offset 8 only two bytes remain, so the read stops short at the end.
  EXPECT_EQ(pread_full(fd.get(), buf, sizeof buf, 8), 2);
}

TEST(Eintr, RetriesOnlyInterruptions) {
  int calls = 0;
  EXPECT_EQ(retry_eintr([&] {
              ++calls;
              // Two interruptions and then a result: three calls in all.
              errno = calls < 3 ? EINTR : 0;
              return calls < 3 ? -1 : 7;
            }),
            7);
  EXPECT_EQ(calls, 3);
  calls = 0;
  EXPECT_EQ(retry_eintr([&] {
              ++calls;
              // Any other error is returned after the first call.
              errno = EBADF;
              return -1;
            }),
            -1);
  EXPECT_EQ(calls, 1);
}

TEST(Outcome, KindsAndMessages) {
  EXPECT_TRUE(outcome::success().ok());
  EXPECT_TRUE(outcome::success().with_context("loading").ok());

  const outcome f = outcome::failure("disk full").with_context("s1.update");
  EXPECT_EQ(f.what(), outcome::kind::failed);
  EXPECT_EQ(f.message(), "s1.update: disk full");

  const outcome b = outcome::bad_input("no such option");
  EXPECT_EQ(b.what(), outcome::kind::bad_input);

  const outcome s = outcome::system_failure("can't open x", ENOENT);
  EXPECT_EQ(s.message(), "can't open x: No such file or directory");

  EXPECT_EQ(string_printf("%s:%d", "host", 80), "host:80");
  // An empty result takes the path where the measured length is 0 and stays empty.
  EXPECT_EQ(string_printf("%s", ""), "");
  // Longer than a small fixed buffer would hold: the measured length sizes the string.
  EXPECT_EQ(string_printf("%0300d", 1).size(), 300u);
}

}  // namespace
