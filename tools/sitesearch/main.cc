// sitesearch: answers keyword searches from the web-index database of an installation.
//
//   sitesearch [-M master_db_dir] [-n N] [-c MODE] [-s|-r] [-o] [--json] WORD...
//   sitesearch [-M master_db_dir] [-n N] [--json] -C STATE
//   sitesearch [-M master_db_dir] --index
//   sitesearch [-M master_db_dir] --serve [ADDRESS:]PORT [--access-log FILE] [--threads N]
//              [--parallel N] [--time-limit MS]
//
// Exit status 0 when the search ran (with or without results), 1 when there is no database or
// it cannot be read, 2 for bad input (usage, an empty word, a refused regular expression, a
// continuation string that does not parse). Results go to standard output, warnings and
// errors to standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "result_format.h"
#include "search_server.h"
#include "search_state.h"
#include "site_search.h"
#include "tool_main.h"
#include "site_loader.h"
#include "web_index.h"
#include "zindle_dirs.h"

namespace {

const char kUsage[] =
    "usage: sitesearch [-M master_db_dir] [-n N] [-c MODE] [-s|-r] [-o] [--json] WORD...\n"
    "       sitesearch [-M master_db_dir] [-n N] [--json] -C STATE\n"
    "       sitesearch [-M master_db_dir] --index\n"
    "       sitesearch [-M master_db_dir] --serve [ADDRESS:]PORT [--access-log FILE] [--threads N]\n"
    "                  [--parallel N] [--time-limit MS]\n"
    "  finds the pages of the web-index database that hold every WORD (with -o: any),\n"
    "  best first by the sum of their keyword weights.\n"
    "  -s        WORD is a substring of the keywords      -r  WORD is a regular expression\n"
    "  -c MODE   0 ignore case and accents, 1 ignore case (default), 2 ignore accents,\n"
    "            3 exact bytes (regular expressions always match exact bytes)\n"
    "  -o        a page needs only one of the words       -n N  show N results (default 10)\n"
    "  --json    one JSON object per result                -C STATE  continue a search\n"
    "  --        the arguments that follow are words\n"
    "  --index   write the keyword index of the whole database anew from the stored site\n"
    "            files, in one commit (siteload keeps it up to date with each load)\n"
    "  --serve [ADDRESS:]PORT  answer searches over HTTP (a search page at /, JSON at /search,\n"
    "            /health) on ADDRESS (default 127.0.0.1), PORT 0 for any free port; stops at\n"
    "            SIGTERM or SIGINT\n"
    "  --access-log FILE  one line per request appended to FILE (default standard error)\n"
    "  --threads N        threads answering requests (1 to 64, default 4)\n"
    "  --parallel N       searches that run at once (1 to 64, at most --threads; default the\n"
    "                     number of processors)\n"
    "  --time-limit MS    time a request's search may take, and wait for its turn (default 2000)\n"
    "exit status: 0 searched, 1 no database or it cannot be read, 2 bad input\n";

// Bad input ends the run through outcome::bad_input, so it exits with status 2 like a usage error,
// but with the given reason.
int bad_input(const std::string &why) { return exit_with(outcome::bad_input(why)); }

// A database that could not be opened, and the hint when its directories are missing.
int exit_with_home_hint(const outcome &o) {
  // The status comes from exit_with on the failure; the hint is given the master directory and its
  // vidodeza_db entry, so both can be named when they do not exist.
  const int status = exit_with(o);
  hint_missing_home({get_master_db_dir(), std::string(get_master_db_dir()) + "/vidodeza_db"});
  return status;
}

// Accepts only 1 to 7 decimal digits, so strtol cannot overflow and the value lies in 1 to
// 9999999; "0" or "000" fails the v < 1 test, and a sign, space or "1e3" fails the digit check.
bool parse_count(const std::string &text, std::size_t *out) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < 1) return false;
  *out = static_cast<std::size_t>(v);
  return true;
}

// Writes the keyword index of the whole database anew, in one commit of the database.
int write_index(const std::string &master) {
  {
    // This web_index only serves to report a missing or unreadable database with the home hint; it
    // is destroyed at the closing brace, before index_database runs.
    web_index db;
    if (outcome o = db.open(master); !o.ok()) return exit_with_home_hint(o);
  }
  const load_outcome out = index_database();
  for (const std::string &n : out.notes) std::printf("%s: %s\n", tool_name(), n.c_str());
  std::fflush(stdout);
  for (const std::string &e : out.errors) tool_message("%s", e.c_str());
  // Any nonzero status from index_database, whatever its value, becomes kExitFail.
  return out.status == 0 ? kExitOk : kExitFail;
}

}  // namespace

