// Damaged and truncated archives: every damaged record is reported once, with the file and
// the record's offset, and skipped; reading goes on with the next record; what came before
// the damage is never lost.
#include <gtest/gtest.h>

#include <random>

#include "testsupport.h"
#include "warc_fixture_util.h"

namespace {

using warc_test::archive;
using warc_test::count;
using warc_test::lines;
using warc_test::outcome;
using warc_test::packing;
using warc_test::page;
using warc_test::record;

// Each letter gives a distinct page, e.g. body('b') is "<html><title>b</title><body>page
// b</body></html>", so surviving records can be told apart by their content.
std::string body(char c) { return "<html><title>" + std::string(1, c) + "</title><body>page " + c + "</body></html>"; }
record numbered(char c) { return page(std::string("http://h.example/") + c + ".html", body(c)); }

class WarcDamage : public ::testing::Test {
 protected:
  // Archives are written into the fixture's scratch directory as a.warc, b.warc and so on, and
  // file(i) returns the same path that the messages quote.
  outcome convert(const std::vector<std::string> &archives) { return warc_test::convert(dir_.path(), archives); }
  std::string file(size_t i) const { return warc_test::archive_name(dir_.path(), i); }
  // The URLs of the site file, "/a.html /c.html".
  static std::string urls(const outcome &r) {
    // All records name host h.example with no port, so one site file, for port 80, holds every
    // page.
    const auto it = r.files.find("h.example_80.raw");
    if (it == r.files.end()) return "(no site)";
    std::string out;
    // Skips the first line, which is the site header from render_raw; each later line starts with
    // a URL followed by a space.
    size_t pos = it->second.find('\n') + 1;
    while (pos < it->second.size()) {
      const size_t sp = it->second.find(' ', pos);
      // Takes the text up to the space, which is the URL, and joins the URLs with single spaces.
      out += (out.empty() ? "" : " ") + it->second.substr(pos, sp - pos);
      // Searching from the space finds the end of this line; the loop stops when no newline
      // follows.
      pos = it->second.find('\n', sp);
      if (pos == std::string::npos) break;
      ++pos;
    }
    return out;
  }
  testsupport::scratch_dir dir_;
};

// One damaged record between two good ones, for each kind of damage and packing.
TEST_F(WarcDamage, DamagedRecordIsReportedOnceAndSkipped) {
  // spoil changes the middle record before it is packed, and message is a substring that the
  // single report must contain.
  struct damage {
    const char *name;
    packing how;
    std::function<void(record *)> spoil;
    const char *message;
  };
  const std::vector<damage> cases = {
      {"Content-Length not a number", packing::plain, [](record *r) { r->content_length = "12x"; },
       "bad or missing Content-Length"},
      {"Content-Length missing", packing::plain, [](record *r) { r->content_length = "none"; },
       "bad or missing Content-Length"},
      {"Content-Length missing, gzip", packing::gzip_per_record, [](record *r) { r->content_length = "none"; },
       "bad or missing Content-Length"},
      {"Content-Length too small", packing::plain,
       [](record *r) { r->content_length = std::to_string(r->block.size() - 10); }, "end marker"},
      {"Content-Length too small, one stream", packing::gzip_stream,
       [](record *r) { r->content_length = std::to_string(r->block.size() - 10); }, "end marker"},
      {"Content-Length too large, gzip", packing::gzip_per_record,
       [](record *r) { r->content_length = std::to_string(r->block.size() + 40); }, "runs past"},
      {"bad HTTP status line", packing::plain,
       [](record *r) { r->block = "HTTX/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + body('b'); }, "bad HTTP status line"},
      {"bad HTTP header line", packing::gzip_per_record,
       [](record *r) { r->block = "HTTP/1.1 200 OK\r\nContent-Type text/html\r\n\r\n" + body('b'); }, "bad HTTP header line"},
      {"bad chunk size", packing::plain,
       [](record *r) { r->block = warc_test::html_page("2\r\n<h\r\nzz\r\n" + body('b') + "\r\n0\r\n\r\n", "Transfer-Encoding: chunked\r\n"); },
       "bad chunk size"},
      {"chunk cut short", packing::gzip_per_record,
       [](record *r) { r->block = warc_test::html_page("ff\r\n" + body('b'), "Transfer-Encoding: chunked\r\n"); },
       "chunk cut short"},
      {"gzip page cut short", packing::plain,
       [](record *r) {
         // Halving the gzip output drops its trailer and part of the compressed data, so the page
         // cannot be inflated.
         const std::string z = warc_test::gzip(body('b') + std::string(3000, 'q'));
         r->block = warc_test::html_page(z.substr(0, z.size() / 2), "Content-Encoding: gzip\r\n");
       },
       "bad compressed page data"},
      {"bad version line", packing::plain, [](record *r) { r->version = "WARX/1.1"; }, "no archive record starts here"},
  };
  // Only record b is spoiled, so a and c are the records the reader must still write.
  for (const damage &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<record> recs = {numbered('a'), numbered('b'), numbered('c')};
    c.spoil(&recs[1]);
    // Offsets are computed from the spoiled records, so at[1] is where b actually starts; for
    // gzip_stream they are sums of uncompressed text sizes, which matches the "uncompressed
    // offset" wording below.
    const std::vector<size_t> at = warc_test::offsets(recs, c.how);
    const outcome r = convert({archive(recs, c.how)});
    // Damage inside a record does not stop reading the archive, so the archive still counts as
    // read to its end.
    EXPECT_TRUE(r.whole);
    EXPECT_EQ("/a.html /c.html", urls(r));
    // Each message is one line ending in "\n", so this checks that b is reported exactly once.
    EXPECT_EQ(1u, lines(r.messages)) << r.messages;
    EXPECT_NE(std::string::npos, r.messages.find(c.message)) << r.messages;
    // The record's offset: in the file, except inside one gzip stream.
    const std::string where = c.how == packing::gzip_stream ? ": record at uncompressed offset " : ": record at offset ";
    // For plain packing at[1] is text(a).size(), so the expected text is the a.warc path, then ":
    // record at offset ", that number and ": ".
    EXPECT_NE(std::string::npos, r.messages.find(file(0) + where + std::to_string(at[1]) + ": ")) << r.messages;
    // count() returns -1 when the summary has no such line, so a missing summary also fails here.
    EXPECT_EQ(2, count(r, "pages written"));
  }
}

TEST_F(WarcDamage, BrokenGzipMemberIsSkippedToTheNextMember) {
  // Each record is compressed as its own gzip member, so damage to b's member leaves the members
  // of a, c and d intact.
  const std::vector<record> recs = {numbered('a'), numbered('b'), numbered('c'), numbered('d')};
  std::string a = warc_test::gzip(warc_test::text(recs[0]));
  std::string b = warc_test::gzip(warc_test::text(recs[1]));
  const std::string c = warc_test::gzip(warc_test::text(recs[2]));
  const std::string d = warc_test::gzip(warc_test::text(recs[3]));
  struct variant {
    const char *name;
    std::string bytes;
    size_t damaged_at;
  };
  std::string flipped = b;
  // XOR with 0x55 always changes the byte, and the middle of the member lies in its compressed
  // data, between the gzip header and trailer.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  const std::vector<variant> cases = {
      {"member cut in half", a + b.substr(0, b.size() / 2) + c + d, a.size()},
      {"member with a flipped byte", a + flipped + c + d, a.size()},
      {"junk between members", a + "JUNKJUNK" + c + d, a.size()},
  };
  for (const variant &v : cases) {
    SCOPED_TRACE(v.name);
    const outcome r = convert({v.bytes});
    EXPECT_TRUE(r.whole);
    const std::string got = urls(r);
    // A position of 0 means a's page is listed first.
    EXPECT_EQ(0u, got.find("/a.html")) << got;
    // c and d are adjacent, so reading resumed at c's member with nothing in between.
    EXPECT_NE(std::string::npos, got.find("/c.html /d.html")) << got;
    EXPECT_EQ(std::string::npos, got.find("/b.html")) << got;
    EXPECT_EQ(1u, lines(r.messages)) << r.messages;
    EXPECT_NE(std::string::npos, r.messages.find(file(0) + ": record at")) << r.messages;
  }
}

TEST_F(WarcDamage, TruncatedArchiveKeepsWhatCameBefore) {
  const std::vector<record> recs = {numbered('a'), numbered('b'), numbered('c')};
  for (packing how : {packing::plain, packing::gzip_per_record, packing::gzip_stream}) {
    SCOPED_TRACE(static_cast<int>(how));
    const std::string whole = archive(recs, how);
    // Cut inside the last record (inside its gzip member when compressed per record).
    const std::vector<size_t> at = warc_test::offsets(recs, how);
    // For gzip_stream, cutting 20 bytes removes the 8-byte trailer and the end of the compressed
    // data; otherwise the cut falls halfway between c's start at[2] and the end of the file, which
    // is inside c's member when packing is per record.
    const size_t cut = how == packing::gzip_stream ? whole.size() - 20 : at[2] + (whole.size() - at[2]) / 2;
    // A second archive holding only d follows, so the test also checks that reading goes on to the
    // next file after the truncated one.
    const outcome r = convert({whole.substr(0, cut), archive({numbered('d')}, how)});
    // The first archive ends inside a record, so it is not whole, but the sites are still written.
    EXPECT_FALSE(r.whole);
    EXPECT_TRUE(r.written);
    // The pages before the cut, and those of the next archive, are written.
    const std::string got = urls(r);
    EXPECT_NE(std::string::npos, got.find("/a.html")) << got;
    EXPECT_NE(std::string::npos, got.find("/d.html")) << got;
    EXPECT_EQ(std::string::npos, got.find("/c.html")) << got;
    EXPECT_EQ(1u, lines(r.messages)) << r.messages;
    EXPECT_NE(std::string::npos, r.messages.find(file(0) + ": record at")) << r.messages;
    EXPECT_NE(std::string::npos, r.messages.find("ends inside")) << r.messages;
  }
}

// Any single damaged byte: no crash, and the records before the damaged one are kept.
TEST_F(WarcDamage, RandomDamageNeverLosesEarlierRecords) {
  const std::vector<record> recs = {numbered('a'), numbered('b'), numbered('c'), numbered('d'), numbered('e')};
  for (packing how : {packing::plain, packing::gzip_per_record}) {
    const std::string whole = archive(recs, how);
    const std::vector<size_t> at = warc_test::offsets(recs, how);
    // A fixed seed damages the same 40 bytes on every run; the trace names the packing and the
    // byte.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 40; ++round) {
      std::string bytes = whole;
      // Bytes before at[2] are never touched, so records a and b stay intact and c, d or e may be
      // damaged.
      const size_t pos = std::uniform_int_distribution<size_t>(at[2], bytes.size() - 1)(rng);
      // The new value may equal the old byte, in which case the archive is unchanged.
      bytes[pos] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
      SCOPED_TRACE("packing " + std::to_string(static_cast<int>(how)) + " byte " + std::to_string(pos));
      const outcome r = convert({bytes});
      // The only check is that a and b come first; any other result for the damaged tail is
      // accepted.
      EXPECT_EQ(0u, urls(r).find("/a.html /b.html")) << urls(r);
    }
  }
}

}  // namespace
