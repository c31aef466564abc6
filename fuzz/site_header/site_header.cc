// A raw site file as pagesift reads it: the site header, then every sub-header (skipping the
// page bytes of "New" URLs) into the sorted URL table.
//
// Input: one byte of options (bit 0: make the stream unbuffered while reading the header),
// then the file's bytes.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_util.h"
#include "site_header.h"
#include "url_table.h"

namespace {

// Every text member keeps its terminator inside its array.
template <std::size_t N>
bool terminated(const char (&s)[N]) {
  return std::memchr(s, '\0', N) != nullptr;
}

constexpr header_flags_t kAllHeaderFields = 0xfffff;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const int turn_off = data[0] & 1;
  const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  unique_file fp = fuzz::open_with("site.raw", bytes);

  header_t header;
  u32 offset = 0;
  if (read_header(fp.get(), &header, &offset, 0, turn_off) == A_OK) {
    FUZZ_CHECK(offset <= bytes.size());
  }
  FUZZ_CHECK((header.header_flags & ~kAllHeaderFields) == 0);
  FUZZ_CHECK(terminated(header.source_zindle_hostname) && terminated(header.primary_hostname) &&
             terminated(header.preferred_hostname) && terminated(header.access_methods) &&
             terminated(header.access_command) && terminated(header.comment) &&
             terminated(header.data_name));

  get_info(fp.get());
  using urls::table;
  for (int i = 0; i < urls::table_num; ++i) {
    const sub_header_info_t &e = *table[i];
    FUZZ_CHECK(terminated(e.local_url) && e.local_url[0] == '/');
    FUZZ_CHECK(terminated(e.shrec.local_url) && terminated(e.shrec.state) &&
               terminated(e.shrec.server) && terminated(e.shrec.type));
    FUZZ_CHECK(e.s_sub >= 0 && static_cast<std::size_t>(e.s_sub) <= bytes.size());
    if (i > 0) {
      FUZZ_CHECK(shi_cmpr(&table[i - 1], &table[i]) <= 0);
      FUZZ_CHECK(std::strcmp(table[i - 1]->local_url, e.local_url) != 0);
    }
  }
  free_url_table();
  return 0;
}
