// error() line forms and streams, and the log file opened by open_alog().
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;
using testsupport::read_file;
using testsupport::scratch_dir;

namespace {

// The captured text of stdout and stderr from one call.
struct stream_text {
  std::string out;
  std::string err;
};

// Runs `report` with both standard streams captured.
template <typename F>
stream_text capture_both(F report) {
  // Both captures last exactly as long as report() runs.
  captured_stream out(1);
  captured_stream err(2);
  report();
  return {out.text(), err.text()};
}

// The prefix a log line of this process would have at time t.
std::string log_prefix(const std::string &prog, std::time_t t) {
  // The prefix is the program name, the pid in parentheses, cvt_to_usertime's local time with flag
  // 1 (which, as 705 checks, includes the zone name), then a space.
  return prog + " (" + std::to_string(::getpid()) + ") " + cvt_to_usertime(static_cast<date_time_t>(t), 1) + " ";
}

// True when `line` is `prog`'s log line made at `before` or `after` with `rest`
// after the time and zone.
bool is_log_line(const std::string &line, const std::string &prog, std::time_t before, std::time_t after,
                 const std::string &rest) {
  // Tries every second from before to after, because the clock may tick between the two readings;
  // for before = 100 and after = 101, both prefixes are tried.
  for (std::time_t t = before; t <= after; ++t) {
    if (line == log_prefix(prog, t) + rest) return true;
  }
  return false;
}

}  // namespace

// With no log open, A_WARN and A_SILENT go to stdout and every other type goes to stderr. Each
// line is "# TYPE: func: message", and A_SILENT's type is empty.
TEST(ErrorReport, LineFormAndStreamOfEveryTypeWithoutLog) {
  struct Case {
    Etype type;
    bool to_stdout;
    const char *line;
  };
  const Case cases[] = {
      {A_INFO, false, "# INFO: func: value 7\n"},
      {A_WARN, true, "# WARNING: func: value 7\n"},
      {A_SYSWARN, false, "# SYSTEM CALL WARNING: func: value 7\n"},
      {A_INTERR, false, "# INTERNAL ERROR: func: value 7\n"},
      {A_ERR, false, "# ERROR: func: value 7\n"},
      {A_FATAL, false, "# FATAL: func: value 7\n"},
      {A_SILENT, true, "# : func: value 7\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    errno = ENOENT;  // only A_SYSERR shows it
    const stream_text got = capture_both([&] { error(c.type, "func", "value %d", 7); });
    EXPECT_EQ(c.to_stdout ? c.line : "", got.out);
    EXPECT_EQ(c.to_stdout ? "" : c.line, got.err);
  }
}

// The errno text follows the message after ": ". An errno with no known text, such as 99999,
// prints "unlisted error".
TEST(ErrorReport, SysErrAppendsTheTextOfTheErrnoAtEntry) {
  struct Case {
    int err;
    const char *line;
  };
  const Case cases[] = {
      {ENOENT, "# SYSTEM CALL ERROR: open_file: Can't open file /x: No such file or directory\n"},
      {EACCES, "# SYSTEM CALL ERROR: open_file: Can't open file /x: Permission denied\n"},
      {99999, "# SYSTEM CALL ERROR: open_file: Can't open file /x: unlisted error\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const stream_text got = capture_both([&] {
      // errno is set inside the lambda, after the captures are in place, so it is the value
      // error() sees on entry.
      errno = c.err;
      error(A_SYSERR, "open_file", OPEN_FILE_003, "/x");
    });
    EXPECT_EQ(c.line, got.err);
    EXPECT_EQ("", got.out);
  }
}

TEST(ErrorReport, PercentSignsInNamesAndValuesArePrintedUnchanged) {
  // The function name and the argument values are copied as plain text. Only the message format is
  // expanded, and "%%" in it gives "%".
  const stream_text got = capture_both([] { error(A_ERR, "f%s%n", "value %s and %d%%", "100%d", 5); });
  EXPECT_EQ("# ERROR: f%s%n: value 100%d and 5%\n", got.err);
}

