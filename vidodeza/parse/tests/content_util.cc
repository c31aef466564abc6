// Helpers of the page content tests.
#include "content_util.h"

#include <gtest/gtest.h>

#include <cstring>

#include "excerpt_extract.h"
#include "parser_entry.h"

std::vector<keyword_record> read_records(const std::string &bytes) {
  std::vector<keyword_record> out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    parser_entry_t rec;
    if (bytes.size() - pos < sizeof rec) {
      ADD_FAILURE() << "short record at " << pos;
      break;
    }
    std::memcpy(&rec, bytes.data() + pos, sizeof rec);
    pos += sizeof rec;
    // Each name is padded with spaces so that record and name end on a multiple of 4 bytes; were
    // the record 12 bytes, slen 5 would give (5+12+3)/4*4-12 = 8, three of them spaces.
    const std::size_t padded = (rec.slen + sizeof rec + 3) / 4 * 4 - sizeof rec;
    if (bytes.size() - pos < padded) {
      ADD_FAILURE() << "short name at " << pos;
      break;
    }
    const std::string name = bytes.substr(pos, rec.slen);
    // Padding that is not spaces, or a nonzero fill, is reported, but the record is still
    // returned.
    EXPECT_EQ(std::string(padded - rec.slen, ' '), bytes.substr(pos + rec.slen, padded - rec.slen));
    EXPECT_EQ(0u, rec.fill);
    pos += padded;
    out.push_back({name, rec.core.size, rec.core.flags});
  }
  return out;
}

// A stream that is not exactly one excerpt record fails the test, and the zero-filled record is
// returned.
excerpt_t excerpt_of(const std::string &page) {
  excerpt_t rec{};
  unique_file in = temp_stream(page);
  unique_file out(std::tmpfile());
  EXPECT_EQ(A_OK, excerpt_extract(in.get(), out.get()));
  const std::string bytes = stream_bytes(out.get());
  EXPECT_EQ(sizeof rec, bytes.size());
  if (bytes.size() == sizeof rec) std::memcpy(&rec, bytes.data(), sizeof rec);
  return rec;
}

std::string testdata_file(const std::string &name) {
  return std::string(PAGESIFT_TESTDATA_DIR) + "/" + name;
}
