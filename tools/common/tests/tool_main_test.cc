/*
 * Checks tool_start, usage_error, tool_message and exit_with against captured standard output and
 * error, after giving each test a program name through start_with.
 */
#include "tool_main.h"

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvit.h"

namespace {

const char kUsage[] = "usage: probe [-x] FILE\n";

// Runs tool_start as a program started with `args` (args[0] its path) would. Like a
// program's arguments, they stay to the end of the process.
void start_with(const std::vector<std::string> &args) {
  // tool_start keeps a pointer into argv[0] as the program name, so the strings must live on; a
  // deque is used because emplace_back never invalidates references to the strings it already
  // holds, which a growing vector could.
  static std::deque<std::string> kept;
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(kept.emplace_back(a).data());
  argv.push_back(nullptr);
  tool_start(static_cast<int>(args.size()), argv.data(), kUsage);
}

TEST(ToolStart, NamesTheProgramAfterTheLastPartOfItsPath) {
  struct {
    const char *argv0;
    const char *name;
  } cases[] = {
      {"/usr/local/bin/sitedump", "sitedump"},
      {"./stridx", "stridx"},
      {"warcraw", "warcraw"},
  };
  for (const auto &c : cases) {
    start_with({c.argv0, "x"});
    EXPECT_STREQ(c.name, tool_name()) << c.argv0;
    // The libraries print their diagnostics with the same name.
    EXPECT_STREQ(c.name, prog) << c.argv0;
  }
}

TEST(ToolStart, HelpShowsTheSynopsisOnStandardOutputAndEnds) {
  // The --help start runs in a child process that must exit 0 with nothing on standard error;
  // exit(3) would show that tool_start returned.
  EXPECT_EXIT(
      {
        start_with({"/bin/probe", "--help"});
        std::exit(3);  // not reached
      },
      testing::ExitedWithCode(0), "^$");
  start_with({"/bin/probe", "FILE"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, show_help());
  EXPECT_EQ(kUsage, testing::internal::GetCapturedStdout());
}

TEST(ToolStart, OtherArgumentsGoOn) {
  // Only exactly one argument equal to --help ends the program: no argument, another option,
  // --help followed by more, and -help all return.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"probe"}, {"probe", "-x"}, {"probe", "--help", "FILE"}, {"probe", "-help"}}) {
    testing::internal::CaptureStdout();
    start_with(args);
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << args.size();
  }
}

TEST(UsageError, SynopsisOnStandardErrorAfterTheMessage) {
  start_with({"/x/probe", "-q"});
  testing::internal::CaptureStderr();
  // Without a message only the synopsis is printed, with no name line.
  EXPECT_EQ(2, usage_error());
  EXPECT_EQ(kUsage, testing::internal::GetCapturedStderr());
  testing::internal::CaptureStderr();
  EXPECT_EQ(2, usage_error("unknown option %s", "-q"));
  EXPECT_EQ(std::string("probe: unknown option -q\n") + kUsage, testing::internal::GetCapturedStderr());
}

TEST(ExitWith, EachKindHasItsStatusAndAFailureItsLine) {
  start_with({"/x/probe", "FILE"});
  struct {
    outcome o;
    int status;
    const char *printed;
  } cases[] = {
      {outcome::success(), 0, ""},
      {outcome::failure("can't read FILE"), 1, "probe: can't read FILE\n"},
      {outcome::bad_input("-n takes a number"), 2, "probe: -n takes a number\n"},
      {outcome::failure("load").with_context("FILE"), 1, "probe: FILE: load\n"},
  };
  // Success prints nothing; with_context puts its text and a colon before the message.
  for (const auto &c : cases) {
    EXPECT_EQ(c.status, exit_status_of(c.o)) << c.printed;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.status, exit_with(c.o));
    EXPECT_EQ(c.printed, testing::internal::GetCapturedStderr());
  }
}

TEST(ToolMessage, OneLineAfterTheName) {
  start_with({"probe", "FILE"});
  testing::internal::CaptureStderr();
  tool_message("warning: %d sites skipped", 3);
  EXPECT_EQ("probe: warning: 3 sites skipped\n", testing::internal::GetCapturedStderr());
}

}  // namespace
