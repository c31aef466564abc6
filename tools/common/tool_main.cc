/*
 * Keeps the program name in the shared prog variable and the synopsis in usage_text, and prints
 * each message as one "PROG: message" line on standard error. tool_start must run first; before
 * it, print_usage prints nothing.
 */
#include "tool_main.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "morvit.h"

namespace {

const char *usage_text = "";

void vmessage(const char *format, std::va_list ap) {
  std::fprintf(stderr, "%s: ", prog);
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
}

}  // namespace

void tool_start(int argc, char **argv, const char *usage) {
  // A missing or empty argv[0] leaves prog as it was; otherwise prog points into argv[0] past its
  // last slash, so argv must outlive its use.
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
    const char *slash = std::strrchr(argv[0], '/');
    prog = slash != nullptr ? slash + 1 : argv[0];
  }
  usage_text = usage;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) std::exit(show_help());
}

const char *tool_name() { return prog; }

void print_usage(FILE *out) { std::fputs(usage_text, out); }

int show_help() {
  print_usage(stdout);
  return kExitOk;
}

int usage_error() {
  print_usage(stderr);
  return kExitBadInput;
}

int usage_error(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
  return usage_error();
}

void tool_message(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
}

bool hint_missing_home(std::initializer_list<std::string> dirs) {
  for (const std::string &dir : dirs) {
    struct stat st;
    // Empty entries are skipped; the hint is printed at most once, for the first entry that is not
    // a directory.
    if (dir.empty() || (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) continue;
    tool_message("no home here? lay one out with: siteinit DIR");
    return true;
  }
  return false;
}

int exit_status_of(const outcome &o) {
  switch (o.what()) {
    case outcome::kind::ok: return kExitOk;
    case outcome::kind::failed: return kExitFail;
    case outcome::kind::bad_input: return kExitBadInput;
  }
  // Reached only for a kind outside the three cases.
  return kExitFail;
}

int exit_with(const outcome &o) {
  if (!o.ok()) tool_message("%s", o.message().c_str());
  return exit_status_of(o);
}
