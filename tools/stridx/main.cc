// stridx: create, fill, build, search and inspect a string index database from the shell.
//
//   stridx create DIR chars|words        create an empty database
//   stridx append DIR                    append the keys read one per line from stdin,
//                                        printing each key's start
//   stridx build [-m BYTES] [-t DIR] DIR build the index (sort memory, temporary directory)
//   stridx search [-e|-s|-r] [-c MODE] [-n MAX] [-p] [-C STATE] DIR [KEY]
//                                        exact (default), substring or regex search; prints
//                                        "start<TAB>key" per match
//   stridx get DIR OFFSET                print the key that begins at OFFSET
//   stridx info DIR                      print the split, the sizes and the type
//
// Exit status: 0 success, 1 failure, 2 usage error or a refused pattern.  Errors go to
// stderr.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "morvit.h"
#include "regex_check.h"
#include "stridx_handle.h"
#include "tool_main.h"
#include "zindstridx.h"

namespace {

// Handed to tool_start, which keeps it for show_help and usage_error; the search lines must match
// the option letters that cmd_search passes to getopt.
const char kUsage[] =
    "usage: stridx create DIR chars|words\n"
    "       stridx append DIR < keys\n"
    "       stridx build [-m BYTES] [-t TMPDIR] DIR\n"
    "       stridx search [-e|-s|-r] [-c MODE] [-n MAXHITS] [-p] [-C STATE] DIR [KEY]\n"
    "       stridx get DIR OFFSET\n"
    "       stridx info DIR\n"
    "\n"
    "  append   reads one key per line from stdin and prints each key's start\n"
    "  build    -m: memory for the sort in bytes; -t: directory for temporary files\n"
    "  search   -e exact (default), -s substring, -r regular expression;\n"
    "           -c case/accent mode: 0 CiAi, 1 CiAs (default), 2 CsAi, 3 CsAs;\n"
    "           -n: at most MAXHITS matches (default: all); -p: print the state string\n"
    "           after the matches as \"state: ...\"; -C: continue the search of STATE\n"
    "           (then no KEY)\n";

// Yields an empty handle when zindNewStrIdx fails; every command checks `!h` before use and then
// exits with kExitFail.
unique_stridx new_handle() {
  return unique_stridx(zindNewStrIdx());
}

// Parses a whole non-negative decimal number.
bool parse_number(const char* s, unsigned long* out) {
  // strtoul would accept "-1" and wrap it to a huge value, so a leading minus is refused here, as
  // are null and empty text.
  if (s == nullptr || *s == '\0' || *s == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 10);
  // errno catches overflow (ERANGE), and end must reach the terminator, so "12x" or "12 " is
  // refused while "12" gives 12.
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

int cmd_create(int argc, char** argv) {
  // argc counts the command name too: "create DIR words" is 3.
  if (argc != 3) return usage_error();
  int type = 0;
  // type stays 0 when the word is neither "chars" nor "words", which the next check turns into a
  // usage error.
  if (std::strcmp(argv[2], "chars") == 0) type = STRIDX_CHARS;
  if (std::strcmp(argv[2], "words") == 0) type = STRIDX_WORDS;
  if (type == 0) return usage_error();
  unique_stridx h = new_handle();
  if (!h || !zindCreateStrIdx(h.get(), argv[1], type)) return kExitFail;
  return kExitOk;
}

int cmd_append(int argc, char** argv) {
  if (argc != 2) return usage_error();
  unique_stridx h = new_handle();
  if (!h || !zindOpenStrIdx(h.get(), argv[1], STRIDX_APPEND)) return kExitFail;
  int rc = kExitOk;
  char* line = nullptr;
  std::size_t cap = 0;
  ssize_t len;
  while ((len = ::getline(&line, &cap, stdin)) != -1) {
    // Only one trailing newline is removed; a last line without one is kept whole, and a carriage
    // return stays part of the key.
    if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
    unsigned long start = 0;
    // A refused key sets the exit status to 1 but the rest are still appended; it prints no start,
    // so output lines stop lining up one to one with input lines.
    if (!zindAppendKey(h.get(), line, &start)) {
      rc = kExitFail;
      continue;
    }
    std::printf("%lu\n", start);
  }
  std::free(line);
  // getline returns -1 both at end of input and on a read error; ferror tells the two apart.
  if (std::ferror(stdin)) {
    tool_message("append: error reading keys: %s", std::strerror(errno));
    rc = kExitFail;
  }
  // Runs after every loop, including one with refused keys.
  zindPrintStats(h.get());
  return rc;
}

int cmd_build(int argc, char** argv) {
  unsigned long mem = 0;
  bool have_mem = false;
  const char* tmp = nullptr;
  int c;
  // argv[0] is the command name and optind is still 1, so getopt skips it as it would a program
  // name.
  while ((c = ::getopt(argc, argv, "m:t:")) != -1) {
    switch (c) {
      case 'm':
        if (!parse_number(optarg, &mem)) return usage_error();
        have_mem = true;
        break;
      case 't':
        tmp = optarg;
        break;
      default:
        return usage_error();
    }
  }
  if (argc - optind != 1) return usage_error();
  unique_stridx h = new_handle();
  if (!h) return kExitFail;
  // Without -m the handle keeps its own memory setting; both settings are made before the database
  // is opened for building.
  if (have_mem) zindSetBuildMaxMem(h.get(), mem);
  if (tmp != nullptr && !zindSetTempDir(h.get(), tmp)) return kExitFail;
  if (!zindOpenStrIdx(h.get(), argv[optind], STRIDX_BUILD)) return kExitFail;
  return zindBuildStrIdx(h.get()) ? kExitOk : kExitFail;
}

// Stops at the first key that can't be fetched, leaving later matches unprinted; each key is freed
// right after printing.
bool print_matches(zind_stridx_handle* h, const unsigned long* start, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i) {
    char* key = nullptr;
    if (!zindGetString(h, static_cast<long>(start[i]), &key)) return false;
    std::printf("%lu\t%s\n", start[i], key);
    std::free(key);
  }
  return true;
}

int cmd_search(int argc, char** argv) {
  char type = 'e';
  // 1 is CiAs, the default named in the usage text.
  unsigned long mode = 1;
  unsigned long maxhits = 0;
  bool limited = false;
  bool print_state = false;
  const char* state = nullptr;
  int c;
  while ((c = ::getopt(argc, argv, "esrc:n:pC:")) != -1) {
    switch (c) {
      case 'e':
      case 's':
      case 'r':
        type = static_cast<char>(c);
        break;
      case 'c':
        if (!parse_number(optarg, &mode) || mode > 3) return usage_error();
        break;
      case 'n':
        // 0 is refused because no -n already means all matches.
        if (!parse_number(optarg, &maxhits) || maxhits == 0) return usage_error();
        limited = true;
        break;
      case 'p':
        print_state = true;
        break;
      case 'C':
        state = optarg;
        break;
      default:
        return usage_error();
    }
  }
  const int rest = argc - optind;
  // With -C the only operand is DIR; without it DIR and KEY are both needed, so "search -C STATE
  // DIR KEY" is a usage error.
  if ((state == nullptr && rest != 2) || (state != nullptr && rest != 1)) return usage_error();
  unique_stridx h = new_handle();
  if (!h || !zindOpenStrIdx(h.get(), argv[optind], STRIDX_SEARCH)) return kExitFail;

  // With -n exactly one batch of MAXHITS is fetched; otherwise matches come 1000 at a time until a
  // batch is empty.
  const unsigned long batch = limited ? maxhits : 1000;
  std::vector<unsigned long> start(batch);
  unsigned long nhits = 0;
  int ok;
  // A continued search ignores -e, -s, -r and -c: the state string alone decides what comes next.
  if (state != nullptr) {
    ok = zindSetStateFromString(h.get(), state) &&
         zindGetMoreMatches(h.get(), batch, &nhits, start.data());
  } else {
    const char* key = argv[optind + 1];
    const int m = static_cast<int>(mode);
    if (type == 's') {
      ok = zindSearchSub(h.get(), key, m, batch, &nhits, start.data());
    } else if (type == 'r') {
      // The string index reports a pattern it refuses and finds nothing: refuse it first.
      const std::string why = zind_regex_error(key);
      // An empty reason means the pattern is accepted; a refused one exits with status 2.
      if (!why.empty())
        return exit_with(outcome::bad_input(string_printf("search: %s in `%s'", why.c_str(), key)));
      ok = zindSearchRegex(h.get(), key, m, batch, &nhits, start.data());
    } else {
      ok = zindSearchExact(h.get(), key, m, batch, &nhits, start.data());
    }
  }
  // For 2500 matches: batches of 1000, 1000 and 500 are printed, then a fetch returning 0 ends the
  // loop.
  while (ok && nhits > 0) {
    if (!print_matches(h.get(), start.data(), nhits)) return kExitFail;
    // A limited search stops after its first batch even if more remain; -p prints the state that
    // -C can continue from.
    if (limited) break;
    ok = zindGetMoreMatches(h.get(), batch, &nhits, start.data());
  }
  if (!ok) return kExitFail;
  // Printed after the matches, so the state stands after the last batch fetched.
  if (print_state) {
    char* s = nullptr;
    if (!zindGetStateString(h.get(), &s)) return kExitFail;
    std::printf("state: %s\n", s);
    std::free(s);
  }
  return kExitOk;
}

int cmd_get(int argc, char** argv) {
  unsigned long offset = 0;
  if (argc != 3 || !parse_number(argv[2], &offset)) return usage_error();
  unique_stridx h = new_handle();
  if (!h || !zindOpenStrIdx(h.get(), argv[1], STRIDX_SEARCH)) return kExitFail;
  char* key = nullptr;
  if (!zindGetString(h.get(), static_cast<long>(offset), &key)) return kExitFail;
  std::printf("%s\n", key);
  std::free(key);
  return kExitOk;
}

int cmd_info(int argc, char** argv) {
  if (argc != 2) return usage_error();
  unique_stridx h = new_handle();
  if (!h || !zindOpenStrIdx(h.get(), argv[1], STRIDX_SEARCH)) return kExitFail;
  long indexed = 0;
  long size = 0;
  // Both sizes are needed for the lines below; either failing exits with 1.
  if (!zindGetIndexedSize(h.get(), &indexed) || !zindGetStringsFileSize(h.get(), &size)) {
    return kExitFail;
  }
  std::printf("split %ld\n", h->split);
  std::printf("indexed %ld\n", indexed);
  std::printf("size %ld\n", size);
  // Bytes of the strings file past the split: a size of 5000 with a split of 4200 prints 800.
  std::printf("unindexed %ld\n", size - h->split);
  std::printf("type %s\n", h->idxType == STRIDX_CHARS ? "chars" : "words");
  // Reports whether the handle's cf member is set after opening.
  std::printf("index %s\n", h->cf != nullptr ? "yes" : "no");
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  tool_start(argc, argv, kUsage);
  if (argc < 2) return usage_error();
  const std::string cmd = argv[1];
  // Each command sees its own arguments from argv[0] = the command name on.
  const int n = argc - 1;
  char** args = argv + 1;
  int rc;
  if (cmd == "create") {
    rc = cmd_create(n, args);
  } else if (cmd == "append") {
    rc = cmd_append(n, args);
  } else if (cmd == "build") {
    rc = cmd_build(n, args);
  } else if (cmd == "search") {
    rc = cmd_search(n, args);
  } else if (cmd == "get") {
    rc = cmd_get(n, args);
  } else if (cmd == "info") {
    rc = cmd_info(n, args);
  } else if (cmd == "-h" || cmd == "help") {
    rc = show_help();
  } else {
    rc = usage_error();
  }
  // A write error on stdout, such as a full disk, would otherwise be lost at exit; it turns the
  // status into 1 even after a successful command.
  if (std::fflush(stdout) != 0) rc = kExitFail;
  return rc;
}
