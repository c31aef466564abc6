// Reading a site's sub-headers into the URL table, sorting it and dropping duplicates.
#include "url_table.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "lang_parsers.h"
#include "parse_globals.h"

namespace urls {
// The table is an array of heap pointers owned here: table_num slots are in use and table_max
// slots are allocated.
sub_header_info_t **table = nullptr;
int table_num = 0;
int table_max = 0;
}  // namespace urls

namespace {

constexpr int kGrowStep = 10;

// Appends one element; grows the array first when only one free slot is left. On an
// allocation failure the element is dropped (freed) and the old array stays.
void add_table(sub_header_info_t *elem) {
  using namespace urls;
  // The table grows when at most one free slot is left. From empty, 0 >= -1 grows it to 10. With
  // table_max 10 and table_num 9, the check 9 >= 9 grows it to 20, so one slot always stays
  // unused.
  if (table_num >= table_max - 1) {
    const int new_max = table_max + kGrowStep;
    auto **grown = static_cast<sub_header_info_t **>(std::malloc(sizeof(sub_header_info_t *) * new_max));
    if (grown == nullptr) {
      error(A_ERR, "add_table", "Unable to malloc memory");
      std::free(elem);
      return;
    }
    if (table != nullptr) {
      // Only the used pointers are copied; the elements themselves do not move.
      std::memcpy(grown, table, sizeof(sub_header_info_t *) * table_num);
      std::free(table);
    }
    table = grown;
    table_max = new_max;
  }
  table[table_num++] = elem;
}

bool equals_nocase(const sub_header_t &sh, u32 bit, const char *word) {
  return (sh.sub_header_flags & bit) && strcasecmp(sh.state, word) == 0;
}

}  // namespace

// The qsort comparator receives pointers to table slots, so each side is dereferenced once to
// reach the element; keys are compared ignoring case.
int shi_cmpr(const void *a, const void *b) {
  const auto *x = *static_cast<sub_header_info_t *const *>(a);
  const auto *y = *static_cast<sub_header_info_t *const *>(b);
  return strcasecmp(x->local_url, y->local_url);
}

int get_info(FILE *fp) {
  using namespace urls;
  init_sub_header();
  sub_header_t shrec;
  while (read_sub_header(fp, &shrec, nullptr, 0, 0) != ERROR) {
    // The offset right after the sub-header, which for a "New" entry is where its page bytes
    // begin.
    const long s_sub = std::ftell(fp);
    if (equals_nocase(shrec, SUB_HDR_STATE, "extern")) continue;
    // A "New" entry is followed by fsize page bytes, and skipping them lands the next read on the
    // next sub-header; other entries carry no bytes.
    if (equals_nocase(shrec, SUB_HDR_STATE, "New")) std::fseek(fp, static_cast<long>(shrec.fsize), SEEK_CUR);

    auto *elem = static_cast<sub_header_info_t *>(std::calloc(1, sizeof(sub_header_info_t)));
    if (elem == nullptr) {
      error(A_ERR, "add_table", "Unable to malloc memory");
      continue;
    }
    // The key is "/SERVER/PORT/URL", for example "/h.example/80/a.html"; a key that would be cut
    // short draws a warning and the entry is dropped.
    const int n = std::snprintf(elem->local_url, sizeof elem->local_url, "/%s/%d%s", shrec.server,
                                static_cast<int>(shrec.port), shrec.local_url);
    if (n < 0 || n >= static_cast<int>(sizeof elem->local_url)) {
      error(A_WARN, "get_info", GET_INFO_002,
            shrec.local_url, shrec.server);
      std::free(elem);
      continue;
    }
    elem->s_sub = s_sub;
    elem->shrec = shrec;
    add_table(elem);
  }

  if (table_num > 1) std::qsort(table, table_num, sizeof(*table), shi_cmpr);

  // Compaction in place keeps the first element of each run of equal keys and frees the rest. For
  // keys a, a, b: kept starts at 1, i=1 is freed, and i=2 moves to slot 1, leaving kept at 2.
  int kept = table_num > 0 ? 1 : 0;
  for (int i = 1; i < table_num; ++i) {
    if (std::strcmp(table[i]->local_url, table[kept - 1]->local_url) == 0) {
      std::free(table[i]);
    } else {
      table[kept++] = table[i];
    }
  }
  if (kept != table_num) {
    error(A_INFO, "get_info", "%s", GET_INFO_001);
    table_num = kept;
  }
  return 1;
}

void free_url_table(void) {
  using namespace urls;
  // The elements are freed, but the array and table_max stay, so a later get_info reuses the
  // capacity.
  for (int i = 0; i < table_num; ++i) std::free(table[i]);
  table_num = 0;
}