// Gathers every argument into a query, server options and mode flags in one pass, then picks one
// mode in a fixed order: --serve, then --index, then continuing with -C, then a new search of the
// words. Each mode refuses the options that belong to the others as bad input, so a mistake in
// combining them exits with status 2 before any database is opened.
int main(int argc, char **argv) {
  tool_start(argc, argv, kUsage);
  if (argc < 2) return usage_error();
  std::string master;
  std::string state;
  bool have_state = false;
  bool json = false;
  bool index = false;
  bool query_options = false;  // options that a continuation string already holds
  std::size_t limit = 10;
  search_query q;
  bool serve = false;
  bool serve_options = false;  // options that only --serve takes
  server_options server;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it; false when the option is
    // the last argument.
    auto value = [&](std::string *out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help") {
      return show_help();
    } else if (a == "--") {
      // Every argument after -- becomes a word, even one that starts with '-'; the outer loop then
      // ends because i has reached argc.
      for (++i; i < argc; ++i) q.words.emplace_back(argv[i]);
    } else if (a == "--index") {
      index = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "-M") {
      if (!value(&master)) return usage_error();
    } else if (a == "-n") {
      if (!value(&v) || !parse_count(v, &limit)) return bad_input("-n takes a number from 1 to 9999999");
    } else if (a == "-c") {
      if (!value(&v) || v.size() != 1 || v[0] < '0' || v[0] > '3') return bad_input("-c takes a mode 0, 1, 2 or 3");
      // The digit has been checked to be '0' to '3', so the subtraction gives mode 0 to 3.
      q.case_mode = v[0] - '0';
      query_options = true;
    } else if (a == "-s" || a == "-r") {
      const search_kind k = a == "-s" ? search_kind::substring : search_kind::regex;
      // Repeating the same kind passes; only a second, different non-exact kind is refused, so "-s
      // -s" is taken and "-s -r" is not.
      if (q.kind != search_kind::exact && q.kind != k) return bad_input("-s and -r exclude each other");
      q.kind = k;
      query_options = true;
    } else if (a == "-o") {
      q.any = true;
      query_options = true;
    } else if (a == "--serve") {
      if (!value(&v)) return usage_error();
      if (outcome o = parse_listen_address(v, &server.address, &server.port); !o.ok()) return exit_with(o);
      serve = true;
    } else if (a == "--access-log") {
      // An empty FILE is refused here as a usage error.
      if (!value(&server.access_log) || server.access_log.empty()) return usage_error();
      serve_options = true;
    } else if (a == "--threads") {
      std::size_t n = 0;
      // parse_count already refuses 0, so the accepted range is 1 to 64; --parallel below works
      // the same way.
      if (!value(&v) || !parse_count(v, &n) || n > 64) return bad_input("--threads takes a number from 1 to 64");
      server.threads = static_cast<int>(n);
      serve_options = true;
    } else if (a == "--parallel") {
      std::size_t n = 0;
      if (!value(&v) || !parse_count(v, &n) || n > 64) return bad_input("--parallel takes a number from 1 to 64");
      server.parallel = static_cast<int>(n);
      serve_options = true;
    } else if (a == "--time-limit") {
      std::size_t n = 0;
      // The same check with a bound of 600000 ms, ten minutes.
      if (!value(&v) || !parse_count(v, &n) || n > 600000)
        return bad_input("--time-limit takes milliseconds from 1 to 600000");
      server.budget_ms = static_cast<int>(n);
      serve_options = true;
    } else if (a == "-C") {
      if (!value(&state)) return usage_error();
      have_state = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option %s", a.c_str());
    } else {
      q.words.push_back(a);
    }
  }

  // Filled only from a continuation string, and passed to run_search only when -C was given.
  search_cursor cursor;
  if (serve) {
    // The server receives only the -M directory and the server options, so every search option is
    // refused here.
    if (index || have_state || !q.words.empty() || query_options || json)
      return bad_input("--serve takes no words, no search options and no --index");
    server.master = master;
    if (outcome o = serve_searches(server); !o.ok()) return exit_with_home_hint(o);
    return kExitOk;
  }
  // Tested after the --serve branch has returned, so these options are refused only when --serve
  // is absent.
  if (serve_options) return bad_input("--access-log, --threads, --parallel and --time-limit go with --serve");
  if (index) {
    if (have_state || !q.words.empty() || query_options || json)
      return bad_input("--index takes no words and no search options");
    return write_index(master);
  }
  // A continuation string replaces the whole query, so words and -c, -s, -r or -o are refused; -n
  // and --json still apply.
  if (have_state) {
    if (!q.words.empty() || query_options)
      return bad_input("-C takes no words and no -c, -s, -r or -o: the continuation string holds them");
    if (outcome o = decode_search_state(state, &cursor); !o.ok())
      return exit_with(o.with_context("bad continuation string"));
    // The search continues with the exact words and options that were decoded from the string.
    q = cursor.query;
  } else {
    // Without -C a search needs at least one word; check_query can then refuse the query before
    // the database is opened.
    if (q.words.empty()) return usage_error();
    if (outcome o = check_query(&q); !o.ok()) return exit_with(o);
  }

  web_index db;
  if (outcome o = db.open(master); !o.ok()) return exit_with_home_hint(o);
  search_outcome out;
  const outcome searched = run_search(db, q, have_state ? &cursor : nullptr, limit, &out);
  // Warnings go out before the outcome is checked, so they reach standard error even when the
  // search fails.
  for (const std::string &w : out.warnings) tool_message("warning: %s", w.c_str());
  if (!searched.ok()) return exit_with(searched);
  for (std::size_t i = 0; i < out.hits.size(); ++i) {
    // The JSON formatter is told which hit closes the output: the final hit, and only when no
    // further results follow.
    const bool last = i + 1 == out.hits.size() && !out.more;
    if (json) {
      std::printf("%s\n", format_hit_json(out.hits[i], last).c_str());
    } else {
      std::printf("%s", format_hit_text(out.hits[i]).c_str());
    }
  }
  // In JSON mode standard output holds only results, so the notice that there are none goes to
  // standard error.
  if (json) {
    if (out.hits.empty()) tool_message("%s", have_state ? "no more results" : "no results");
  } else if (out.more) {
    // The command repeats -M only when it was given, along with the same -n, and passes the state
    // string of the last hit shown. With no master and a limit of 10 it prints "sitesearch -n 10
    // -C STATE".
    std::printf("\nmore results: sitesearch%s%s -n %zu -C %s\n", master.empty() ? "" : " -M ", master.c_str(), limit,
                out.hits.back().state.c_str());
  } else if (out.hits.empty()) {
    std::printf("%s\n", have_state ? "no more results" : "no results");
  } else {
    std::printf("\nno more results\n");
  }
  return kExitOk;
}
