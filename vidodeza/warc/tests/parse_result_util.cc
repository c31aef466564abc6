/*
 * Rebuilds each page from the single .update and .excerpt results in the home. Every update record
 * with bit 0x40 set is a page. Its URL path is the names on its chain of parent links below the
 * first two. Its text is the records right after it whose flags are exactly 0x8, then its excerpt.
 */
#include "parse_result_util.h"

#include <algorithm>
#include <sstream>
#include <vector>

std::map<std::string, std::string> pages_of(const testsupport::scratch_home &home) {
  const std::string update = testsupport::only_result(home, ".update");
  const std::string excerpt = testsupport::only_result(home, ".excerpt");
  const auto recs = testsupport::parse_records(testsupport::split_header(testsupport::read_file(update)).body);
  const std::string excerpts = testsupport::split_header(testsupport::read_file(excerpt)).body;
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < recs.size(); ++i) {
    if ((recs[i].flags & 0x40) == 0) continue;
    std::vector<std::string> names;
    for (int j = static_cast<int>(i); j >= 0; j = recs[static_cast<size_t>(j)].parent) {
      names.push_back(recs[static_cast<size_t>(j)].name);
    }
    std::reverse(names.begin(), names.end());
    std::string url;  // names: server, port, then the path's components
    for (size_t k = 2; k < names.size(); ++k) url += "/" + names[k];
    if (url.empty() || (recs[i].flags & 0x1)) url += "/";
    std::ostringstream text;
    for (size_t k = i + 1; k < recs.size() && recs[k].flags == 0x8; ++k) text << recs[k].name << ':' << recs[k].size << ' ';
    // An excerpt takes 640 bytes at slot perms: a 128-byte title, then 512 bytes of text, each cut
    // at its first NUL by c_str().
    const size_t at = static_cast<size_t>(recs[i].perms) * 640;
    if (at + 640 <= excerpts.size()) {
      text << "| " << excerpts.substr(at, 128).c_str() << " | " << excerpts.substr(at + 128, 512).c_str();
    }
    out[url] = text.str();
  }
  return out;
}
