#include "block_source.h"

#include <cstring>

line_result read_line(block_source &src, size_t max, std::string *line) {
  line->clear();
  const size_t limit = max + 1;  // room for the "\n" of a line of max bytes
  size_t want = 256;
  bool any = false;
  for (;;) {
    if (line->size() >= limit) return line_result::too_long;
    if (want > limit - line->size()) want = limit - line->size();
    const std::string_view have = src.ensure(want);
    if (have.empty()) {
      if (!any) return line_result::end;
      break;  // the run ends without a line end
    }
    any = true;
    const void *nl = std::memchr(have.data(), '\n', have.size());
    if (nl != nullptr) {
      const size_t len = static_cast<size_t>(static_cast<const char *>(nl) - have.data());
      line->append(have.data(), len);
      src.consume(len + 1);
      break;
    }
    if (have.size() < want) {
      // The end of a piece: keep what it holds and go on with the next one.
      line->append(have.data(), have.size());
      src.consume(have.size());
      continue;
    }
    if (line->size() + have.size() >= limit) return line_result::too_long;
    want *= 4;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return line_result::ok;
}
