// The keyword index of the whole web-index database: which pages of which sites hold each
// keyword, with the page's best weight for it, and the parent of every entry a result's URL is
// rebuilt from. A search reads the postings of its keywords and the records of the pages it
// shows, never a file per site.
//
// It lives in the directory "Keywords" of a generation of the database (db_commit.h) and is
// written by the loader in the same commit as the stored files it describes:
//   Keywords/map     the segments in use and, for every start host table slot, the segment
//                    that holds the slot's postings (0: none)
//   Keywords/N.seg   segment number N: the postings of the sites that one commit loaded
// A load adds one segment for the sites it loaded and points their slots at it; the postings
// the slots had in older segments are then dead: a reader takes a posting only from the
// segment its slot names, so that a reload or a removal hides the old postings at once. A
// segment that no slot names goes with the next commit. When more than kMaxKeywordSegments
// segments would be in use, the commit merges all of them into one, leaving out dead postings.
//
// A segment (host byte order; a stored format):
//   postings  posting_count x keyword_posting_t, grouped by keyword in the order of the keys,
//             each group by site slot, then record number, increasing
//   maxima    block_count x 8 bytes: for each block of kKeywordBlockPostings postings (block
//             j holds postings j x kKeywordBlockPostings onwards; the last may be shorter),
//             the largest weight among them (double). A block may hold the end of one keyword's
//             postings and the start of the next: its maximum bounds both. A search for the
//             best pages of a common keyword reads the maxima and skips the blocks that cannot
//             hold one of them.
//   keys      key_count x keyword_segment_key_t, by start, increasing
//   entries   entry_count x keyword_entry_t, by site slot, then record number, increasing
//   footer    keyword_segment_footer_t, 64 bytes
// The file's size is exactly the sum of these. The map:
//   header    keyword_map_header_t, 32 bytes
//   segments  segment_count x 8 bytes: segment numbers, increasing
//   slots     slot_count x 8 bytes: the segment number of each slot, 0 for none
#ifndef PAGESIFT_STORE_KEYWORD_INDEX_FORMAT_H
#define PAGESIFT_STORE_KEYWORD_INDEX_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

inline constexpr const char *KEYWORD_INDEX_DIR = "Keywords";
inline constexpr const char *KEYWORD_MAP_FILE = "Keywords/map";
inline constexpr const char *KEYWORD_SEGMENT_SUFFIX = ".seg";
inline constexpr char KEYWORD_SEGMENT_MAGIC[8] = {'P', 'S', 'K', 'W', 'S', 'E', 'G', '2'};
inline constexpr char KEYWORD_MAP_MAGIC[8] = {'P', 'S', 'K', 'W', 'M', 'A', 'P', '2'};
// The map of the earlier format, whose segments had no block maxima: an index of that
// format is written anew by the next load, and searched without meanwhile.
inline constexpr char KEYWORD_MAP_MAGIC_EARLIER[8] = {'P', 'S', 'K', 'W', 'M', 'A', 'P', '1'};
// Postings of a block of a segment's block maxima.
inline constexpr std::uint64_t kKeywordBlockPostings = 64;
// Segments in use after a commit; one more makes the commit merge them all.
inline constexpr std::size_t kMaxKeywordSegments = 8;

//   OFFSET SIZE FIELD
//     0     4   site    start host table slot
//     4     4   recno   record number of the page entry in the site's stored site file
//     8     8   weight  the page's best weight for the keyword (double, never negative)
struct keyword_posting_t {
  std::int32_t site;
  std::uint32_t recno;
  double weight;
};
static_assert(sizeof(keyword_posting_t) == 16);
static_assert(offsetof(keyword_posting_t, recno) == 4 && offsetof(keyword_posting_t, weight) == 8);
static_assert(std::is_standard_layout_v<keyword_posting_t> && std::is_trivially_copyable_v<keyword_posting_t>);

//   OFFSET SIZE FIELD
//     0     4   start          keyword start in the strings file
//     4     4   posting_count  its postings
//     8     8   first_posting  index of its first posting
struct keyword_segment_key_t {
  std::int32_t start;
  std::uint32_t posting_count;
  std::uint64_t first_posting;
};
static_assert(sizeof(keyword_segment_key_t) == 16);
static_assert(offsetof(keyword_segment_key_t, posting_count) == 4 &&
              offsetof(keyword_segment_key_t, first_posting) == 8);
static_assert(std::is_standard_layout_v<keyword_segment_key_t> &&
              std::is_trivially_copyable_v<keyword_segment_key_t>);

//   OFFSET SIZE FIELD
//     0     4   site    start host table slot
//     4     4   recno   record number of an entry (server, port, directory, page, leaf)
//     8     4   parent  record number of the entry whose listing holds it; -1: top listing
//    12     4   fill    zero
struct keyword_entry_t {
  std::int32_t site;
  std::uint32_t recno;
  std::int32_t parent;
  std::uint32_t fill;
};
static_assert(sizeof(keyword_entry_t) == 16);
static_assert(offsetof(keyword_entry_t, recno) == 4 && offsetof(keyword_entry_t, parent) == 8 &&
              offsetof(keyword_entry_t, fill) == 12);
static_assert(std::is_standard_layout_v<keyword_entry_t> && std::is_trivially_copyable_v<keyword_entry_t>);

//   OFFSET SIZE FIELD
//     0     8   magic           "PSKWSEG2"
//     8     8   number          the segment's number (its name)
//    16     8   posting_count
//    24     8   key_count
//    32     8   entry_count
//    40     8   block_postings  postings of a block of the maxima: kKeywordBlockPostings
//    48    16   fill            zero
struct keyword_segment_footer_t {
  char magic[8];
  std::uint64_t number;
  std::uint64_t posting_count;
  std::uint64_t key_count;
  std::uint64_t entry_count;
  std::uint64_t block_postings;
  std::uint64_t fill[2];
};
static_assert(sizeof(keyword_segment_footer_t) == 64);
static_assert(offsetof(keyword_segment_footer_t, number) == 8 &&
              offsetof(keyword_segment_footer_t, posting_count) == 16 &&
              offsetof(keyword_segment_footer_t, key_count) == 24 &&
              offsetof(keyword_segment_footer_t, entry_count) == 32 &&
              offsetof(keyword_segment_footer_t, block_postings) == 40 &&
              offsetof(keyword_segment_footer_t, fill) == 48);
static_assert(std::is_standard_layout_v<keyword_segment_footer_t> &&
              std::is_trivially_copyable_v<keyword_segment_footer_t>);

//   OFFSET SIZE FIELD
//     0     8   magic          "PSKWMAP2"
//     8     8   next_segment   the number the next segment takes
//    16     4   segment_count
//    20     4   slot_count
//    24     8   fill           zero
struct keyword_map_header_t {
  char magic[8];
  std::uint64_t next_segment;
  std::uint32_t segment_count;
  std::uint32_t slot_count;
  std::uint64_t fill;
};
static_assert(sizeof(keyword_map_header_t) == 32);
static_assert(offsetof(keyword_map_header_t, next_segment) == 8 &&
              offsetof(keyword_map_header_t, segment_count) == 16 &&
              offsetof(keyword_map_header_t, slot_count) == 20 && offsetof(keyword_map_header_t, fill) == 24);
static_assert(std::is_standard_layout_v<keyword_map_header_t> && std::is_trivially_copyable_v<keyword_map_header_t>);

#endif  // PAGESIFT_STORE_KEYWORD_INDEX_FORMAT_H
