// The sub-header reader and writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sub_header.h"
#include "unique_file.h"

namespace {

// A read-only stream over text; closed at the end of the scope.
class text_stream {
 public:
  // The stream reads straight from text_'s buffer. text_ is declared before fp_, so it is built
  // first and destroyed last, and the buffer outlives the stream.
  explicit text_stream(const std::string &text)
      : text_(text), fp_(fmemopen(text_.data(), text_.size(), "r")) {}
  // A copy would point its stream into another object's string and share one FILE with it, so
  // copying is removed.
  text_stream(const text_stream &) = delete;
  text_stream &operator=(const text_stream &) = delete;
  FILE *get() const { return fp_.get(); }

 private:
  std::string text_;
  unique_file fp_;
};

// All ten fields are present and a page follows the end line, so this checks every member, the
// presence bits and the stream position left behind.
TEST(SubHeader, ReadsEveryField) {
  text_stream in(
      "@sub_header_begin\nlocal_url /docs/a.html\nstate New\nsize 1234\nport 8080\nserver www.example.org\n"
      "type text/html\nrecno 17\ndate 20261115120000\nformat compress_gzip\nfile_size 99\n@sub_header_end\n"
      "PAGE");
  sub_header_t sh;
  long offset = -1;
  ASSERT_EQ(A_OK, read_sub_header(in.get(), &sh, &offset, 0, 0));
  EXPECT_STREQ("/docs/a.html", sh.local_url);
  EXPECT_STREQ("New", sh.state);
  EXPECT_STREQ("www.example.org", sh.server);
  EXPECT_STREQ("text/html", sh.type);
  EXPECT_EQ(1234u, sh.size);
  EXPECT_EQ(99u, sh.fsize);
  EXPECT_EQ(17, sh.recno);
  EXPECT_EQ(8080, sh.port);
  EXPECT_EQ(1794744000u, sh.date);
  EXPECT_EQ(FCOMPRESS_GZIP, sh.format);
  // Ten fields set give the ten bits 0x1 to 0x200, bit index - 1 for table entries 1 to 10.
  EXPECT_EQ(0x3ffu, sh.sub_header_flags);
  // After A_OK the stream stands just past the end line, so the next four bytes must be the page.
  // offset is printed only to help when this fails.
  char rest[5] = {};
  ASSERT_EQ(4u, std::fread(rest, 1, 4, in.get()));
  EXPECT_STREQ("PAGE", rest) << "offset " << offset;
}

// Each case's lines are wrapped between a begin line and an end line, so every read returns A_OK.
struct line_case {
  const char *what;
  const char *lines;   // field lines inside one block
  const char *url;     // expected local_url
  u32 size;            // expected size
  u32 flags;           // expected sub_header_flags
  format_t format;     // expected format
};

// Names are compared on the table name's length: "sizeX" matches "size", but "filesize" differs
// from "file_size" at its fifth character. A rejected format clears the entry's seen-marker, so a
// later "format raw" is not a duplicate and sets 0x100. An empty value is skipped before any
// match. "SIZE" plus "Format" gives 0x4 | 0x100 = 0x104.
TEST(SubHeader, FieldLines) {
  const line_case cases[] = {
      {"a repeated field keeps its first value", "local_url /a.html\nLOCAL_URL /b.html\n", "/a.html", 0, 0x1,
       static_cast<format_t>(0)},
      {"a longer name matches by its prefix", "sizeX 12\n", "", 12, 0x4, static_cast<format_t>(0)},
      {"a name that only resembles one sets nothing", "filesize 12\n", "", 0, 0, static_cast<format_t>(0)},
      {"an unknown format leaves the field absent", "format gzip\n", "", 0, 0, static_cast<format_t>(0)},
      {"a bad format followed by a good one", "format gzip\nformat raw\n", "", 0, 0x100, FRAW},
      {"an empty value is skipped", "state\nsize 3\n", "", 3, 0x4, static_cast<format_t>(0)},
      {"names and format values ignore case", "SIZE 5\nFormat Compress_LZ\n", "", 5, 0x104, FCOMPRESS_LZ},
      {"text after the value is ignored", "local_url /x.html trailing words\n", "/x.html", 0, 0x1,
       static_cast<format_t>(0)},
  };
  // The field table is global, but each read clears it and zeroes the record, so no case sees the
  // one before it.
  for (const line_case &c : cases) {
    SCOPED_TRACE(c.what);
    text_stream in(std::string("@sub_header_begin\n") + c.lines + "@sub_header_end\n");
    sub_header_t sh;
    ASSERT_EQ(A_OK, read_sub_header(in.get(), &sh, nullptr, 0, 0));
    EXPECT_STREQ(c.url, sh.local_url);
    EXPECT_EQ(c.size, sh.size);
    EXPECT_EQ(c.flags, sh.sub_header_flags);
    EXPECT_EQ(c.format, sh.format);
  }
}

TEST(SubHeader, BlockBoundaries) {
  sub_header_t sh;
  {
    // Before a begin line, only the begin and end names are checked, so any other line falls
    // through to the field handler.
    SCOPED_TRACE("a field line before the begin line is taken into the record");
    text_stream in("local_url /early.html\n@sub_header_begin\nstate Old\n@sub_header_end\n");
    ASSERT_EQ(A_OK, read_sub_header(in.get(), &sh, nullptr, 0, 0));
    EXPECT_STREQ("/early.html", sh.local_url);
    EXPECT_STREQ("Old", sh.state);
  }
  {
    // The reader returns at the first end line and never reaches the whole block after it.
    SCOPED_TRACE("an end line before any begin line aborts");
    text_stream in("@sub_header_end\n@sub_header_begin\nstate New\n@sub_header_end\n");
    EXPECT_EQ(ERROR, read_sub_header(in.get(), &sh, nullptr, 0, 0));
  }
  {
    // fgets reaches end of file with no end line, the loop ends, and the partial record is
    // reported as ERROR.
    SCOPED_TRACE("a block cut off by the end of the file is dropped");
    text_stream in("@sub_header_begin\nlocal_url /a.html\nstate New\n");
    EXPECT_EQ(ERROR, read_sub_header(in.get(), &sh, nullptr, 0, 0));
  }
  {
    // The repeated begin line is reported through the duplicate message and skipped. The block
    // goes on.
    SCOPED_TRACE("a second begin line is ignored");
    text_stream in("@sub_header_begin\n@sub_header_begin\nsize 7\n@sub_header_end\n");
    ASSERT_EQ(A_OK, read_sub_header(in.get(), &sh, nullptr, 0, 0));
    EXPECT_EQ(7u, sh.size);
  }
  {
    // The line is 612 characters, read as 255, 255 and 102. The first piece gives a value of "/"
    // and 244 'u's. The later pieces begin with names of 'u's that match no field.
    SCOPED_TRACE("an over-long line is read in pieces and cannot overflow a field");
    const std::string url(600, 'u');
    text_stream in("@sub_header_begin\nlocal_url /" + url + "\nstate New\n@sub_header_end\n");
    ASSERT_EQ(A_OK, read_sub_header(in.get(), &sh, nullptr, 0, 0));
    EXPECT_LT(std::strlen(sh.local_url), sizeof sh.local_url);
    EXPECT_STREQ("New", sh.state);
  }
  {
    // With netcomm set, lines end in "\r\n", as write_sub_header writes them.
    SCOPED_TRACE("carriage returns end the values");
    text_stream in("@sub_header_begin\r\nlocal_url /crlf.html\r\nsize 12\r\n@sub_header_end\r\n");
    ASSERT_EQ(A_OK, read_sub_header(in.get(), &sh, nullptr, 1, 0));
    EXPECT_STREQ("/crlf.html", sh.local_url);
    EXPECT_EQ(12u, sh.size);
  }
}

// The size is above the signed 32-bit range, and recno -2 is written as its unsigned form
// 4294967294. Both come back through the low 32 bits that decimal_value keeps.
TEST(SubHeader, WriteThenReadGivesTheRecordBack) {
  sub_header_t sh;
  // memcmp below compares padding bytes too. read_sub_header zeroes its record, so this one must
  // be zeroed as well.
  std::memset(&sh, 0, sizeof sh);
  std::strcpy(sh.local_url, "/n/p.html");
  std::strcpy(sh.state, "New");
  std::strcpy(sh.server, "srv");
  std::strcpy(sh.type, "text/html");
  sh.size = 4000000000u;
  sh.fsize = 321;
  sh.recno = -2;
  sh.port = 80;
  sh.date = 1794744000u;
  sh.format = FXDR_GZIP;
  sh.sub_header_flags = 0x3ff;
  // Both line endings are tried, and the reader gets the same netcomm value the writer used.
  for (int netcomm : {0, 1}) {
    SCOPED_TRACE(netcomm);
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    ASSERT_EQ(A_OK, write_sub_header(out, &sh, nullptr, netcomm, 0));
    // open_memstream sets buf and len only at a flush or close, so the stream is closed before
    // they are read.
    std::fclose(out);
    const std::string text(buf, len);
    std::free(buf);
    // find returns 0 only when the text begins with the writer's fixed opening order: local_url,
    // state, size.
    EXPECT_EQ(0u, text.find(netcomm ? "@sub_header_begin\r\nlocal_url /n/p.html\r\nstate New\r\nsize 4000000000\r\n"
                                    : "@sub_header_begin\nlocal_url /n/p.html\nstate New\nsize 4000000000\n"));
    text_stream in(text);
    sub_header_t back;
    ASSERT_EQ(A_OK, read_sub_header(in.get(), &back, nullptr, netcomm, 0));
    EXPECT_EQ(0, std::memcmp(&sh, &back, sizeof sh));
  }
}

}  // namespace
