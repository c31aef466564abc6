// Reading the keyword index of the whole database; see keyword_index.h.
#include "keyword_index.h"

#include <algorithm>

namespace {

// The place of the first of `count` fixed-size records from `base`, ordered by `less_than`,
// that is not less than the wanted one.
template <typename T, typename Less>
std::uint64_t lower_bound_in(const char *base, std::uint64_t count, Less less_than) {
  // Binary search over the half-open range [lo, hi): a record for which less_than holds moves lo
  // past it, any other pulls hi down to it. Records are copied out with memcpy, so `base` needs no
  // alignment. With starts {3, 7, 7, 9} and a search for 7: mid 2 gives hi 2, mid 1 gives hi 1,
  // mid 0 gives lo 1, so the result is 1, the first 7.
  std::uint64_t lo = 0;
  std::uint64_t hi = count;
  while (lo < hi) {
    // Taking half the difference keeps lo + hi from ever being summed, so large counts cannot
    // wrap.
    const std::uint64_t mid = lo + (hi - lo) / 2;
    T r;
    std::memcpy(&r, base + mid * sizeof r, sizeof r);
    if (less_than(r))
      lo = mid + 1;
    else
      hi = mid;
  }
  // Equals count when every record is less than the wanted one; callers must test for that before
  // reading.
  return lo;
}

}  // namespace

// Maps a segment file and checks its trailing footer. It then points `out` at the four regions:
// postings at offset 0, one double per block, keys, then entries. Any mismatch fails without
// filling `out`'s counts.
outcome keyword_index::open_segment(const std::string &path, std::uint64_t number, segment *out) {
  if (outcome o = out->file.open(path); !o.ok()) return o;
  const std::size_t size = out->file.size();
  keyword_segment_footer_t f;
  // Tested before the footer is read, because size - sizeof f would wrap for a shorter file.
  if (size < sizeof f) return outcome::failure(path + ": too short for a keyword index segment");
  std::memcpy(&f, out->file.data() + size - sizeof f, sizeof f);
  if (std::memcmp(f.magic, KEYWORD_SEGMENT_MAGIC, sizeof f.magic) != 0)
    return outcome::failure(path + ": not a keyword index segment");
  if (f.number != number) return outcome::failure(path + ": holds segment " + std::to_string(f.number));
  if (f.block_postings != kKeywordBlockPostings)
    return outcome::failure(path + ": its blocks hold " + std::to_string(f.block_postings) + " postings, not " +
                            std::to_string(kKeywordBlockPostings));
  // Counts that could overflow the sum are beyond any file's size.
  constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 56;
  // Rounds up: with blocks of 4, nine postings give (9 + 3) / 4 = 3 blocks, and zero postings give
  // none.
  const std::uint64_t blocks = (f.posting_count + kKeywordBlockPostings - 1) / kKeywordBlockPostings;
  // The size must match exactly, so trailing bytes fail as well as missing ones.
  if (f.posting_count > kMaxCount || f.key_count > kMaxCount || f.entry_count > kMaxCount ||
      f.posting_count * sizeof(keyword_posting_t) + blocks * sizeof(double) +
              f.key_count * sizeof(keyword_segment_key_t) + f.entry_count * sizeof(keyword_entry_t) + sizeof f !=
          size)
    return outcome::failure(path + ": its size does not match its counts");
  out->number = number;
  out->posting_count = f.posting_count;
  out->block_count = blocks;
  out->key_count = f.key_count;
  out->entry_count = f.entry_count;
  out->postings = out->file.data();
  out->maxima = out->postings + f.posting_count * sizeof(keyword_posting_t);
  out->keys = out->maxima + blocks * sizeof(double);
  out->entries = out->keys + f.key_count * sizeof(keyword_segment_key_t);
  return outcome::success();
}

// Also called by open before mapping, so a failed open leaves no segments of a previous one.
void keyword_index::close() {
  segments_.clear();
  map_.reset();
  slots_ = nullptr;
  slot_count_ = 0;
  next_segment_ = 1;
}

