// Stored site files and stored excerpt files as the loader, the checker and the dump read
// them: the layout check, the page list, the URL of every entry and the search for a page by
// its path. The names come from the string index of a database into which the site of
// testdata/load was loaded once per process.
//
// Input:
//   2 bytes  the length L of the stored site file (little-endian)
//   L bytes  the stored site file (shorter when the input ends first)
//   rest     the stored excerpt file
// Whatever the files hold, reading them stays inside them; a file that passes the check
// gives pages in record order whose keyword records follow them, and every URL that can be
// rebuilt leads back to a page with that URL.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fixture_site.h"
#include "fuzz_util.h"
#include "stored_entry.h"
#include "stored_site.h"
#include "wfiles_db.h"
#include "zindle.h"

namespace {

stridx_names *names = nullptr;
long strings_size = 0;
std::string site_path;
std::string excerpt_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::load_fixture_site();
  const std::string dir = get_wfiles_db_dir();
  struct stat st;
  if (::stat((dir + "/Stridx.Strings").c_str(), &st) != 0) fuzz::fail("no strings file in %s", dir.c_str());
  strings_size = static_cast<long>(st.st_size);
  names = new stridx_names;
  if (outcome o = names->open(dir); !o.ok()) fuzz::fail("cannot open the string index: %s", o.message().c_str());
  site_path = fuzz::scratch_dir() + "/10.0.0.7:80";
  excerpt_path = site_path + ".excerpt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t site_len = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  fuzz::write_file("10.0.0.7:80", std::string_view(reinterpret_cast<const char *>(data + 2), site_len));
  fuzz::write_file("10.0.0.7:80.excerpt",
                   std::string_view(reinterpret_cast<const char *>(data + 2 + site_len), size - 2 - site_len));

  stored_site site;
  FUZZ_CHECK(site.open(site_path, excerpt_path).ok());
  const outcome validated = site.validate(strings_size);
  const bool valid = validated.ok();
  FUZZ_CHECK(valid || !validated.message().empty());
  if (valid) FUZZ_CHECK(site.validate(-1).ok());

  // Pages in record order, each followed by its keyword records.
  std::size_t after = 0;
  for (const stored_page &p : site.pages()) {
    FUZZ_CHECK(p.recno >= after && p.recno < site.record_count());
    FUZZ_CHECK(p.first_keyword == p.recno + 1);
    FUZZ_CHECK(p.first_keyword + p.keyword_count <= site.record_count());
    FUZZ_CHECK(std::memcmp(&p.entry, site.site_bytes() + p.recno * sizeof(full_site_entry_t), sizeof p.entry) == 0);
    for (std::size_t k = 0; k < p.keyword_count; ++k)
      FUZZ_CHECK(stored_kind_is_keyword(site.record(p.first_keyword + k).flags));
    after = p.first_keyword + p.keyword_count;
    if (valid) {
      // One excerpt per page, in the order of the pages.
      FUZZ_CHECK(p.entry.core.entry.perms < site.excerpt_count());
    }
  }

  // Every entry's URL where it can be rebuilt; a page found again by its path.
  for (std::size_t n = 0; n < site.record_count(); ++n) {
    if (valid && stored_kind_is_entry(site.record(n).flags)) {
      const std::int32_t parent = site.parent_of(n);
      FUZZ_CHECK(parent >= -1 && parent < static_cast<std::int32_t>(n));
    }
    site_url url;
    if (outcome o = site.url_of(n, *names, &url); !o.ok()) {
      FUZZ_CHECK(!o.message().empty());
      continue;
    }
    FUZZ_CHECK(!url.path.empty() && url.path[0] == '/');
    if ((site.record(n).flags & SITE_ENTRY_PAGE) == 0) continue;
    const long found = site.find_page(url.path, *names);
    FUZZ_CHECK(found >= 0 && static_cast<std::size_t>(found) < site.record_count());
    site_url again;
    FUZZ_CHECK(site.url_of(static_cast<std::size_t>(found), *names, &again).ok());
    FUZZ_CHECK(again.path == url.path ||
               (url.path.size() > 1 && url.path.back() == '/' && again.path == url.path.substr(0, url.path.size() - 1)));
  }
  return 0;
}
