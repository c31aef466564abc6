// Laying out one parser record: the fixed part, the name and the blank fill.
#include "parser_entry.h"

#include <cstring>

std::size_t parser_record_put(const parser_entry_t *pent, const char *str, char *out) {
  const std::size_t slen = pent->slen;
  std::memcpy(out, pent, sizeof *pent);
  if (slen > 0) std::memcpy(out + sizeof *pent, str, slen);
  const std::size_t len = parser_record_length(slen);
  for (std::size_t i = sizeof *pent + slen; i < len; ++i) out[i] = ' ';
  return len;
}
