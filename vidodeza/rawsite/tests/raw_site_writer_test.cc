// Writing raw site files: what the sub-header reader gets back, and which URLs fit.
#include "raw_site_writer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "testsupport.h"

namespace {

TEST(RawSiteWriter, UrlsThatFit) {
  struct Case {
    std::string server;
    int port;
    std::string url;
    bool fits;
  };
  // The key "/" SERVER "/" PORT URL holds at most 255 bytes; "local_url " URL "\n" too.
  const std::string s9 = "h.example";
  // The limit cases sit on each side of 255: the key once with a two-digit port and once with a
  // four-digit port, and the local_url line with a one-letter server.
  const Case cases[] = {
      {s9, 80, "/a.html", true},
      {s9, 80, "/" + std::string(242, 'k'), false},  // key 1+9+1+2+243 = 256
      {s9, 80, "/" + std::string(241, 'k'), true},   // key 255
      {s9, 8080, "/" + std::string(240, 'k'), false}, // key 1+9+1+4+241 = 256
      {s9, 8080, "/" + std::string(239, 'k'), true},
      {"a", 80, "/" + std::string(243, 'k'), true},   // line "local_url " + 244 + "\n" = 255
      {"a", 80, "/" + std::string(244, 'k'), false},  // line of 256
      {s9, 80, "/a b", false},
      {s9, 80, "/a\tb", false},
      {s9, 80, "a.html", false},
      {s9, 80, "", false},
      {"bad host", 80, "/", false},
  };
  for (const Case &c : cases) {
    // The URL length is traced instead of the URL, so the long URLs do not flood the output.
    SCOPED_TRACE(c.server + " " + std::to_string(c.port) + " " + std::to_string(c.url.size()));
    EXPECT_EQ(c.fits, raw_site_url_fits(c.server, c.port, c.url));
  }
}

TEST(RawSiteWriter, EntriesReadBackByTheSubHeaderReader) {
  testsupport::scratch_dir dir;
  const std::string path = dir.file("site.raw");
  // Bytes 4 to 15 of this file are "PAGE-FROM-FD", which add_page_from reads with offset 4 and
  // size 12.
  testsupport::write_file(dir.file("source"), "....PAGE-FROM-FD....");
  raw_site_info info;
  info.hostname = "www.example.org";
  // inet_addr gives network byte order, the order raw_site_info::address holds.
  info.address = inet_addr("192.0.2.9");
  info.port = 8080;
  info.retrieve_time = 1796119230;
  raw_site_writer w;
  const outcome opened = w.open(path, info);
  ASSERT_TRUE(opened.ok()) << opened.message();
  raw_page p;
  p.url = "/a.html";
  p.type = "text/html";
  p.date = 784111777;
  p.size = 5;
  ASSERT_TRUE(w.add_page(p, "ABCDE"));
  const int fd = ::open(dir.file("source").c_str(), O_RDONLY);
  p.url = "/b.html";
  p.size = 12;
  // p keeps the type and date of the first page, so the second entry repeats them, as the expected
  // text shows.
  ASSERT_TRUE(w.add_page_from(p, fd, 4));
  ::close(fd);
  ASSERT_TRUE(w.add_old("/c.html", 17));
  ASSERT_TRUE(w.add_extern("/d.html"));
  // Nothing under the final name before the commit.
  EXPECT_FALSE(testsupport::file_exists(path));
  const outcome committed = w.commit();
  ASSERT_TRUE(committed.ok()) << committed.message();
  // After commit, the work file has been renamed to the final name.
  EXPECT_FALSE(testsupport::file_exists(path + ".part"));

  FILE *fp = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, fp);
  header_t h;
  ASSERT_EQ(A_OK, read_header(fp, &h, nullptr, 0, 0));
  EXPECT_STREQ("www.example.org", h.primary_hostname);
  EXPECT_STREQ("8080", h.access_command);
  EXPECT_EQ(inet_addr("192.0.2.9"), h.primary_ipaddr);
  EXPECT_EQ(1796119230u, h.retrieve_time);
  EXPECT_EQ(FRAW, h.format);
  EXPECT_EQ(RETRIEVE, h.generated_by);
  std::ostringstream got;
  sub_header_t sh;
  // Reading stops at the first result other than A_OK, here the end of the file.
  while (read_sub_header(fp, &sh, nullptr, 0, 0) == A_OK) {
    got << sh.local_url << ' ' << sh.state << ' ' << sh.server << ' ' << sh.port << ' ' << sh.size << ' ' << sh.fsize
        << ' ' << sh.date << ' ' << sh.type << ' ' << sh.recno << ' ' << sh.format;
    // fsize page bytes follow a "New" entry; reading them moves fp on to the next sub-header.
    if (std::strcmp(sh.state, "New") == 0) {
      std::string bytes(sh.fsize, '\0');
      ASSERT_EQ(bytes.size(), std::fread(bytes.data(), 1, bytes.size(), fp));
      got << " [" << bytes << ']';
    }
    got << '\n';
  }
  std::fclose(fp);
  // "Old" and "extern" entries have zero sizes and date and an empty type, and only the "Old"
  // entry carries recno 17.
  EXPECT_EQ("/a.html New www.example.org 8080 5 5 784111777 text/html 0 1 [ABCDE]\n"
            "/b.html New www.example.org 8080 12 12 784111777 text/html 0 1 [PAGE-FROM-FD]\n"
            "/c.html Old www.example.org 8080 0 0 0  17 0\n"
            "/d.html extern www.example.org 8080 0 0 0  0 0\n",
            got.str());
}

TEST(RawSiteWriter, FailuresLeaveNoFile) {
  testsupport::scratch_dir dir;
  raw_site_info info;
  info.hostname = "h";
  {
    raw_site_writer w;
    // The parent directory does not exist, so creating the work file fails.
    const outcome opened = w.open(dir.file("no/such/dir/site.raw"), info);
    EXPECT_EQ(outcome::kind::failed, opened.what());
    // The message starts with "can't create " and the work path, so it names the ".part" file.
    EXPECT_EQ(0u, opened.message().find("can't create " + dir.file("no/such/dir/site.raw.part") + ": "))
        << opened.message();
  }
  {
    // A copy from a source that ends early fails, and an abandoned writer leaves nothing.
    raw_site_writer w;
    ASSERT_TRUE(w.open(dir.file("site.raw"), info).ok());
    testsupport::write_file(dir.file("short"), "abc");
    const int fd = ::open(dir.file("short").c_str(), O_RDONLY);
    raw_page p;
    p.url = "/x";
    // The source holds 3 bytes but 100 are asked for, so copy_range meets the end of the source
    // and fails.
    p.size = 100;
    EXPECT_FALSE(w.add_page_from(p, fd, 0));
    ::close(fd);
  }
  // The writer was never committed, so its destructor removed the work file and nothing was
  // renamed to the final name.
  EXPECT_FALSE(testsupport::file_exists(dir.file("site.raw")));
  EXPECT_FALSE(testsupport::file_exists(dir.file("site.raw.part")));
}

}  // namespace
