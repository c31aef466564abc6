// Writing one parser record: the fixed part, the name and the blank fill.
#include <cstring>

#include "parser_entry.h"

status_t output(const parser_entry_t *pent, const char *str, std::FILE *outfp) {
  if (pent == nullptr || outfp == nullptr) return ERROR;
  static constexpr char kBlanks[4] = {' ', ' ', ' ', ' '};
  const std::size_t slen = pent->slen;
  if (std::fwrite(pent, sizeof *pent, 1, outfp) != 1) return ERROR;
  if (slen > 0 && (str == nullptr || std::fwrite(str, 1, slen, outfp) != slen)) return ERROR;
  const std::size_t fill = (4 - (slen + sizeof *pent) % 4) % 4;
  if (fill > 0 && std::fwrite(kBlanks, 1, fill, outfp) != fill) return ERROR;
  return A_OK;
}
