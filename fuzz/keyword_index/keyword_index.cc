// The keyword index of the whole database as searches read it: the map, one segment, the
// postings of every key and the parents of entries.
//
// Input:
//   2 bytes  the length L of the map file (little-endian)
//   L bytes  Keywords/map (shorter when the input ends first)
//   rest     Keywords/1.seg
// Whatever the files hold, reading them stays inside them: an index that opens gives, for
// every key, only postings of sites that the map gives to the segment holding them, and a
// block maximum for each of its blocks.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "keyword_index.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ::mkdir((fuzz::scratch_dir() + "/Keywords").c_str(), 0775);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t map_len = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const char *bytes = reinterpret_cast<const char *>(data + 2);
  fuzz::write_file("Keywords/map", std::string_view(bytes, map_len));
  fuzz::write_file("Keywords/1.seg", std::string_view(bytes + map_len, size - 2 - map_len));

  keyword_index idx;
  bool absent = true;
  bool earlier = false;
  const outcome o = idx.open(fuzz::scratch_dir(), &absent, &earlier);
  FUZZ_CHECK(!absent || earlier);  // a map is there: absent only when of the earlier format
  if (!o.ok()) {
    FUZZ_CHECK(!o.message().empty());
    return 0;
  }
  for (const keyword_index::segment &s : idx.segments()) {
    // Every key of the segment, and a start next to each; the block maxima of its postings.
    for (std::uint64_t k = 0; k < s.key_count && k < 64; ++k) {
      const std::int32_t start = s.key(k).start;
      std::uint64_t first = 0;
      std::uint32_t count = 0;
      if (s.find(start, &first, &count) && count > 0) {
        FUZZ_CHECK(first + count <= s.posting_count);
        FUZZ_CHECK((first + count - 1) / kKeywordBlockPostings < s.block_count);
        FUZZ_CHECK(s.block_max((first + count - 1) / kKeywordBlockPostings) >= 0);
      }
      for (std::int32_t probe : {start, start + 1}) {
        idx.for_each_posting(probe, [&](const keyword_posting_t &p) {
          FUZZ_CHECK(idx.segment_of(p.site) != 0);
          FUZZ_CHECK(p.site >= 0 && static_cast<std::size_t>(p.site) < idx.slot_count());
        });
      }
    }
    for (std::uint64_t e = 0; e < s.entry_count && e < 64; ++e) {
      const keyword_entry_t entry = s.entry(e);
      std::int32_t parent = 0;
      if (idx.parent_of(entry.site, entry.recno, &parent)) FUZZ_CHECK(idx.segment_of(entry.site) != 0);
    }
  }
  return 0;
}