// For an unknown type, the message is dropped and a single internal error line, with the type as a
// signed number, goes to stderr.
TEST(ErrorReport, UnknownTypeWritesOnlyTheInternalErrorLine) {
  for (int type : {999, 1008, -1}) {
    SCOPED_TRACE(type);
    const stream_text got = capture_both([&] { error(static_cast<Etype>(type), "func", "message"); });
    EXPECT_EQ("# INTERNAL ERROR: error: unknown error type, '" + std::to_string(type) + "'.\n", got.err);
    EXPECT_EQ("", got.out);
  }
}

// A 10000-character message is cut so the whole line stays under 4096 bytes, yet it still ends
// with its one newline.
TEST(ErrorReport, OverlongLineIsCutAndStillEndsTheLine) {
  const std::string huge(10000, 'x');
  const stream_text got = capture_both([&] { error(A_ERR, "func", "%s", huge.c_str()); });
  ASSERT_FALSE(got.err.empty());
  EXPECT_EQ(0u, got.err.find("# ERROR: func: xxx"));
  EXPECT_EQ('\n', got.err.back());
  EXPECT_LT(got.err.size(), 4096u);
  EXPECT_EQ(got.err.size() - 1, got.err.find('\n'));
}

// error() leaves errno as it found it, so a caller can still test it after reporting.
TEST(ErrorReport, ReportsKeepErrnoForTheCaller) {
  captured_stream err(2);
  errno = EBUSY;
  error(A_SYSERR, "func", "message");
  EXPECT_EQ(EBUSY, errno);
}

// Log lines drop the "# " and begin with the log prefix, and an A_SILENT line reads ": quiet: shh"
// after it. The program name "pro%sg" is written as it stands. With the A_INFO level, all three
// reports reach the log.
TEST(ErrorLog, LinesCarryProgramPidLocalTimeAndZone) {
  ::setenv("TZ", "EST5EDT", 1);
  ::tzset();
  scratch_dir dir;
  const std::string path = dir.file("suite.log");
  ASSERT_EQ(A_OK, open_alog(path.c_str(), A_INFO, "pro%sg"));

  const std::time_t before = std::time(nullptr);
  errno = ENOENT;
  error(A_SYSERR, "fn%d", "read %s", "a%sb");
  error(A_SILENT, "quiet", "shh");
  error(A_WARN, "warner", "careful");
  const std::time_t after = std::time(nullptr);

  const std::string log = read_file(path);
  std::string lines[3];
  std::size_t start = 0;
  for (std::string &line : lines) {
    const std::size_t end = log.find('\n', start);
    ASSERT_NE(std::string::npos, end) << log;
    line = log.substr(start, end - start);
    start = end + 1;
  }
  // start must reach the end of the text, so the log holds exactly three lines.
  EXPECT_EQ(log.size(), start) << log;
  EXPECT_TRUE(is_log_line(lines[0], "pro%sg", before, after,
                          "SYSTEM CALL ERROR: fn%d: read a%sb: No such file or directory"))
      << lines[0];
  EXPECT_TRUE(is_log_line(lines[1], "pro%sg", before, after, ": quiet: shh")) << lines[1];
  EXPECT_TRUE(is_log_line(lines[2], "pro%sg", before, after, "WARNING: warner: careful")) << lines[2];
  // The zone is the local daylight-saving name, in summer and winter alike.
  EXPECT_NE(std::string::npos, lines[0].find(" EDT SYSTEM CALL ERROR: ")) << lines[0];
  // get_zindle_logname returns the path that was given.
  EXPECT_STREQ(path.c_str(), get_zindle_logname());
}

