// Copy of an unchanged page from the stored files of the web-index database (read with the
// store library's stored_site, both files mapped).
//
// A page record (flag SITE_ENTRY_PAGE) has its excerpt at perms x 640 of the stored excerpt
// file, and the records right after it with flag SITE_ENTRY_KEYWORD are its keywords (text at
// strt_1 of the string index, weight a double).
#include "stored_page.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lang_libzindle.h"
#include "lang_parsers.h"
#include "parse_globals.h"
#include "excerpt.h"
#include "parser_output.h"
#include "stored_weight.h"
#include "wfiles_db.h"

namespace {

// The system's report of a stored site file that cannot be used, in the words of the suite's
// file handles: an open that failed, or a mapping that failed (errno `error`).
void report_unusable(const char *name, const map_failure &failure) {
  errno = failure.error;
  switch (failure.at) {
    case map_failure::step::open: error(A_SYSERR, "open_file", OPEN_FILE_003, name); break;
    case map_failure::step::examine: error(A_SYSERR, "mmap_file", MMAP_FILE_003, name); break;
    default: error(A_SYSERR, "mmap_file", MMAP_FILE_004, name); break;
  }
}

}  // namespace

void open_stored_source(const char *name, stored_source *out) {
  out->files.close();
  out->site = false;
  out->excerpts = false;
  if (name == nullptr || access(name, F_OK) != 0) {
    error(A_INFO, "recurse", "%s", RECURSE_004);
    return;
  }
  map_failure failure;
  if (!out->files.open_site(name, &failure).ok()) {
    report_unusable(name, failure);
    if (failure.at == map_failure::step::open) {
      error(A_ERR, "recurse", RECURSE_005, name);
    } else {
      error(A_WARN, "recurse", RECURSE_006, name);
    }
    return;
  }
  // Sizes are 32-bit in the suite, and a file of no bytes cannot be mapped.
  const std::size_t size = out->files.site_size();
  if (size == 0 || size > UINT32_MAX) {
    out->files.close();
    report_unusable(name, {map_failure::step::map, size == 0 ? EINVAL : EFBIG});
    error(A_WARN, "recurse", RECURSE_006, name);
    return;
  }
  out->site = true;
  // An excerpt file that opens but cannot be mapped is read as one without records.
  map_failure ex_failure;
  const std::string ex_name = std::string(name) + WFILES_EXCERPT_SUFFIX;
  out->excerpts = out->files.open_excerpts(ex_name, &ex_failure).ok() || ex_failure.at != map_failure::step::open;
}

bool read_stored_record(const stored_source &stored, long n, full_site_entry_t *out) {
  return stored.site && n >= 0 && stored.files.try_record(static_cast<std::size_t>(n), out);
}

bool copy_stored_page(long recno, FILE *outfp, FILE *ex_out, const stored_source &stored,
                      zind_stridx_handle *strhan) {
  full_site_entry_t page;
  if (!read_stored_record(stored, recno, &page)) {
    error(A_INFO, "output_site_rec", "%s", OUTPUT_SITE_REC_001);
    return false;
  }
  if (!stored.excerpts) {
    error(A_WARN, "output_site_rec", "%s", OUTPUT_SITE_REC_002);
    return false;
  }

  bool excerpt_written = false;
  if (page.flags & SITE_ENTRY_PAGE) {
    excerpt_t excerpt;
    const long n = page.core.entry.perms;
    if (stored.files.try_excerpt(static_cast<std::size_t>(n), &excerpt)) {
      excerpt_written = std::fwrite(&excerpt, 1, sizeof excerpt, ex_out) == sizeof excerpt;
      if (excerpt_written) ++excerpt_records;
    } else {
      error(A_WARN, "output_site_rec", "Can't read stored excerpt %ld", n);
    }
  }

  full_site_entry_t kw;
  for (long k = recno + 1; read_stored_record(stored, k, &kw) && (kw.flags & SITE_ENTRY_KEYWORD); ++k) {
    char *string = nullptr;
    if (!zindGetString(strhan, kw.strt_1, &string) || string == nullptr) break;
    parser_entry_t pent;
    std::memset(&pent, 0, sizeof pent);
    pent.core.size = stored_weight_to_size(kw.core.kwrd.weight);
    pent.core.flags = kw.flags;
    const size_t len = std::strlen(string);
    pent.slen = static_cast<u16>(len > 0xffff ? 0xffff : len);
    output(&pent, string, outfp);
    std::free(string);
    ++rec_no;
  }
  return excerpt_written;
}
