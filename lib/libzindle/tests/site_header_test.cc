// Reading and writing the site header text form.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;

namespace {

// A stream holding `text`, positioned at its start.
FILE *stream_of(const std::string &text) {
  // Writes the text to an anonymous temporary file and rewinds it, so reading starts at byte zero.
  FILE *fp = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), fp);
  std::rewind(fp);
  return fp;
}

// Everything one read_header() call produces: the status, the filled header and the offset.
struct read_result {
  status_t rc;
  header_t header;
  u32 offset;
};

read_result read_text(const std::string &text, int netcomm = 0) {
  // Zero-initialising leaves every field the text does not set at zero.
  read_result r{};
  // The offset starts at 12345 so a test can tell whether read_header() stored one.
  r.offset = 12345;
  FILE *fp = stream_of(text);
  r.rc = read_header(fp, &r.header, &r.offset, netcomm, 0);
  std::fclose(fp);
  return r;
}

// Writes the header to a temporary file, takes its length from ftell(), and reads the whole text
// back.
std::string written(const header_t &h, int netcomm = 0) {
  FILE *fp = std::tmpfile();
  EXPECT_EQ(A_OK, write_header(fp, &h, nullptr, netcomm, 0));
  const long n = std::ftell(fp);
  std::rewind(fp);
  std::string out(static_cast<std::size_t>(n), '\0');
  EXPECT_EQ(out.size(), std::fread(out.data(), 1, out.size(), fp));
  std::fclose(fp);
  return out;
}

// Puts the given lines between the begin and end markers, each marker on its own line.
std::string wrap(const std::string &lines) { return "@header_begin\n" + lines + "@header_end\n"; }

ip_addr_t dotted(const char *text) {
  in_addr a;
  ::inet_aton(text, &a);
  // inet_to_ipaddr() turns the parsed address into the ip_addr_t form the header stores.
  return inet_to_ipaddr(&a);
}

}  // namespace

TEST(SiteHeader, EveryFieldRoundTrips) {
  const std::string text = wrap(
      "Generated_By RETRIEVE\n"
      "source_zindle_hostname zindle.example.org\n"
      "primary_hostname www.example.com trailing words\n"
      "preferred_hostname example.com\n"
      "primary_ipaddr 192.0.2.17\n"
      "access_method http\n"
      "access_command 8080:/index\n"
      "os_type Unix_Bsd\n"
      "timezone -300\n"
      "retrieve_time 20000101000000\n"
      "parse_time 20261215053000\n"
      "update_time 19700101000001\n"
      "no_recs 42\n"
      "current_status active\n"
      "update_status succeed\n"
      "action_status UPDATE\n"
      "format raw\n"
      "prospero_host yes\n"
      "comment a comment  with blanks \n"
      "data_name site-data\n");
  read_result r = read_text(text);
  ASSERT_EQ(A_OK, r.rc);
  const header_t &h = r.header;
  // The twenty field lines together set all twenty low flag bits.
  EXPECT_EQ(0xFFFFFu, h.header_flags);
  // Keywords and keyword values match without regard to case, as Generated_By RETRIEVE and
  // Unix_Bsd show.
  EXPECT_EQ(RETRIEVE, h.generated_by);
  EXPECT_STREQ("zindle.example.org", h.source_zindle_hostname);
  // A hostname keeps only its first word; the trailing words are dropped.
  EXPECT_STREQ("www.example.com", h.primary_hostname);
  EXPECT_STREQ("example.com", h.preferred_hostname);
  EXPECT_EQ(dotted("192.0.2.17"), h.primary_ipaddr);
  EXPECT_STREQ("http", h.access_methods);
  EXPECT_STREQ("8080:/index", h.access_command);
  EXPECT_EQ(UNIX_BSD, h.os_type);
  EXPECT_EQ(-300, h.timezone);
  // Times are read as fourteen-digit year-to-second stamps and stored as seconds counted from
  // 19700101000000, which is why 19700101000001 gives 1.
  EXPECT_EQ(946684800u, h.retrieve_time);
  EXPECT_EQ(1797312600u, h.parse_time);
  EXPECT_EQ(1u, h.update_time);
  EXPECT_EQ(42, h.no_recs);
  EXPECT_EQ(ACTIVE, h.current_status);
  EXPECT_EQ(SUCCEED, h.update_status);
  EXPECT_EQ(UPDATE, h.action_status);
  EXPECT_EQ(FRAW, h.format);
  EXPECT_EQ(YES, h.prospero_host);
  // The comment keeps the rest of the line, inner and trailing blanks included.
  EXPECT_STREQ("a comment  with blanks ", h.comment);
  EXPECT_STREQ("site-data", h.data_name);

  // The writer's order: action_status before update_status; lower-case keywords;
  // the timezone as its unsigned 32-bit form.
  const std::string expected = wrap(
      "generated_by retrieve\n"
      "source_zindle_hostname zindle.example.org\n"
      "primary_hostname www.example.com\n"
      "preferred_hostname example.com\n"
      "primary_ipaddr 192.0.2.17\n"
      "access_method http\n"
      "access_command 8080:/index\n"
      "os_type unix_bsd\n"
      "timezone 4294966996\n"
      "retrieve_time 20000101000000\n"
      "parse_time 20261215053000\n"
      "update_time 19700101000001\n"
      "no_recs 42\n"
      "current_status active\n"
      "action_status update\n"
      "update_status succeed\n"
      "format raw\n"
      "prospero_host yes\n"
      "comment a comment  with blanks \n"
      "data_name site-data\n");
  // The timezone -300 is written as 4294967296 - 300 = 4294966996.
  EXPECT_EQ(expected, written(h));

  read_result again = read_text(expected);
  ASSERT_EQ(A_OK, again.rc);
  // Reading the written text back gives a header equal byte for byte to the first one, unused
  // bytes included.
  EXPECT_EQ(0, std::memcmp(&h, &again.header, sizeof h));
}

