// Writing one parser record: the fixed part, the name and the blank fill.
#include <cstring>

#include "parser_entry.h"

namespace {

// Records with names up to this long are put together and written in one piece.
constexpr std::size_t kShortName = 256;

}  // namespace

status_t output(const parser_entry_t *pent, const char *str, std::FILE *outfp) {
  if (pent == nullptr || outfp == nullptr) return ERROR;
  static constexpr char kBlanks[4] = {' ', ' ', ' ', ' '};
  const std::size_t slen = pent->slen;
  if (slen <= kShortName && (slen == 0 || str != nullptr)) {
    char rec[sizeof *pent + kShortName + 3];
    std::memcpy(rec, pent, sizeof *pent);
    if (slen > 0) std::memcpy(rec + sizeof *pent, str, slen);
    std::size_t len = sizeof *pent + slen;
    while (len % 4 != 0) rec[len++] = ' ';
    return std::fwrite(rec, 1, len, outfp) == len ? A_OK : ERROR;
  }
  if (std::fwrite(pent, sizeof *pent, 1, outfp) != 1) return ERROR;
  if (slen > 0 && (str == nullptr || std::fwrite(str, 1, slen, outfp) != slen)) return ERROR;
  const std::size_t fill = (4 - (slen + sizeof *pent) % 4) % 4;
  if (fill > 0 && std::fwrite(kBlanks, 1, fill, outfp) != fill) return ERROR;
  return A_OK;
}
