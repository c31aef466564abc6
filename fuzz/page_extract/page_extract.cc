// Page bytes through keyword and excerpt extraction, as pagesift runs them on every page.
//
// A page's words and excerpt cannot depend on where the reads fall, so besides checking what
// both extractors write:
//   - the keyword scanner is fed the page whole and in blocks of one size chosen by the input;
//     both must find the same words;
//   - both extractors run again on the page behind a long tag, which moves the page across
//     their read boundaries (16384 bytes for keywords, 8192 for excerpts) at a point chosen
//     by the input; a tag holds no word and no text, so the results must stay the same.
//
// Input: one byte B, then the page. The low seven bits of B give the block size B + 1 (the
// page crosses a read boundary after that many bytes); its high bit reads only the text a
// reader sees (script, style and template contents skipped, the title from a title tag with
// attributes or the first h1), as the options file's PAGE TEXT visible asks.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "excerpt.h"
#include "excerpt_extract.h"
#include "fuzz_util.h"
#include "keyword_extract.h"
#include "keyword_scanner.h"
#include "parse_globals.h"
#include "parser_entry.h"
#include "start_db_dir.h"
#include "host_db_dir.h"
#include "stoplist.h"
#include "wfiles_db.h"

namespace {

using word_list = std::vector<std::string>;

void collect(void *context, const char *word, std::size_t length) {
  FUZZ_CHECK(length > 0);
  const std::size_t kept = length < keyword_scanner::kWordKeep ? length : keyword_scanner::kWordKeep;
  FUZZ_CHECK(std::strlen(word) <= kept);
  static_cast<word_list *>(context)->push_back(std::string(word, kept) + '/' + std::to_string(length));
}

bool visible_only = false;

word_list words_whole(std::string_view page) {
  word_list words;
  keyword_scanner scanner(collect, &words, visible_only);
  FUZZ_CHECK(scanner.scan(page.data(), page.size(), true) == page.size());
  scanner.finish();
  return words;
}

// Feeds the page `block` bytes at a time, carrying what the scanner leaves in front of the
// next block, as keyword extraction does with its reads.
word_list words_in_blocks(std::string_view page, std::size_t block) {
  word_list words;
  keyword_scanner scanner(collect, &words, visible_only);
  std::string buf;
  std::size_t at = 0;
  bool at_end = false;
  while (!at_end) {
    const std::size_t got = page.size() - at < block ? page.size() - at : block;
    buf.append(page.substr(at, got));
    at += got;
    at_end = at == page.size();
    const std::size_t used = scanner.scan(buf.data(), buf.size(), at_end);
    FUZZ_CHECK(used <= buf.size());
    FUZZ_CHECK(buf.size() - used < keyword_scanner::kMaxPending);
    FUZZ_CHECK(!at_end || used == buf.size());
    buf.erase(0, used);
  }
  scanner.finish();
  return words;
}

// Checks the keyword records that keyword extraction wrote.
void check_records(const std::string &out) {
  std::size_t at = 0;
  int count = 0;
  while (at < out.size()) {
    FUZZ_CHECK(out.size() - at >= sizeof(parser_entry_t));
    parser_entry_t rec;
    std::memcpy(&rec, out.data() + at, sizeof rec);
    FUZZ_CHECK(rec.core.flags == SITE_ENTRY_KEYWORD);
    FUZZ_CHECK(rec.slen > 0 && rec.slen <= KEYWORD_LENGTH_MAX);
    const std::size_t padded = (rec.slen + 3u) & ~3u;
    FUZZ_CHECK(out.size() - at - sizeof rec >= padded);
    const std::string key = out.substr(at + sizeof rec, rec.slen);
    FUZZ_CHECK(key.find('\0') == std::string::npos);
    FUZZ_CHECK(valid_keyword(key.c_str()) == 1);
    at += sizeof rec + padded;
    ++count;
  }
  FUZZ_CHECK(count <= KEYWORD_RECORDS_MAX);
}

// The page behind a tag, `width` bytes in all ("<xx...x>"), so the page starts at `width`.
std::string behind_tag(std::string_view page, std::size_t width) {
  std::string out = "<" + std::string(width - 2, 'x') + ">";
  out.append(page);
  return out;
}

std::string keywords_of(const std::string &name, std::string_view page, status_t *status) {
  unique_file in = fuzz::open_with(name, page);
  unique_file out = fuzz::open_with(name + ".keywords", "");
  rec_no = 0;
  *status = keyword_extract(in.get(), out.get(), nullptr);
  return fuzz::contents(out.get());
}

std::string excerpt_of(const std::string &name, std::string_view page) {
  unique_file in = fuzz::open_with(name, page);
  unique_file out = fuzz::open_with(name + ".excerpt", "");
  FUZZ_CHECK(excerpt_extract(in.get(), out.get()) == A_OK);
  return fuzz::contents(out.get());
}

// A field of an excerpt record: its text ends inside it and only zero bytes follow.
void check_field(const char *field, std::size_t size) {
  const std::size_t len = strnlen(field, size);
  FUZZ_CHECK(len < size);
  for (std::size_t i = len; i < size; ++i) FUZZ_CHECK(field[i] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const std::string master = fuzz::make_dir("db");
  fuzz::make_dir("db/host_db");
  fuzz::make_dir("db/vidodeza_db/start_db");
  if (set_master_db_dir(master.c_str()) == nullptr || set_host_db_dir("") == nullptr ||
      set_start_db_dir("", "vidodeza") == nullptr || set_wfiles_db_dir("") == nullptr) {
    fuzz::fail("cannot set up the database directories below %s", master.c_str());
  }
  if (stoplist_load(PAGESIFT_TESTDATA_DIR "/pages/stoplist") != 0) fuzz::fail("no stop list");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t block = static_cast<std::size_t>(data[0] & 0x7f) + 1;
  visible_only = (data[0] & 0x80) != 0;
  page_text = visible_only ? page_text_mode::visible : page_text_mode::all;
  const std::string_view page(reinterpret_cast<const char *>(data + 1), size - 1);

  const word_list whole = words_whole(page);
  FUZZ_CHECK(words_in_blocks(page, block) == whole);

  status_t status = ERROR;
  const std::string records = keywords_of("page", page, &status);
  if (status == A_OK) check_records(records);
  status_t moved_status = ERROR;
  const std::string moved = keywords_of("moved", behind_tag(page, 16384 - block), &moved_status);
  FUZZ_CHECK(moved_status == status && moved == records);

  const std::string excerpt = excerpt_of("page", page);
  FUZZ_CHECK(excerpt.size() == sizeof(excerpt_t));
  excerpt_t rec;
  std::memcpy(&rec, excerpt.data(), sizeof rec);
  check_field(rec.title, sizeof rec.title);
  check_field(rec.text, sizeof rec.text);
  FUZZ_CHECK(rec.title[0] != ' ');
  FUZZ_CHECK(excerpt_of("near", behind_tag(page, 2)) == excerpt_of("moved", behind_tag(page, 8192 - block)));
  return 0;
}
