#include "parser_output.h"

#include <cstring>

status_t output(parser_entry_t *pent, const char *str, FILE *outfp) {
  if (pent == nullptr || outfp == nullptr) {
    error(A_INTERR, "output", "argument %s to output is a null pointer",
          pent == nullptr ? "pent" : "outfp");
    return ERROR;
  }
  // The record goes out as its bytes; copy it so that a caller's padding never leaks.
  unsigned char rec[sizeof(parser_entry_t)];
  std::memcpy(rec, pent, sizeof rec);
  bool ok = std::fwrite(rec, sizeof rec, 1, outfp) == 1;
  const size_t len = pent->slen;
  if (len > 0) ok = ok && str != nullptr && std::fwrite(str, 1, len, outfp) == len;
  const size_t fill = (4 - (len + sizeof rec) % 4) % 4;
  if (fill > 0) ok = ok && std::fwrite("   ", 1, fill, outfp) == fill;
  return ok ? A_OK : ERROR;
}
