// Writing one parser record to a stream, in one piece when its name is short.
#include "parser_output.h"

#include <cstring>

namespace {

// Records with names up to this long are put together and written in one piece.
constexpr std::size_t kShortName = 256;

}  // namespace

status_t output(const parser_entry_t *pent, const char *str, std::FILE *outfp) {
  if (pent == nullptr || outfp == nullptr) return ERROR;
  static constexpr char kBlanks[4] = {' ', ' ', ' ', ' '};
  const std::size_t slen = pent->slen;
  if (slen <= kShortName && (slen == 0 || str != nullptr)) {
    char rec[parser_record_length(kShortName)];
    const std::size_t len = parser_record_put(pent, str, rec);
    return std::fwrite(rec, 1, len, outfp) == len ? A_OK : ERROR;
  }
  if (std::fwrite(pent, sizeof *pent, 1, outfp) != 1) return ERROR;
  if (slen > 0 && (str == nullptr || std::fwrite(str, 1, slen, outfp) != slen)) return ERROR;
  const std::size_t fill = (4 - (slen + sizeof *pent) % 4) % 4;
  if (fill > 0 && std::fwrite(kBlanks, 1, fill, outfp) != fill) return ERROR;
  return A_OK;
}
