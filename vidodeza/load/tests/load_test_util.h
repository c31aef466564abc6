// Helpers of the loader's end-to-end tests: small sites made into raw files, parsed by the
// parser and loaded by the loader inside a scratch installation, and views of the start
// database and the stored files of that installation.
#ifndef LOAD_TESTS_LOAD_TEST_UTIL_H
#define LOAD_TESTS_LOAD_TEST_UTIL_H

#include <map>
#include <string>
#include <vector>

#include "scratch_home.h"

namespace load_test {

using testsupport::read_file;
using testsupport::run_result;
using testsupport::scratch_home;
using testsupport::write_file;

// A site to make: its address (the stored site is ADDRESS:80), server name, and pages
// (URL path -> HTML). Paths "/" and "/x/" are written as index.html of their directory.
struct site_spec {
  std::string address;
  std::string server;
  std::map<std::string, std::string> pages;
};

// The parser's results of one run.
struct parse_result {
  run_result run;
  std::string update;   // path of PREFIX_N.update ("" when none)
  std::string excerpt;  // path of PREFIX_N.excerpt
};

// Writes the pages of `site` below home/work/pages-NAME (only those in `fresh`, all when
// empty), makes a raw file with siteraw in which every URL of `old` is an unchanged page
// copied from stored record RECNO, and runs the parser on it. The results move to
// work/NAME.update and work/NAME.excerpt.
parse_result parse_site(const scratch_home &home, const site_spec &site, const std::string &name,
                        const std::map<std::string, int> &old = {}, bool only_old = false);

// Runs siteload with args inside the home.
run_result siteload(const scratch_home &home, const std::vector<std::string> &args,
                    const testsupport::run_limits &limits = {});

// Whether strace runs here.
bool have_strace();
// Runs siteload with args inside the home under `strace -f -qq STRACE_ARGS`. LeakSanitizer
// cannot run in a traced process: in a sanitizer build the traced loader keeps the other
// checks and leaves leak detection to the untraced runs.
run_result siteload_traced(const scratch_home &home, const std::vector<std::string> &strace_args,
                           const std::vector<std::string> &args);

// The path of the stored site file of ADDRESS (port 80).
std::string stored_path(const scratch_home &home, const std::string &address);

// Points this process's directory settings at the home (for the in-process views below).
void use_home(const scratch_home &home);
// The number of sites the start database lists for the keyword spelled exactly `key`
// (-1 when the string index does not hold it).
int sites_holding(const scratch_home &home, const std::string &key);
// The start of the keyword spelled exactly `key`, -1 when the string index does not hold it.
long key_start(const scratch_home &home, const std::string &key);
// URL path -> stored record number of every page of a stored site.
std::map<std::string, int> stored_pages(const scratch_home &home, const std::string &address);

// What readers see of the database of `home`, offsets resolved to their strings: every stored
// site as sitedump -t -w prints it with its excerpt file's size, the start database's lists by
// keyword and host name, and a search for each of `search_words`.
std::string reader_state(const scratch_home &home, const std::vector<std::string> &search_words);

}  // namespace load_test

#endif