TEST(SiteHeader, ValueForms) {
  struct Case {
    const char *line;
    header_flags_t bit;
    const char *check;  // the member rendered by the case's own reader below
  };
  // Formats the one member that the case's flag bit selects, so a single expected string fits
  // every case.
  auto render = [](const header_t &h, header_flags_t bit) -> std::string {
    switch (bit) {
      case HDR_PRIMARY_IPADDR: return std::to_string(h.primary_ipaddr);
      case HDR_TIMEZONE: return std::to_string(h.timezone);
      case HDR_NO_RECS: return std::to_string(h.no_recs);
      case HDR_RETRIEVE_TIME: return std::to_string(h.retrieve_time);
      case HDR_COMMENT: return h.comment;
      case HDR_PRIMARY_HOSTNAME: return h.primary_hostname;
      case HDR_FORMAT: return std::to_string(h.format);
      default: return "?";
    }
  };
  // An unreadable address gives all ones. timezone accepts a sign or the unsigned form: 4294967296
  // - 5 = 4294967291 reads as -5. Numbers and stamps keep their leading digits, extra stamp digits
  // are ignored, and a non-stamp gives 0. Keywords match by prefix and without case. A comment
  // after a tab keeps only its first word. The two format names give the values 6 and 5.
  const Case cases[] = {
      {"primary_ipaddr not.an.address", HDR_PRIMARY_IPADDR, "4294967295"},
      {"timezone -5", HDR_TIMEZONE, "-5"},
      {"timezone 4294967291", HDR_TIMEZONE, "-5"},
      {"timezone +7", HDR_TIMEZONE, "7"},
      {"no_recs abc", HDR_NO_RECS, "0"},
      {"no_recs 12abc", HDR_NO_RECS, "12"},
      {"retrieve_time 19700101000000", HDR_RETRIEVE_TIME, "0"},
      {"retrieve_time 00000000000000", HDR_RETRIEVE_TIME, "0"},
      {"retrieve_time 2000010100000099", HDR_RETRIEVE_TIME, "946684800"},
      {"retrieve_time notastamp", HDR_RETRIEVE_TIME, "0"},
      {"comment    leading blanks go", HDR_COMMENT, "leading blanks go"},
      {"comment\tonly the first word", HDR_COMMENT, "only"},
      {"comments suffix on the name", HDR_COMMENT, "suffix on the name"},
      {"  primary_hostname   \t host   more", HDR_PRIMARY_HOSTNAME, "host"},
      {"PRIMARY_HOSTNAMES h.example", HDR_PRIMARY_HOSTNAME, "h.example"},
      {"format COMPRESS_GZIP", HDR_FORMAT, "6"},
      {"format Xdr_Compress_Gzip", HDR_FORMAT, "5"},
  };
  captured_stream err(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    read_result r = read_text(wrap(std::string(c.line) + "\n"));
    ASSERT_EQ(A_OK, r.rc);
    // Each line sets exactly its own flag bit, even when its value cannot be parsed.
    EXPECT_EQ(c.bit, r.header.header_flags);
    EXPECT_EQ(c.check, render(r.header, c.bit));
  }
}

