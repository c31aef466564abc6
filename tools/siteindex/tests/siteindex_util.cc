/*
 * Builds the fixtures the siteindex tests share. write_archives turns the testdata HTML pages into
 * two WARC archives. lay_out and run_in create homes with siteinit and run the built programs in
 * them, with ZIND_USER set to an account that does not exist. stand_in_bin makes a bin directory
 * where one program is replaced by a script that counts its calls, so a test can act on a chosen
 * call. database renders a home as text, so two homes compare equal exactly when that text
 * matches; sorting both the page list and the site list keeps the text independent of directory
 * order.
 */
#include "siteindex_util.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "scratch_home.h"

namespace fs = std::filesystem;

namespace siteindex_test {

namespace {

// The HTML pages of testdata, in name order.
std::vector<std::string> sample_pages() {
  std::vector<std::string> out;
  // Only HTML files under a pages or site directory of testdata are taken.
  for (const auto &e : fs::recursive_directory_iterator(std::string(PAGESIFT_TESTDATA_DIR))) {
    const std::string p = e.path().string();
    if (e.is_regular_file() && e.path().extension() == ".html" &&
        (p.find("/testdata/pages/") != std::string::npos || p.find("/testdata/site/") != std::string::npos)) {
      out.push_back(p);
    }
  }
  // Sorted so that the index arithmetic in write_archives picks the same pages on any filesystem.
  std::sort(out.begin(), out.end());
  return out;
}

// One response record of an HTML page.
std::string response_record(const std::string &uri, const std::string &ip, const std::string &body) {
  // Content-Length counts the whole HTTP response, status line and headers included, not just the
  // body. The fixed date and record ID make every run write identical archives.
  const std::string http = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + body;
  return "WARC/1.1\r\nWARC-Type: response\r\nWARC-Target-URI: " + uri +
         "\r\nWARC-Date: 2026-12-01T10:00:00Z\r\nWARC-Record-ID: <urn:uuid:00000000-0000-0000-0000-000000000000>\r\n"
         "WARC-IP-Address: " + ip + "\r\nContent-Type: application/http;msgtype=response\r\nContent-Length: " +
         std::to_string(http.size()) + "\r\n\r\n" + http + "\r\n\r\n";
}

}  // namespace

bool have_parallel() { return std::system("parallel --version >/dev/null 2>&1") == 0; }

std::vector<std::string> write_archives(const testsupport::scratch_dir &dir) {
  const std::vector<std::string> pages = sample_pages();
  std::vector<std::string> names;
  int records = 0;
  for (int part = 0; part < 2; ++part) {
    std::string bytes;
    // With kSites 12, part 0 holds sites 0 to 5 and part 1 holds sites 6 to 11.
    for (int i = part * kSites / 2; i < (part + 1) * kSites / 2; ++i) {
      // Even sites get two pages and odd sites three, giving 6×2 + 6×3 = 30 records, which is
      // kRecords.
      for (int k = 0; k < 2 + i % 2; ++k) {
        char uri[64];
        std::snprintf(uri, sizeof uri, "http://site%02d.example/p%d.html", i, k);
        // For example, site 2 page 1 takes index 11 modulo the page count; with few pages,
        // different sites can share a page.
        const std::string &page = pages[static_cast<size_t>(i * 3 + k * 5) % pages.size()];
        bytes += response_record(uri, "192.0.2." + std::to_string(i + 1), testsupport::read_file(page));
        ++records;
      }
    }
    names.push_back(dir.write(part == 0 ? "a.warc" : "b.warc", bytes));
  }
  // Catches a change to kSites or the page counts that kRecords does not follow.
  if (records != kRecords) throw std::logic_error("the archives hold " + std::to_string(records) + " records");
  return names;
}

testsupport::run_result run_in(const std::string &cwd, const std::string &name, const std::vector<std::string> &args,
                               const env_list &env, const std::string &bin) {
  // An empty bin means the build's programs directory.
  std::vector<std::string> words = {(bin.empty() ? testsupport::built_programs_dir() : bin) + "/" + name};
  words.insert(words.end(), args.begin(), args.end());
  testsupport::run_options options;
  options.cwd = cwd;
  options.env = {{"ZIND_USER", testsupport::kNoSuchUser}};
  // The caller's variables are appended after ZIND_USER.
  options.env.insert(options.env.end(), env.begin(), env.end());
  return testsupport::run_program(words, options);
}

std::string lay_out(const testsupport::scratch_dir &dir, const std::string &name) {
  const std::string home = dir.file(name);
  const auto r = run_in(dir.path(), "siteinit", {home});
  // Throws, since callers use the returned path without checking a status.
  if (r.status != 0) throw std::runtime_error("siteinit failed: " + r.output);
  return home;
}

testsupport::run_result run_siteindex(const std::string &home, const std::vector<std::string> &args,
                                      const std::string &bin, bool own_session, const env_list &env) {
  if (!own_session) return run_in(home, "siteindex", args, env, bin);
  std::vector<std::string> words = {"setsid", (bin.empty() ? testsupport::built_programs_dir() : bin) + "/siteindex"};
  words.insert(words.end(), args.begin(), args.end());
  testsupport::run_options options;
  options.cwd = home;
  options.env = {{"ZIND_USER", testsupport::kNoSuchUser}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  return testsupport::run_program(words, options);
}

std::string stand_in_bin(const testsupport::scratch_dir &dir, const std::string &program, const std::string &body) {
  const std::string bin = dir.mkdir("bin");
  for (const auto &e : fs::directory_iterator(testsupport::built_programs_dir())) {
    // Every built program except the replaced one is linked into bin.
    if (e.path().filename() != program) fs::create_symlink(e.path(), bin + "/" + e.path().filename().string());
  }
  // The counter file lives in bin; a missing file counts as 0, so the first call sees n=1. The
  // count is written before body runs, so $n includes this call.
  const std::string script = "#!/bin/sh\nreal=" + testsupport::built_program(program) + "\ncount=" + bin + "/" +
                             program + ".count\nn=$(( $(cat \"$count\" 2>/dev/null || echo 0) + 1 ))\n"
                             "echo \"$n\" >\"$count\"\n" + body;
  testsupport::write_file(bin + "/" + program, script);
  fs::permissions(bin + "/" + program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
  return bin;
}

std::string database(const std::string &home) {
  const std::string wdir = home + "/db/vidodeza_db";
  std::vector<std::string> sites;
  // Matches dotted-quad:port names only. regex_match needs the whole name to match, so ".excerpt"
  // files and other files are left out.
  const std::regex stored_site("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+:[0-9]+");
  for (const auto &e : fs::directory_iterator(wdir)) {
    if (std::regex_match(e.path().filename().string(), stored_site)) sites.push_back(e.path().filename().string());
  }
  std::sort(sites.begin(), sites.end());
  std::string out;
  for (const std::string &s : sites) {
    // Uses tab-separated output so the comparison does not depend on column padding.
    out += "== " + s + "\n" + run_in(home, "sitedump", {"-t", "-w", wdir + "/" + s}).output;
    out += "== " + s + ".excerpt\n" + testsupport::read_file(wdir + "/" + s + ".excerpt");
  }
  const std::vector<std::vector<std::string>> searches = {
      {"harbour"}, {"tide"}, {"library"}, {"recipe"}, {"weather"}, {"-o", "harbour", "catalogue"}, {"-s", "ar"}};
  for (const auto &words : searches) {
    std::vector<std::string> args = {"-n", "100", "--json"};
    args.insert(args.end(), words.begin(), words.end());
    // The heading shows only the last word, so "-o harbour catalogue" appears as "catalogue" and
    // "-s ar" as "ar".
    out += "== sitesearch " + words.back() + "\n" + run_in(home, "sitesearch", args).output;
  }
  out += "== check\n" + run_in(home, "siteload", {"--check"}).output;
  return out;
}

}  // namespace siteindex_test