// Both flags are cleared first, so a success leaves them false. *absent is set when the map file
// is missing or of the earlier format. *earlier is set only for the earlier format.
outcome keyword_index::open(const std::string &generation_dir, bool *absent, bool *earlier) {
  close();
  if (absent != nullptr) *absent = false;
  if (earlier != nullptr) *earlier = false;
  const std::string path = generation_dir + "/" + KEYWORD_MAP_FILE;
  map_failure why;
  if (outcome o = map_.open(path, &why); !o.ok()) {
    if (absent != nullptr) *absent = why.missing();
    return o;
  }
  keyword_map_header_t h;
  if (map_.size() < sizeof h) return outcome::failure(path + ": too short for a keyword index map");
  std::memcpy(&h, map_.data(), sizeof h);
  // An earlier format is reported as absent too, so a caller that tolerates a missing index
  // tolerates this one.
  if (std::memcmp(h.magic, KEYWORD_MAP_MAGIC_EARLIER, sizeof h.magic) == 0) {
    if (absent != nullptr) *absent = true;
    if (earlier != nullptr) *earlier = true;
    return outcome::failure(path + ": a keyword index of an earlier format");
  }
  if (std::memcmp(h.magic, KEYWORD_MAP_MAGIC, sizeof h.magic) != 0)
    return outcome::failure(path + ": not a keyword index map");
  // Header, then 8 bytes per segment number, then 8 per slot. The widening to 64 bits comes before
  // the add, so two 32-bit counts cannot wrap.
  if (sizeof h + (std::uint64_t{h.segment_count} + h.slot_count) * 8 != map_.size())
    return outcome::failure(path + ": its size does not match its counts");
  next_segment_ = h.next_segment;
  slot_count_ = h.slot_count;
  slots_ = map_.data() + sizeof h + std::size_t{h.segment_count} * 8;
  std::uint64_t previous = 0;
  for (std::uint32_t i = 0; i < h.segment_count; ++i) {
    std::uint64_t number;
    std::memcpy(&number, map_.data() + sizeof h + std::size_t{i} * 8, sizeof number);
    // Strictly increasing numbers below next_segment_. Since previous starts at 0, a segment
    // numbered 0 is also refused.
    if (number <= previous || number >= next_segment_)
      return outcome::failure(path + ": its segment numbers are out of order");
    previous = number;
    segment s;
    const std::string seg = generation_dir + "/" + KEYWORD_INDEX_DIR + "/" + std::to_string(number) +
                            KEYWORD_SEGMENT_SUFFIX;
    if (outcome o = open_segment(seg, number, &s); !o.ok()) return o;
    segments_.push_back(std::move(s));
  }
  return outcome::success();
}

std::vector<std::uint64_t> keyword_index::segment_numbers() const {
  std::vector<std::uint64_t> out;
  for (const segment &s : segments_) out.push_back(s.number);
  return out;
}

// Returns the key's posting range only when that range lies inside the segment's postings.
bool keyword_index::segment::find(std::int32_t start, std::uint64_t *first, std::uint32_t *count) const {
  const std::uint64_t at = lower_bound_in<keyword_segment_key_t>(
      keys, key_count, [start](const keyword_segment_key_t &k) { return k.start < start; });
  if (at == key_count) return false;
  const keyword_segment_key_t k = key(at);
  // Written as count > posting_count - first so that first + count is never formed and cannot
  // overflow.
  if (k.start != start || k.first_posting > posting_count || k.posting_count > posting_count - k.first_posting)
    return false;
  *first = k.first_posting;
  *count = k.posting_count;
  return true;
}

// Entries are sorted by (site, recno), so the lower bound on that pair lands on the entry if
// present.
bool keyword_index::parent_of(std::int32_t site, std::uint32_t recno, std::int32_t *parent) const {
  const std::uint64_t number = segment_of(site);
  // segment_of gives 0 for a site that no segment holds.
  if (number == 0) return false;
  for (const segment &s : segments_) {
    if (s.number != number) continue;
    const std::uint64_t at = lower_bound_in<keyword_entry_t>(s.entries, s.entry_count, [&](const keyword_entry_t &e) {
      return e.site < site || (e.site == site && e.recno < recno);
    });
    if (at == s.entry_count) return false;
    const keyword_entry_t e = s.entry(at);
    if (e.site != site || e.recno != recno) return false;
    *parent = e.parent;
    return true;
  }
  return false;
}