TEST(SiteHeader, NegativeTimezoneSurvivesWriteAndRead) {
  header_t h{};
  h.timezone = -28800;
  h.header_flags = HDR_TIMEZONE;
  const std::string text = written(h);
  // -28800 is written as 4294967296 - 28800 = 4294938496 and read back as the signed value.
  EXPECT_EQ(wrap("timezone 4294938496\n"), text);
  read_result r = read_text(text);
  EXPECT_EQ(-28800, r.header.timezone);
}

TEST(SiteHeader, InvalidKeywordsAreReportedAndLeaveTheFieldAbsent) {
  captured_stream err(2);
  // An invalid value is reported and leaves its flag clear.
  read_result r = read_text(wrap("os_type unix_aix\nformat gzip\nos_type NOVELL\n"));
  ASSERT_EQ(A_OK, r.rc);
  EXPECT_EQ(HDR_OS_TYPE, r.header.header_flags);  // a later line may still set it
  EXPECT_EQ(NOVELL, r.header.os_type);
  // The rejected format stays at the zero the header was initialised with.
  EXPECT_EQ(0, r.header.format);
  EXPECT_EQ("# INTERNAL ERROR: read_header: Invalid os_type field: unix_aix\n"
            "# INTERNAL ERROR: read_header: Invalid format field: gzip\n",
            err.text());
}

TEST(SiteHeader, DuplicatesKeepTheFirstValue) {
  captured_stream out(1);
  captured_stream err(2);
  // The second "@header_begin" and the differently cased keyword are both recognised as
  // duplicates.
  read_result r = read_text(wrap("primary_hostname first\n@header_begin\nPrimary_Hostname second\n"));
  ASSERT_EQ(A_OK, r.rc);
  EXPECT_STREQ("first", r.header.primary_hostname);
  // The duplicate field warning goes to standard output, and the duplicate marker error goes to
  // standard error.
  EXPECT_EQ("# WARNING: read_header: Duplicate primary_hostname found. Ignored\n", out.text());
  EXPECT_EQ("# ERROR: read_header: Duplicate @header_begin found. Ignored\n", err.text());
}

TEST(SiteHeader, BeginAndEndLines) {
  captured_stream err(2);
  // End before begin.
  read_result r = read_text("primary_hostname early\n@header_end\n");
  // An end marker with no begin marker before it aborts with ERROR and a report.
  EXPECT_EQ(ERROR, r.rc);
  EXPECT_EQ("# ERROR: read_header: @header_end found but no @header_begin. Aborting\n", err.text());
  // Neither: end of input, no report.
  r = read_text("primary_hostname h\n");
  // Running out of input before any marker also gives ERROR, without another report.
  EXPECT_EQ(ERROR, r.rc);
  // Fields before the begin line count; markers match by prefix in any case.
  r = read_text("no_recs 3\n@HEADER_BEGIN_extra\n\n   \naccess_method ftp\n@Header_End.\nno_recs 9\n");
  EXPECT_EQ(A_OK, r.rc);
  // no_recs 9 after the end marker is not read, so the earlier 3 stands.
  EXPECT_EQ(3, r.header.no_recs);
  EXPECT_STREQ("ftp", r.header.access_methods);
  // The offset counts every byte up to and including the end marker's line.
  EXPECT_EQ(std::string("no_recs 3\n@HEADER_BEGIN_extra\n\n   \naccess_method ftp\n@Header_End.\n").size(), r.offset);
  // The captured text still holds only the first call's report.
  EXPECT_EQ("# ERROR: read_header: @header_end found but no @header_begin. Aborting\n", err.text());
}

TEST(SiteHeader, TruncatedHeaderIsAnErrorWithWhatWasRead) {
  const std::string full = wrap("primary_hostname www.example.com\nno_recs 7\ncomment some text\n");
  // Every cut stops at least two bytes short, so the end marker is never complete.
  for (std::size_t cut = 0; cut < full.size() - 1; ++cut) {
    SCOPED_TRACE(cut);
    read_result r = read_text(full.substr(0, cut));
    EXPECT_EQ(ERROR, r.rc);
    // On error the offset is left as it was.
    EXPECT_EQ(12345u, r.offset);
  }
  // Fields read before the input ran out are kept, even though the call fails.
  read_result r = read_text(full.substr(0, full.find("comment")));
  EXPECT_STREQ("www.example.com", r.header.primary_hostname);
  EXPECT_EQ(7, r.header.no_recs);
}

