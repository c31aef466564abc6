// Converting archives into raw site files: what goes into the files, what is counted, and
// how damaged archives are read.
#include "warc_convert.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "testsupport.h"
#include "warc_fixture_util.h"

namespace {

using warc_test::archive;
using warc_test::packing;
using warc_test::page;
using warc_test::record;

// A finder that knows some pages of some sites ("ADDRESS:PORT/URL" -> recno).
class table_finder : public stored_page_finder {
 public:
  explicit table_finder(std::map<std::string, aindex_t> table) : table_(std::move(table)) {}
  // Copies the address's four bytes into an in_addr as they lie in memory and writes them dotted
  // with inet_ntoa, whose text goes into the key at once. On a miss *recno is left as it was.
  bool find(ip_addr_t address, int port, const std::string &url, aindex_t *recno) override {
    in_addr a;
    std::memcpy(&a, &address, 4);
    const auto it = table_.find(std::string(inet_ntoa(a)) + ":" + std::to_string(port) + url);
    if (it == table_.end()) return false;
    *recno = it->second;
    return true;
  }

 private:
  std::map<std::string, aindex_t> table_;
};

class WarcConvert : public ::testing::Test {
 protected:
  // Runs the conversion in this test's own scratch directory, with hosts-file text and an optional
  // finder of stored pages; without a finder no unchanged page is written.
  warc_test::outcome convert(const std::vector<std::string> &archives, const std::string &hosts = "",
                             std::unique_ptr<stored_page_finder> finder = nullptr) {
    return warc_test::convert(dir_.path(), archives, hosts, std::move(finder));
  }
  // A fresh directory for each test, so the files of one test never show in another.
  testsupport::scratch_dir dir_;
};

using warc_test::count;
using warc_test::lines;
using warc_test::outcome;

// Two different pages, so a test can tell from a site file which record won.
const std::string kA = "<html><title>A</title><body>alpha page</body></html>";
const std::string kB = "<html><title>B</title><body>beta page</body></html>";

// Only the two responses become pages; the warcinfo and request records are read, counted and
// skipped. The second response uses the first-version URI form in angle brackets, with an
// upper-case host, the default port, a query and a fragment. It still lands in the same site, with
// the local URL "/dir/b.html?x=1".
TEST_F(WarcConvert, PagesOfOneSiteInEveryPackingAndVersion) {
  std::vector<record> recs;
  record info;
  info.type = "warcinfo";
  info.content_type = "application/warc-fields";
  info.block = "software: test\r\n";
  info.ip.clear();
  recs.push_back(info);
  record req;
  req.type = "request";
  req.uri = "http://www.example.org/a.html";
  req.content_type = "application/http;msgtype=request";
  req.block = "GET /a.html HTTP/1.1\r\nHost: www.example.org\r\n\r\n";
  recs.push_back(req);
  recs.push_back(page("http://www.example.org/a.html", kA));
  record b = page("<http://WWW.Example.org:80/dir/b.html?x=1#frag>", kB);  // first-version URI form
  b.version = "WARC/1.0";
  b.date = "2026-11-30T23:59:59.250Z";
  // Its Last-Modified, not its record date, becomes the page date 19941106084937 below. The record
  // date still sets the site time 20261130235959, the earlier of the two, with its fraction of a
  // second dropped.
  b.block = warc_test::html_page(kB, "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
  recs.push_back(b);
  // The first line gives host, address, scheme, port and site time; each page line gives its local
  // URL, New, sizes, date and type, then the body in brackets.
  const std::string expected =
      "www.example.org 192.0.2.7 http 80 20261130235959 raw\n"
      "/a.html New size=" + std::to_string(kA.size()) + " file_size=" + std::to_string(kA.size()) +
      " date=20261201100000 type=text/html [" + kA + "]\n"
      "/dir/b.html?x=1 New size=" + std::to_string(kB.size()) + " file_size=" + std::to_string(kB.size()) +
      " date=19941106084937 type=text/html [" + kB + "]\n";
  // The same file and counts must come out of a plain archive, one gzip member per record, and one
  // gzip stream.
  for (packing how : {packing::plain, packing::gzip_per_record, packing::gzip_stream}) {
    SCOPED_TRACE(static_cast<int>(how));
    const outcome r = convert({archive(recs, how)});
    EXPECT_TRUE(r.whole);
    EXPECT_TRUE(r.written);
    EXPECT_EQ("", r.messages);
    ASSERT_EQ(1u, r.files.size());
    EXPECT_EQ(expected, r.files.at("www.example.org_80.raw"));
    // All four records count as read, the skipped ones included.
    EXPECT_EQ(4, count(r, "records read"));
    EXPECT_EQ(2, count(r, "pages written"));
    EXPECT_EQ(1, count(r, "sites written"));
    EXPECT_EQ(1, count(r, "skipped warcinfo records"));
    EXPECT_EQ(1, count(r, "skipped request records"));
  }
}

// A site is a host and a port, so one.example makes three files. The address comes from the
// record, or else from the hosts text, whose names match in any case. A host that is itself an
// IPv4 address serves as its own address. An IPv6 record address gives the site no address.
TEST_F(WarcConvert, SitesByHostAndPortWithTheirAddresses) {
  std::vector<record> recs;
  recs.push_back(page("http://one.example/", kA));
  record other_port = page("http://one.example:8080/", kB);
  other_port.ip = "192.0.2.8";
  other_port.date = "2026-11-02T00:00:00Z";
  recs.push_back(other_port);
  record https = page("https://one.example/s.html", kA);
  recs.push_back(https);
  record from_hosts = page("http://two.example/", kB);
  from_hosts.ip.clear();
  recs.push_back(from_hosts);
  record literal = page("http://198.51.100.4:81/", kA);
  literal.ip.clear();
  recs.push_back(literal);
  record nowhere = page("http://three.example/x.html", kA);
  nowhere.ip.clear();
  recs.push_back(nowhere);
  record ipv6 = page("http://four.example/", kA);
  ipv6.ip = "2001:db8::1";
  recs.push_back(ipv6);

  // The comment line is passed over; "bad line" is the third line and is reported as hosts:3.
  const outcome r = convert({archive(recs, packing::gzip_per_record)}, "# address name\n203.0.113.9 Two.Example two\nbad line\n");
  EXPECT_TRUE(r.whole);
  // one.example on 80, 8080 and 443, plus two.example and the address-only host; three.example and
  // four.example have no address and get no file.
  EXPECT_EQ(5u, r.files.size());
  // On a missing file the name itself comes back, so a failing check shows which file was looked
  // for.
  auto first_line = [&](const std::string &name) {
    const std::string &t = r.files.count(name) ? r.files.at(name) : name;
    return t.substr(0, t.find('\n'));
  };
  EXPECT_EQ("one.example 192.0.2.7 http 80 20261201100000 raw", first_line("one.example_80.raw"));
  EXPECT_EQ("one.example 192.0.2.8 http 8080 20261102000000 raw", first_line("one.example_8080.raw"));
  EXPECT_EQ("one.example 192.0.2.7 https 443 20261201100000 raw", first_line("one.example_443.raw"));
  EXPECT_EQ("two.example 203.0.113.9 http 80 20261201100000 raw", first_line("two.example_80.raw"));
  EXPECT_EQ("198.51.100.4 198.51.100.4 http 81 20261201100000 raw", first_line("198.51.100.4_81.raw"));
  EXPECT_EQ(2, count(r, "skipped sites without an address"));
  EXPECT_EQ(2, count(r, "skipped pages of sites without an address"));
  EXPECT_NE(std::string::npos, r.messages.find("three.example port 80: no address"));
  EXPECT_NE(std::string::npos, r.messages.find("four.example port 80: no address"));
  EXPECT_NE(std::string::npos, r.messages.find("hosts:3: not an IPv4 address: bad"));
}

TEST_F(WarcConvert, LaterRecordWinsAcrossRecordsAndArchives) {
  record first = page("http://h.example/p.html", kA);
  record second = page("http://h.example/p.html", kB);
  second.date = "2026-12-02T00:00:00Z";
  record third = page("http://h.example/q.html", kA);
  record fourth = page("http://h.example/q.html", kB);
  const outcome r = convert({archive({first, second, third}, packing::plain), archive({fourth}, packing::gzip_stream)});
  const std::string &t = r.files.at("h.example_80.raw");
  EXPECT_NE(std::string::npos, t.find("/p.html New size=" + std::to_string(kB.size())));
  EXPECT_NE(std::string::npos, t.find("date=20261202000000 type=text/html [" + kB + "]"));
  EXPECT_EQ(std::string::npos, t.find("[" + kA + "]"));
  EXPECT_EQ(2, count(r, "skipped pages replaced by a later record"));
  EXPECT_EQ(2, count(r, "pages written"));
  // The site's retrieve time is the earliest date of its records.
  EXPECT_EQ(0u, t.find("h.example 192.0.2.7 http 80 20261201100000 raw\n"));
}

// Thirteen records, of which only ok.html and the XHTML page become pages; each other record is
// counted under one reason, and none of them writes a message.
TEST_F(WarcConvert, ResponsesThatAreNotPagesAreCounted) {
  std::vector<record> recs;
  auto add = [&](const std::string &uri, const std::string &block) {
    record r;
    r.uri = uri;
    r.block = block;
    recs.push_back(r);
  };
  add("http://h.example/ok.html", warc_test::html_page(kA));
  // The media type is lower-cased in the page line, and XHTML counts as HTML.
  add("http://h.example/x.xhtml", warc_test::http(200, "Content-Type: Application/XHTML+XML\r\n", kB));
  add("http://h.example/moved", warc_test::http(301, "Location: /ok.html\r\nContent-Type: text/html\r\n", ""));
  add("http://h.example/missing", warc_test::http(404, "Content-Type: text/html\r\n", "gone"));
  add("http://h.example/pic.png", warc_test::http(200, "Content-Type: image/png\r\n", "PNG"));
  add("http://h.example/z.html", warc_test::html_page(kA, "Content-Encoding: compress\r\n"));
  // A 300-byte path is counted with the next one under URLs too long.
  add("http://h.example/" + std::string(300, 'l'), warc_test::html_page(kA));
  add("http://h.example/" + std::string(243, 'k'), warc_test::html_page(kA));  // key over 255 bytes
  add("ftp://h.example/f.html", warc_test::html_page(kA));
  add("http://bad host/", warc_test::html_page(kA));
  record cut = page("http://h.example/cut.html", kA);
  // A record the crawler cut short is skipped even though its page looks whole.
  cut.extra = "WARC-Truncated: length\r\n";
  recs.push_back(cut);
  record resource;
  resource.type = "resource";
  resource.uri = "http://h.example/r.html";
  resource.content_type = "text/html";
  resource.block = kA;
  recs.push_back(resource);
  record meta;
  meta.type = "metadata";
  meta.uri = "http://h.example/ok.html";
  meta.content_type = "application/warc-fields";
  meta.block = "outlink: x\r\n";
  recs.push_back(meta);

  const outcome r = convert({archive(recs, packing::plain)});
  EXPECT_TRUE(r.whole);
  EXPECT_EQ("", r.messages);
  const std::string &t = r.files.at("h.example_80.raw");
  EXPECT_NE(std::string::npos, t.find("/ok.html New"));
  EXPECT_NE(std::string::npos, t.find("/x.xhtml New size=" + std::to_string(kB.size()) + " file_size=" +
                                      std::to_string(kB.size()) + " date=20261201100000 type=application/xhtml+xml"));
  // The site line and two page lines.
  EXPECT_EQ(3u, lines(t));
  EXPECT_EQ(13, count(r, "records read"));
  EXPECT_EQ(2, count(r, "pages written"));
  EXPECT_EQ(1, count(r, "skipped redirects"));
  EXPECT_EQ(1, count(r, "skipped other statuses"));
  EXPECT_EQ(1, count(r, "skipped not HTML"));
  EXPECT_EQ(1, count(r, "skipped unsupported codings"));
  EXPECT_EQ(2, count(r, "skipped URLs too long"));
  EXPECT_EQ(1, count(r, "skipped records not of a web page"));
  EXPECT_EQ(1, count(r, "skipped bad URLs"));
  EXPECT_EQ(1, count(r, "skipped pages cut short by the crawler"));
  EXPECT_EQ(1, count(r, "skipped resource records"));
  EXPECT_EQ(1, count(r, "skipped metadata records"));
}

// Each coding must be undone to the same body of about 5000 bytes. "x-gzip" is read as gzip, and
// chunks of 7 bytes give several hundred chunk lines. With a Content-Length, the bytes after that
// length are dropped.
TEST_F(WarcConvert, TransferAndContentCodingsAreUndone) {
  const std::string body = "<html><title>Coded</title><body>" + std::string(5000, 'w') + " words</body></html>";
  struct coded {
    const char *name;
    std::string headers;
    std::string payload;
  };
  const std::vector<coded> cases = {
      {"chunked", "Transfer-Encoding: chunked\r\n", warc_test::chunked(body, 7)},
      {"gzip", "Content-Encoding: gzip\r\n", warc_test::gzip(body)},
      {"x-gzip chunked", "Content-Encoding: x-gzip\r\nTransfer-Encoding: chunked\r\n",
       warc_test::chunked(warc_test::gzip(body), 100)},
      {"deflate zlib", "Content-Encoding: deflate\r\n", warc_test::zlib_deflate(body, false)},
      {"deflate raw", "Content-Encoding: deflate\r\n", warc_test::zlib_deflate(body, true)},
      {"br", "Content-Encoding: br\r\n", warc_test::brotli(body)},
      {"length", "Content-Length: " + std::to_string(body.size()) + "\r\n", body + "trailing junk"},
  };
  for (const coded &c : cases) {
    SCOPED_TRACE(c.name);
    // A page with an empty body whose block is then replaced by the coded response.
    record r = page("http://h.example/c.html", "");
    r.block = warc_test::html_page(c.payload, c.headers);
    outcome o = convert({archive({r}, packing::gzip_per_record)});
    EXPECT_EQ("", o.messages);
    EXPECT_EQ("h.example 192.0.2.7 http 80 20261201100000 raw\n/c.html New size=" + std::to_string(body.size()) +
                  " file_size=" + std::to_string(body.size()) + " date=20261201100000 type=text/html [" + body + "]\n",
              o.files["h.example_80.raw"]);
  }
}

// Revisits of the server-not-modified profile and plain 304 responses are unchanged pages. They
// become Old lines pointing at a stored record only when the finder knows the page. A revisit of
// another profile, and one of a page read in full in the same archives, are skipped under their
// own counts.
TEST_F(WarcConvert, UnchangedPagesTakeTheirStoredRecordOrAreLeftOut) {
  record fresh = page("http://h.example/new.html", kA);
  record revisit;
  revisit.type = "revisit";
  revisit.uri = "http://h.example/same.html";
  revisit.content_type = "application/http;msgtype=response";
  revisit.extra = "WARC-Profile: http://netpreserve.org/warc/1.1/revisit/server-not-modified\r\n";
  revisit.block = warc_test::http(304, "", "");
  record not_modified;
  not_modified.uri = "http://h.example/also.html";
  not_modified.block = warc_test::http(304, "ETag: x\r\n", "");
  record digest = revisit;
  digest.uri = "http://h.example/digest.html";
  digest.extra = "WARC-Profile: http://netpreserve.org/warc/1.0/revisit/identical-payload-digest\r\n";
  record unknown = revisit;
  unknown.uri = "http://h.example/unknown.html";
  record read_anew = revisit;  // a revisit after the page was read in full stays the full page
  read_anew.uri = "http://h.example/new.html";
  const std::string warc = archive({fresh, revisit, not_modified, digest, unknown, read_anew}, packing::gzip_per_record);

  outcome without = convert({warc});
  EXPECT_EQ("h.example 192.0.2.7 http 80 20261201100000 raw\n/new.html New size=" + std::to_string(kA.size()) +
                " file_size=" + std::to_string(kA.size()) + " date=20261201100000 type=text/html [" + kA + "]\n",
            without.files["h.example_80.raw"]);
  // same.html, also.html and unknown.html; digest.html is of the other profile, and new.html was
  // read anew.
  EXPECT_EQ(3, count(without, "skipped unchanged pages without a stored copy"));
  EXPECT_EQ(1, count(without, "skipped revisits of other profiles"));
  EXPECT_EQ(1, count(without, "skipped unchanged pages read anew in the archives"));
  EXPECT_EQ(0, count(without, "unchanged pages written"));

  outcome with = convert({warc}, "", std::make_unique<table_finder>(std::map<std::string, aindex_t>{
                                               {"192.0.2.7:80/same.html", 7}, {"192.0.2.7:80/also.html", 12}}));
  const std::string &t = with.files["h.example_80.raw"];
  EXPECT_NE(std::string::npos, t.find("/same.html Old recno=7\n"));
  EXPECT_NE(std::string::npos, t.find("/also.html Old recno=12\n"));
  EXPECT_EQ(std::string::npos, t.find("/unknown.html"));
  EXPECT_EQ(2, count(with, "unchanged pages written"));
  EXPECT_EQ(1, count(with, "skipped unchanged pages without a stored copy"));

  // A site of unchanged pages only gets a file when one of them is stored.
  const outcome only = convert({archive({revisit}, packing::plain)});
  // The lone revisit has no stored copy, so no file is made at all.
  EXPECT_TRUE(only.files.empty());
}

// Writers escape a URL each their own way; a page keeps one key across writers and crawls.
TEST_F(WarcConvert, OnePageKeyWhateverTheEscapes) {
  // raw, lower and upper are one page whatever the host's case, and upper wins as the later
  // record. %7E and %61 are decoded, so tilde and plain_tilde are one page. %2f only gets its hex
  // in upper case, so slash and path stay two pages.
  record raw = page("http://h.example/caf\xc3\xa9/men\xc3\xbc.html?q=a b", kA);
  record lower = page("http://h.example/caf%c3%a9/men%c3%bc.html?q=a%20b", kA);
  record upper = page("http://H.example/caf%C3%A9/men%C3%BC.html?q=a%20b", kB);
  upper.date = "2026-12-03T00:00:00Z";
  record tilde = page("http://h.example/%7Euser/%61.html", kA);
  record plain_tilde = page("http://h.example/~user/a.html", kB);
  record slash = page("http://h.example/a%2fb.html", kA);  // "%2F" is not "/"
  record path = page("http://h.example/a/b.html", kB);
  // Three replacements: raw by lower, lower by upper in the next archive, and tilde by
  // plain_tilde; four pages remain.
  const outcome r = convert({archive({raw, lower, tilde, slash}, packing::plain), archive({upper, plain_tilde, path}, packing::gzip_stream)});
  EXPECT_EQ("", r.messages);
  const std::string &t = r.files.at("h.example_80.raw");
  const std::string b_entry = " New size=" + std::to_string(kB.size()) + " file_size=" + std::to_string(kB.size());
  // Page lines come in byte order of their local URL: "%" before "/", and "c" before "~".
  EXPECT_EQ("h.example 192.0.2.7 http 80 20261201100000 raw\n"
            "/a%2Fb.html New size=" + std::to_string(kA.size()) + " file_size=" + std::to_string(kA.size()) +
                " date=20261201100000 type=text/html [" + kA + "]\n"
            "/a/b.html" + b_entry + " date=20261201100000 type=text/html [" + kB + "]\n"
            "/caf%C3%A9/men%C3%BC.html?q=a%20b" + b_entry + " date=20261203000000 type=text/html [" + kB + "]\n"
            "/~user/a.html" + b_entry + " date=20261201100000 type=text/html [" + kB + "]\n",
            t);
  EXPECT_EQ(4, count(r, "pages written"));
  EXPECT_EQ(3, count(r, "skipped pages replaced by a later record"));
}

// What other writers put into their archives: HTTP/2 and HTTP/3 status lines, responses
// without a record Content-Type, bodies marked chunked that their writer already decoded.
TEST_F(WarcConvert, ResponsesOfOtherWriters) {
  // Each case writes o.html from one record beside a plain p.html. A record counted under some
  // reason leaves o.html out, and only counts that name something bad also write one message line.
  const std::string body = "<!DOCTYPE html>\n<html><title>Other</title><body>" + std::string(5000, 'o') + "</body></html>";
  struct Case {
    const char *name;
    std::string block;
    std::string content_type;  // of the record; "none" leaves it out
    const char *counted;       // the summary line that counts the record, or nullptr when it is a page
    bool taken_as_is = false;  // marked chunked, taken as it stands
  };
  const std::string html = "Content-Type: text/html\r\n";
  const std::string te = "Transfer-Encoding: chunked\r\n";
  const std::string typed = "application/http; msgtype=response";
  // With no record Content-Type, the block is a page only when it parses as an HTTP response head.
  // A record typed as something other than HTTP is not a web page even when its block is one.
  const std::vector<Case> cases = {
      {"HTTP/2", "HTTP/2 200\r\n" + html + "\r\n" + body, typed, nullptr},
      {"HTTP/2.0", "HTTP/2.0 200 OK\r\n" + html + "\r\n" + body, typed, nullptr},
      {"HTTP/3", "HTTP/3 200\r\n" + html + "\r\n" + body, typed, nullptr},
      {"HTTP/2 redirect", "HTTP/2 301\r\nlocation: /\r\n\r\n", typed, "skipped redirects"},
      {"no record type", warc_test::html_page(body), "none", nullptr},
      {"no record type, HTTP/2", "HTTP/2 200\r\n" + html + "\r\n" + body, "none", nullptr},
      {"no record type, not HTTP", body, "none", "skipped records not of a web page"},
      {"no record type, request", "GET / HTTP/1.1\r\nHost: h.example\r\n\r\n", "none",
       "skipped records not of a web page"},
      {"no record type, bad head", "HTTP/1.1 200 OK\r\nContent-Type text/html\r\n\r\n" + body, "none",
       "skipped bad HTTP headers"},
      {"other record type, HTTP", warc_test::html_page(body), "text/html", "skipped records not of a web page"},
      {"decoded but marked chunked", warc_test::html_page(body, te), typed, nullptr, true},
      {"decoded but marked chunked, gzip", warc_test::html_page(warc_test::gzip(body), te + "Content-Encoding: gzip\r\n"),
       typed, nullptr, true},
      {"decoded but marked chunked, HTTP/2", "HTTP/2 200\r\n" + html + te + "\r\n" + body, "none", nullptr, true},
      {"chunked", warc_test::html_page(warc_test::chunked(body, 1000), te), typed, nullptr},
      {"chunks broken after the first", warc_test::html_page("3e8\r\n" + body, te), typed, "skipped bad chunked bodies"},
  };
  // In "chunks broken after the first", 3e8 is 1000 in hex. The first line is a real chunk size,
  // so the body is not taken as it stands, and after 1000 bytes the body goes on where the chunk's
  // line end should be.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    record r = page("http://h.example/o.html", "");
    r.block = c.block;
    r.content_type = c.content_type;
    // p.html makes sure the site file exists even when o.html is skipped, so files.at finds it.
    const outcome o = convert({archive({r, page("http://h.example/p.html", kA)}, packing::gzip_per_record)});
    EXPECT_TRUE(o.whole);
    const std::string &t = o.files.at("h.example_80.raw");
    const std::string entry = "/o.html New size=" + std::to_string(body.size()) + " file_size=" +
                              std::to_string(body.size()) + " date=20261201100000 type=text/html [" + body + "]\n";
    if (c.counted == nullptr) {
      EXPECT_NE(std::string::npos, t.find(entry));
      EXPECT_EQ(2, count(o, "pages written"));
      EXPECT_EQ("", o.messages);
    } else {
      EXPECT_EQ(std::string::npos, t.find("/o.html"));
      EXPECT_EQ(1, count(o, "pages written"));
      EXPECT_EQ(1, count(o, c.counted));
      EXPECT_EQ(std::string(c.counted).find("bad") != std::string::npos ? 1u : 0u, lines(o.messages)) << o.messages;
    }
    // A summary line that isn't there counts as -1, so this also checks that the line is missing
    // unless a body was taken as it stands.
    EXPECT_EQ(c.taken_as_is ? 1 : -1, count(o, "bodies marked chunked but not chunked, taken as they stand"));
  }
}

}  // namespace
