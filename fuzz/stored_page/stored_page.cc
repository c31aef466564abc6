// A stored site file and its stored excerpt file, as pagesift reads them for a page that did
// not change: the page's record, its excerpt and the keyword records behind it, whose texts
// come from the string index.
//
// Input:
//   2 bytes  the stored record number of the page (little-endian)
//   2 bytes  the length L of the stored site file (little-endian)
//   L bytes  the stored site file (24-byte records; shorter when the input ends first)
//   rest     the stored excerpt file (640-byte records)
// The copy must write at most one excerpt record and well-formed keyword records whose texts
// are the ends of keys of the string index.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "excerpt.h"
#include "fuzz_util.h"
#include "parse_globals.h"
#include "parser_entry.h"
#include "site_entry.h"
#include "stored_page.h"
#include "zindstridx.h"

namespace {

zind_stridx_handle *strhan = nullptr;
std::string strings_file;

const char *const kKeys[] = {"harbour", "tides", "caf\xe9", "a", "weather", "x-ray"};

void check_keyword_records(const std::string &out) {
  std::size_t at = 0;
  while (at < out.size()) {
    FUZZ_CHECK(out.size() - at >= sizeof(parser_entry_t));
    parser_entry_t rec;
    std::memcpy(&rec, out.data() + at, sizeof rec);
    FUZZ_CHECK(rec.core.flags & SITE_ENTRY_KEYWORD);
    const std::size_t padded = (rec.slen + 3u) & ~3u;
    FUZZ_CHECK(out.size() - at - sizeof rec >= padded);
    // A stored record may name any offset inside a key: the text from there to the key's end.
    const std::string key = out.substr(at + sizeof rec, rec.slen);
    FUZZ_CHECK(key.find('\n') == std::string::npos);
    FUZZ_CHECK(strings_file.find(key + "\n") != std::string::npos);
    at += sizeof rec + padded;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const std::string dir = fuzz::make_dir("vidodeza_db");
  strhan = zindNewStrIdx();
  unsigned long start = 0;
  if (strhan == nullptr || !zindCreateStrIdx(strhan, dir.c_str(), STRIDX_WORDS)) fuzz::fail("cannot create the string index");
  for (const char *k : kKeys) {
    if (!zindAppendKey(strhan, k, &start)) fuzz::fail("cannot add %s", k);
  }
  zindCloseStrIdx(strhan);
  if (!zindSetTempDir(strhan, fuzz::scratch_dir().c_str()) || !zindOpenStrIdx(strhan, dir.c_str(), STRIDX_BUILD) ||
      !zindBuildStrIdx(strhan)) {
    fuzz::fail("cannot build the string index");
  }
  zindCloseStrIdx(strhan);
  if (!zindOpenStrIdx(strhan, dir.c_str(), STRIDX_SEARCH)) fuzz::fail("cannot open the string index");
  unique_file fp(std::fopen((dir + "/Stridx.Strings").c_str(), "rb"));
  if (!fp) fuzz::fail("no strings file");
  strings_file = fuzz::contents(fp.get());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4) return 0;
  const long recno = data[0] | (data[1] << 8);
  const std::size_t site_len = std::min<std::size_t>(data[2] | (data[3] << 8), size - 4);
  const std::string_view site_bytes(reinterpret_cast<const char *>(data + 4), site_len);
  const std::string_view excerpt_bytes(reinterpret_cast<const char *>(data + 4 + site_len), size - 4 - site_len);

  // Opened as pagesift opens it; an empty file cannot be mapped and counts as no stored site.
  const std::string site_path = fuzz::write_file("10.0.0.7:80", site_bytes);
  fuzz::write_file("10.0.0.7:80.excerpt", excerpt_bytes);
  stored_source stored;
  open_stored_source(site_path.c_str(), &stored);
  const bool mapped = stored.site;
  FUZZ_CHECK(mapped == (site_len > 0));
  FUZZ_CHECK(!mapped || stored.excerpts);
  const long max_recno = mapped ? static_cast<long>(stored.files.record_count()) : 0;
  FUZZ_CHECK(static_cast<std::size_t>(max_recno) == (mapped ? site_len / sizeof(full_site_entry_t) : 0));

  unique_file out = fuzz::open_with("update", "");
  unique_file ex_out = fuzz::open_with("excerpt", "");
  rec_no = 0;
  const bool copied = copy_stored_page(recno, out.get(), ex_out.get(), stored, strhan);
  const std::string excerpt = fuzz::contents(ex_out.get());
  FUZZ_CHECK(excerpt.size() == (copied ? sizeof(excerpt_t) : 0));
  if (copied) {
    // The page's own excerpt, byte for byte.
    full_site_entry_t page;
    FUZZ_CHECK(recno < max_recno);
    std::memcpy(&page, site_bytes.data() + recno * sizeof page, sizeof page);
    const std::size_t at = std::size_t{page.core.entry.perms} * sizeof(excerpt_t);
    FUZZ_CHECK(at + sizeof(excerpt_t) <= excerpt_bytes.size());
    FUZZ_CHECK(excerpt == excerpt_bytes.substr(at, sizeof(excerpt_t)));
  }
  check_keyword_records(fuzz::contents(out.get()));
  FUZZ_CHECK(rec_no >= 0 && (rec_no == 0 || rec_no < max_recno));
  return 0;
}
