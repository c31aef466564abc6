// What the siteindex tests share: archives of a dozen small sites, homes laid out by
// siteinit, running the built programs in a home, and a database rendered for comparison.
#ifndef PAGESIFT_TOOLS_SITEINDEX_TESTS_SITEINDEX_UTIL_H
#define PAGESIFT_TOOLS_SITEINDEX_TESTS_SITEINDEX_UTIL_H

#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace siteindex_test {

// Sites in the archives, and the response records that hold their pages. Ten sites or more
// make keyword weights depend on the sites already in the database, so a site parsed twice
// against different databases shows.
inline constexpr int kSites = 12;
inline constexpr int kRecords = 30;

using env_list = std::vector<std::pair<std::string, std::string>>;

bool have_parallel();

// Writes a.warc (sites 0 to 5) and b.warc (sites 6 to 11) into dir; site i is
// http://siteNN.example/ at 192.0.2.(i+1) with two or three pages from testdata.
std::vector<std::string> write_archives(const testsupport::scratch_dir &dir);

// Lays out the home dir/name with siteinit; returns its path.
std::string lay_out(const testsupport::scratch_dir &dir, const std::string &name);

// Runs the program `name` of bin (default: the build's) in cwd with ZIND_USER of no account.
testsupport::run_result run_in(const std::string &cwd, const std::string &name, const std::vector<std::string> &args,
                               const env_list &env = {}, const std::string &bin = "");

// Runs siteindex inside home, from bin, in a session of its own when asked.
testsupport::run_result run_siteindex(const std::string &home, const std::vector<std::string> &args,
                                      const std::string &bin = "", bool own_session = false,
                                      const env_list &env = {});

// A bin directory in dir holding links to the built programs, except `program`: a script
// that sets $real to the built program and $n to the number of its calls so far (this one
// included), then runs `body`.
std::string stand_in_bin(const testsupport::scratch_dir &dir, const std::string &program, const std::string &body);

// The database of a home for comparison: sitedump -t -w of every stored site file, every
// stored excerpt file's bytes, searches (exact, substring) in JSON, and siteload --check.
std::string database(const std::string &home);

}  // namespace siteindex_test

#endif  // PAGESIFT_TOOLS_SITEINDEX_TESTS_SITEINDEX_UTIL_H
