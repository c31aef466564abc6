// Copy of an unchanged page from the stored files of the web-index database.
//
// The stored site file is an array of 24-byte full_site_entry_t records; a page record
// with flag 0x40 has its excerpt at perms × 640 of the stored excerpt file, and the records
// right after it with flag 0x8 are its keywords (text at strt_1 of the string index, weight
// a double).
#include "stored_page.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lang_parsers.h"
#include "parse_globals.h"
#include "excerpt.h"
#include "parser_entry.h"

namespace {

constexpr u16 kPageFlag = 0x40;
constexpr u16 kKeywordFlag = 0x8;
constexpr long kExcerptSize = sizeof(excerpt_t);

// The weight of a stored keyword as the integer of a parser record: w × 2147483647,
// truncated toward zero; a weight whose product does not fit gives 0x80000000.
u32 weight_to_size(double w) {
  const double v = w * 2147483647.0;
  if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return 0x80000000u;
  return static_cast<u32>(static_cast<s32>(v));
}

}  // namespace

bool read_stored_record(const file_info_t *site, int max_site_recno, long n,
                        full_site_entry_t *out) {
  if (site == nullptr || site->ptr == nullptr || n < 0 || n >= max_site_recno) return false;
  std::memcpy(out, static_cast<const char *>(site->ptr) + n * sizeof(full_site_entry_t),
              sizeof(full_site_entry_t));
  return true;
}

bool copy_stored_page(long recno, FILE *outfp, FILE *ex_in, FILE *ex_out, const file_info_t *site,
                      zind_stridx_handle *strhan, int max_site_recno) {
  full_site_entry_t page;
  if (!read_stored_record(site, max_site_recno, recno, &page)) {
    error(A_INFO, "output_site_rec", "%s", OUTPUT_SITE_REC_001);
    return false;
  }
  if (ex_in == nullptr) {
    error(A_WARN, "output_site_rec", "%s", OUTPUT_SITE_REC_002);
    return false;
  }

  bool excerpt_written = false;
  if (page.flags & kPageFlag) {
    char excerpt[kExcerptSize];
    const long at = static_cast<long>(page.core.entry.perms) * kExcerptSize;
    if (std::fseek(ex_in, at, SEEK_SET) == 0 && std::fread(excerpt, 1, sizeof excerpt, ex_in) == sizeof excerpt) {
      excerpt_written = std::fwrite(excerpt, 1, sizeof excerpt, ex_out) == sizeof excerpt;
      if (excerpt_written) ++excerpt_records;
    } else {
      error(A_WARN, "output_site_rec", "Can't read stored excerpt %ld", at / kExcerptSize);
    }
  }

  full_site_entry_t kw;
  for (long k = recno + 1; read_stored_record(site, max_site_recno, k, &kw) && (kw.flags & kKeywordFlag); ++k) {
    char *string = nullptr;
    if (!zindGetString(strhan, kw.strt_1, &string) || string == nullptr) break;
    parser_entry_t pent;
    std::memset(&pent, 0, sizeof pent);
    pent.core.size = weight_to_size(kw.core.kwrd.weight);
    pent.core.flags = kw.flags;
    const size_t len = std::strlen(string);
    pent.slen = static_cast<u16>(len > 0xffff ? 0xffff : len);
    output(&pent, string, outfp);
    std::free(string);
    ++rec_no;
  }
  return excerpt_written;
}
