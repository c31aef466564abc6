// The shared test helpers themselves: programs run with their arguments, environment, working
// directory and input; scratch directories go with everything in them; streams are captured.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace {

// Each row runs one program through run_program with its own options; SCOPED_TRACE labels any
// failure with the row's what.
TEST(RunProgram, PassesWhatTheProgramNeedsAndReportsHowItEnded) {
  testsupport::scratch_dir dir;
  struct run_case {
    const char *what;
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> input;
    long kill_after_us;
    int status;
    std::string output;
  };
  // pwd -P prints the physical path, so the expected text is the scratch path with symbolic links
  // resolved.
  const std::string here = std::filesystem::canonical(dir.path()).string();
  // "%s|%s" with "a b" and "" shows that a word holding a space stays one argument and an empty
  // word is still passed; 1000 microseconds before SIGKILL gives 128 + 9, a missing program 127, a
  // missing working directory 126.
  const run_case cases[] = {
      {"arguments", {"printf", "%s|%s", "a b", ""}, "", {}, {}, -1, 0, "a b|"},
      {"standard input", {"cat"}, "", {}, "line one\nline two\n", -1, 0, "line one\nline two\n"},
      {"environment", {"sh", "-c", "printf %s \"$PAGESIFT_TEST_VALUE\""}, "", {{"PAGESIFT_TEST_VALUE", "tide"}}, {},
       -1, 0, "tide"},
      {"working directory", {"pwd", "-P"}, dir.path(), {}, {}, -1, 0, here + "\n"},
      {"standard error with standard output", {"sh", "-c", "echo out; echo err >&2; exit 3"}, "", {}, {}, -1, 3,
       "out\nerr\n"},
      {"killed by a signal", {"sh", "-c", "kill -TERM $$"}, "", {}, {}, -1, 128 + 15, ""},
      {"killed after a while", {"sleep", "30"}, "", {}, {}, 1000, 128 + 9, ""},
      {"no such program", {"pagesift-test-no-such-program"}, "", {}, {}, -1, 127, ""},
      {"no such working directory", {"true"}, dir.file("missing"), {}, {}, -1, 126, ""},
  };
  for (const run_case &c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::run_options options;
    options.cwd = c.cwd;
    options.env = c.env;
    options.input = c.input;
    options.limits.kill_after_us = c.kill_after_us;
    const testsupport::run_result r = testsupport::run_program(c.argv, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.output);
  }
}

TEST(RunProgram, FileSizeLimitStopsWritesBeyondIt) {
  testsupport::scratch_dir dir;
  testsupport::run_options options;
  options.cwd = dir.path();
  options.limits.file_size = 1000;
  // With SIGXFSZ ignored, writes past 1000 bytes fail instead of killing the shell, so head exits
  // nonzero and exactly 1000 bytes stay in big.
  const testsupport::run_result r = testsupport::run_program({"sh", "-c", "head -c 5000 /dev/zero > big"}, options);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(testsupport::read_file(dir.file("big")).size(), 1000u);
}

TEST(BackgroundProcess, IsStoppedWhenItGoesAndCanBeWaitedForItsOutputKept) {
  testsupport::scratch_dir dir;
  testsupport::run_options options;
  options.cwd = dir.path();
  pid_t pid = -1;
  {
    // exec keeps the shell's pid, so the number written to pid is the sleeper's own.
    testsupport::background_process sleeper({"sh", "-c", "echo $$ > pid; exec sleep 30"}, options);
    // Polls for at most 500 × 10 ms, about 5 seconds, until the pid file has content.
    for (int i = 0; i < 500 && testsupport::read_file(dir.file("pid")).empty(); ++i) ::usleep(10000);
    pid = std::stoi(testsupport::read_file(dir.file("pid")));
    // Signal 0 only checks that the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  // Leaving the scope sent SIGTERM and reaped the sleeper, so its pid no longer names a process.
  EXPECT_NE(::kill(pid, 0), 0);  // stopped and reaped
  testsupport::background_process quick({"sh", "-c", "echo out; echo err >&2; exit 4"});
  // wait() reaps the program and sets pid_ to -1, so the destructor sends nothing.
  EXPECT_EQ(quick.wait(), 4);
  EXPECT_EQ(quick.output(), "out\nerr\n");
}

TEST(ScratchDir, MakesFilesAndGoesWithThemUnwritableDirectoriesIncluded) {
  std::string path;
  {
    testsupport::scratch_dir dir;
    path = dir.path();
    EXPECT_EQ(dir.write("a/b/c.txt", "bytes"), path + "/a/b/c.txt");
    EXPECT_EQ(testsupport::read_file(dir.file("a/b/c.txt")), "bytes");
    EXPECT_EQ(dir.mkdir("d/e"), path + "/d/e");
    EXPECT_TRUE(std::filesystem::is_directory(path + "/d/e"));
    // Removing a/b/c.txt needs write permission on a/b, and a/b needs it on a; the scratch_dir
    // destructor adds the owner bits back before removing.
    ASSERT_EQ(::chmod(dir.file("a/b").c_str(), 0500), 0);
    ASSERT_EQ(::chmod(dir.file("a").c_str(), 0500), 0);
  }
  EXPECT_FALSE(testsupport::file_exists(path));
}

TEST(Files, WholeFilesAndStreams) {
  testsupport::scratch_dir dir;
  // A NUL and a 0xff byte check that files are read and written byte for byte, not as C strings.
  const std::string bytes("nul\0and\xff", 8);
  testsupport::write_file(dir.file("f"), bytes);
  EXPECT_EQ(testsupport::read_file(dir.file("f")), bytes);
  EXPECT_EQ(testsupport::read_file(dir.file("missing")), "");
  EXPECT_TRUE(testsupport::file_exists(dir.file("f")));
  EXPECT_FALSE(testsupport::file_exists(dir.file("missing")));
  ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
  EXPECT_TRUE(testsupport::file_exists(dir.file("dangling")));
  // The parent directory does not exist, so the open fails and write_file throws.
  EXPECT_THROW(testsupport::write_file(dir.file("missing/f"), "x"), std::runtime_error);

  unique_file fp = testsupport::temp_stream(bytes);
  ASSERT_NE(fp.get(), nullptr);
  char first[3];
  ASSERT_EQ(std::fread(first, 1, 3, fp.get()), 3u);  // at its start
  EXPECT_EQ(std::string(first, 3), "nul");
  // stream_bytes rewinds first, so the three bytes already read are included.
  EXPECT_EQ(testsupport::stream_bytes(fp.get()), bytes);  // all of it, from its start
}

TEST(CapturedStream, TakesWhatGoesToTheDescriptorUntilItGoes) {
  {
    testsupport::captured_stream err(2);
    std::fputs("one ", stderr);
    ASSERT_EQ(::write(2, "two", 3), 3);
    // The fputs text and the write() bytes both land in the capture, in the order they were
    // written.
    EXPECT_EQ(err.text(), "one two");
  }
  testsupport::captured_stream out(1);
  std::printf("three\n");
  // printf to stdout is buffered, and text() flushes before reading, so "three\n" is there.
  EXPECT_EQ(out.text(), "three\n");
}

}  // namespace