// Opening the log points descriptor 2 at it. Plain stderr writes, and the unprefixed unknown-type
// line that goes straight to stderr, therefore land in the file in order.
TEST(ErrorLog, OpenRedirectsStandardErrorIntoTheLog) {
  scratch_dir dir;
  const std::string path = dir.file("suite.log");
  ASSERT_EQ(A_OK, open_alog(path.c_str(), A_INFO, "prog"));
  std::fprintf(stderr, "from a library\n");
  error(static_cast<Etype>(1008), "func", "message");
  const std::string log = read_file(path);
  EXPECT_EQ("from a library\n# INTERNAL ERROR: error: unknown error type, '1008'.\n", log);
}

// A second open returns ERROR and reports the failure in the first log, with that log's prefix. It
// never creates the second file and leaves the log name unchanged.
TEST(ErrorLog, SecondOpenFailsAndKeepsTheFirstLog) {
  scratch_dir dir;
  const std::string first = dir.file("first.log");
  const std::string second = dir.file("second.log");
  ASSERT_EQ(A_OK, open_alog(first.c_str(), A_INFO, "prog"));
  EXPECT_EQ(ERROR, open_alog(second.c_str(), A_INFO, "other"));
  error(A_INFO, "func", "still here");
  EXPECT_FALSE(testsupport::file_exists(second));
  const std::string log = read_file(first);
  EXPECT_NE(std::string::npos,
            log.find(" ERROR: open_alog: Attempt to open log that is already open already open\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("prog (")) << log;
  EXPECT_NE(std::string::npos, log.find(" INFO: func: still here\n")) << log;
  EXPECT_STREQ(first.c_str(), get_zindle_logname());
}

// When the open fails, its report goes to stderr, later warnings still go to stdout, and the log
// name stays empty.
TEST(ErrorLog, OpenFailureIsReportedOnTheDefaultStream) {
  stream_text got = capture_both([] {
    EXPECT_EQ(ERROR, open_alog("/nonexistent-dir-for-tests/x.log", A_INFO, "prog"));
    error(A_WARN, "func", "no log");
  });
  EXPECT_EQ("# ERROR: open_alog: Can't open log file /nonexistent-dir-for-tests/x.log\n", got.err);
  EXPECT_EQ("# WARNING: func: no log\n", got.out);
  EXPECT_STREQ("", get_zindle_logname());
}

// A null path opens ./logs/zindle.log relative to the current directory when ZIND_USER names no
// known user. The logs directory has to exist beforehand.
TEST(ErrorLog, DefaultLogIsBelowTheHomeDirectory) {
  scratch_dir dir;
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  ASSERT_EQ(0, ::mkdir("logs", 0755));
  ::setenv("ZIND_USER", "no-such-user-for-pagesift-tests", 1);
  ASSERT_EQ(A_OK, open_alog(nullptr, A_INFO, "prog"));
  EXPECT_STREQ("./logs/zindle.log", get_zindle_logname());
  error(A_INFO, "func", "hello");
  EXPECT_NE(std::string::npos, read_file(dir.file("logs/zindle.log")).find(" INFO: func: hello\n"));
}

// Closing with no log open gives ERROR and an internal error on stderr. After a real close, the
// name is empty and reports go back to the standard streams instead of the file.
TEST(ErrorLog, CloseReturnsReportsToTheDefaultStreams) {
  scratch_dir dir;
  const std::string path = dir.file("suite.log");
  {
    stream_text got = capture_both([] { EXPECT_EQ(ERROR, close_alog()); });
    EXPECT_EQ("# INTERNAL ERROR: close_alog: Attempt to close log file that is not open\n", got.err);
  }
  ASSERT_EQ(A_OK, open_alog(path.c_str(), A_INFO, "prog"));
  ASSERT_EQ(A_OK, close_alog());
  EXPECT_STREQ("", get_zindle_logname());
  stream_text got = capture_both([] { error(A_WARN, "func", "after close"); });
  EXPECT_EQ("# WARNING: func: after close\n", got.out);
  EXPECT_EQ(std::string::npos, read_file(path).find("after close"));
}