TEST(SiteHeader, CrLfLinesGiveTheSameWordsInBothModes) {
  const std::string text =
      "@header_begin\r\nprimary_hostname h.example\r\nformat raw\r\ncomment two words\r\n@header_end\r\n";
  for (int netcomm : {0, 1}) {
    SCOPED_TRACE(netcomm);
    read_result r = read_text(text, netcomm);
    ASSERT_EQ(A_OK, r.rc);
    EXPECT_STREQ("h.example", r.header.primary_hostname);
    EXPECT_EQ(FRAW, r.header.format);
    // In both modes words end before the CR, but the comment, which keeps the rest of the line,
    // ends with it.
    EXPECT_STREQ("two words\r", r.header.comment);
    // The offset counts the CR bytes as well.
    EXPECT_EQ(text.size(), r.offset);
  }
}

TEST(SiteHeader, OverlongLinesAndValuesAreCutToTheirBuffers) {
  captured_stream out(1);
  const std::string long_host(600, 'h');
  const std::string long_command(200, 'c');
  const std::string junk(1000, 'j');
  read_result r = read_text(wrap("primary_hostname " + long_host + "\naccess_command " + long_command + "\n" + junk +
                                 "\ndata_name " + long_command + " x\n"));
  ASSERT_EQ(A_OK, r.rc);
  // A line is read 255 characters at a time: the hostname keeps what its piece held.
  EXPECT_EQ(std::string(255 - 17, 'h'), r.header.primary_hostname);
  // access_command and data_name each keep 63 characters.
  EXPECT_EQ(std::string(63, 'c'), r.header.access_command);
  EXPECT_EQ(std::string(63, 'c'), r.header.data_name);
  // The 1000-character junk line and the leftover pieces of the long hostname line set no flags.
  EXPECT_EQ(HDR_PRIMARY_HOSTNAME | HDR_ACCESS_COMMAND | HDR_DATA_NAME, r.header.header_flags);
}

TEST(SiteHeader, OffsetAndUnbufferedRead) {
  const std::string head = wrap("primary_hostname h\n");
  FILE *fp = stream_of(head + "PAGE BYTES");
  header_t h;
  u32 offset = 0;
  ASSERT_EQ(A_OK, read_header(fp, &h, &offset, 0, 1));
  // The returned offset equals the length of the wrapped header text.
  EXPECT_EQ(head.size(), offset);
  // Unbuffered: the descriptor stands just after the header too.
  EXPECT_EQ(static_cast<off_t>(head.size()), ::lseek(::fileno(fp), 0, SEEK_CUR));
  char rest[16] = {0};
  // A raw read() from the descriptor returns exactly the ten bytes after the header.
  EXPECT_EQ(10, ::read(::fileno(fp), rest, sizeof rest));
  EXPECT_STREQ("PAGE BYTES", rest);
  std::fclose(fp);
}

TEST(SiteHeader, WriterForms) {
  header_t h{};
  // With no flags set, only the markers are written; netcomm 1 ends each line with CRLF.
  EXPECT_EQ("@header_begin\n@header_end\n", written(h));
  EXPECT_EQ("@header_begin\r\n@header_end\r\n", written(h, 1));

  h.os_type = UNIX_AIX;
  h.prospero_host = static_cast<state_t>(0);
  h.generated_by = static_cast<gen_prog_t>(99);
  h.update_status = FAIL;
  h.action_status = NEW;
  h.no_recs = 3;
  h.primary_ipaddr = dotted("10.1.2.3");
  h.header_flags = HDR_OS_TYPE | HDR_PROSPERO_HOST | HDR_GENERATED_BY | HDR_UPDATE_STATUS | HDR_ACTION_STATUS |
                   HDR_NO_RECS | HDR_PRIMARY_IPADDR;
  // Only flagged fields appear. UNIX_AIX and the generator value 99 leave an empty value after
  // their keyword. prospero_host 0 is written as no.
  EXPECT_EQ(wrap("generated_by \nprimary_ipaddr 10.1.2.3\nos_type \nno_recs 3\naction_status new\n"
                 "update_status fail\nprospero_host no\n"),
            written(h));

  // An unterminated string member is written only up to its size.
  std::memset(h.data_name, 'd', sizeof h.data_name);
  h.header_flags = HDR_DATA_NAME;
  EXPECT_EQ(wrap("data_name " + std::string(64, 'd') + "\n"), written(h));
}

TEST(SiteHeader, NullArgumentsAreRefused) {
  captured_stream err(2);
  header_t h{};
  // Each function refuses a null stream with ERROR and names the argument in its report.
  EXPECT_EQ(ERROR, read_header(nullptr, &h, nullptr, 0, 0));
  EXPECT_EQ(ERROR, write_header(nullptr, &h, nullptr, 0, 0));
  EXPECT_EQ("# INTERNAL ERROR: read_header: argument ifp to read_header is a null pointer\n"
            "# INTERNAL ERROR: write_header: argument ofp to write_header is a null pointer\n",
            err.text());
}
