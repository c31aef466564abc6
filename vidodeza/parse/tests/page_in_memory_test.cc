// A page held in memory gives the same keyword records and the same excerpt record as the same
// bytes read from a stream in blocks: plain pages are extracted where they lie in the raw site
// file, compressed ones from their decompressed temporary file.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "content_db_util.h"
#include "excerpt_extract.h"
#include "keyword_extract.h"
#include "parse_globals.h"

namespace {

using PageInMemory = content_db;

// Pages whose markers, entities, titles and words fall where the two roads could differ:
// at block boundaries of the stream readers, at the end of the page, or nowhere at all.
std::vector<std::string> tricky_pages() {
  std::vector<std::string> pages = {
      "",
      "word",
      "<title>Only a title</title>",
      "<TITLE>Upper</TITLE> body text &amp; AT&amp;T Caf&eacute; lait",
      "<title>never closed, and more words",
      "<title>t<!-- a comment > inside</title>after the title",
      "<title>" + std::string(300, 'x') + " long</title>text after a cut title",
      "before <title>late</title> after",
      "<!-- open comment to the end",
      "trailing entity &eacute",
      "trailing entity &eacute;",
      "trailing marker <!-",
      "a-b -c d- --> e",
      std::string("zero\0bytes\0inside", 17),
      "\xe9t\xe9 na\xefve r\xe9sum\xe9 \xff\xfe\xfd\xfc",
  };
  // Markers and entities across the 8192- and 16384-byte blocks of the stream readers.
  const char *const pieces[] = {"<!-- hidden -->", "</TITLE>", "Caf&eacute;", "straddler", "-->"};
  for (std::size_t boundary : {std::size_t{8192}, std::size_t{16384}}) {
    for (const char *piece : pieces) {
      for (std::size_t before = 1; before < std::strlen(piece); before += 2) {
        std::string page = "<title>T</title><x" + std::string(boundary - before - 19, ' ') + ">";
        pages.push_back(page + piece + " tail");
        pages.push_back("<title>" + std::string(boundary - before - 7, 'y') + piece + " tail");
      }
    }
  }
  // Text long enough to fill every field, with words after it.
  std::string big = "<html><head><title>Big</title></head><body>";
  for (int i = 0; big.size() < 40000; ++i) big += "<p>word" + std::to_string(i % 97) + " more&nbsp;text</p>\n";
  pages.push_back(big);
  return pages;
}

std::string keywords_from_stream(const std::string &page, zind_stridx_handle *strhan) {
  unique_file in = temp_stream(page);
  unique_file out(std::tmpfile());
  keyword_extract(in.get(), out.get(), strhan);
  return stream_bytes(out.get());
}

// The memory road gets a buffer of exactly the page's size, so that a read past its end is
// caught by the address sanitizer.
std::vector<char> exact_copy(const std::string &page) { return std::vector<char>(page.begin(), page.end()); }

std::string keywords_from_memory(const std::string &page, zind_stridx_handle *strhan) {
  const std::vector<char> bytes = exact_copy(page);
  unique_file out(std::tmpfile());
  keyword_extract_bytes(bytes.data(), bytes.size(), out.get(), strhan);
  return stream_bytes(out.get());
}

std::string excerpt_from_stream(const std::string &page) {
  unique_file in = temp_stream(page);
  unique_file out(std::tmpfile());
  EXPECT_EQ(A_OK, excerpt_extract(in.get(), out.get()));
  return stream_bytes(out.get());
}

std::string excerpt_from_memory(const std::string &page) {
  const std::vector<char> bytes = exact_copy(page);
  unique_file out(std::tmpfile());
  EXPECT_EQ(A_OK, excerpt_extract_bytes(bytes.data(), bytes.size(), out.get()));
  return stream_bytes(out.get());
}

// Under PAGE TEXT visible the same pages, and the tags that begin and end hidden contents, the
// title with attributes and the h1 across the readers' block boundaries, in hidden and in
// plain surroundings.
std::vector<std::string> tricky_visible_pages() {
  std::vector<std::string> pages = tricky_pages();
  const char *const pieces[] = {"</script>", "<script>", "<TEMPLATE id=t>", "</template >", "<title lang=x>",
                                "<h1 class=c>", "</h1>"};
  for (std::size_t boundary : {std::size_t{8192}, std::size_t{16384}}) {
    for (const char *piece : pieces) {
      for (std::size_t before = 1; before < std::strlen(piece); before += 2) {
        const std::string hidden = "<script>" + std::string(boundary - before - 8, ' ');
        pages.push_back(hidden + piece + " tail</script>shown</h1>after");
        const std::string plain = "<x" + std::string(boundary - before - 3, ' ') + ">";
        pages.push_back(plain + piece + " tail</template></h1></title>shown");
      }
    }
  }
  return pages;
}

void expect_both_roads_alike(const std::vector<std::string> &pages, zind_stridx_handle *strhan) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i) + ": " + pages[i].substr(0, 60));
    const std::int32_t before = rec_no;
    const std::string from_stream = keywords_from_stream(pages[i], strhan);
    const std::int32_t stream_records = rec_no - before;
    const std::string from_memory = keywords_from_memory(pages[i], strhan);
    EXPECT_EQ(stream_records, rec_no - before - stream_records);
    EXPECT_EQ(from_stream, from_memory);

    const long excerpts = excerpt_records;
    const std::string excerpt = excerpt_from_stream(pages[i]);
    EXPECT_EQ(640u, excerpt.size());
    EXPECT_EQ(excerpt, excerpt_from_memory(pages[i]));
    EXPECT_EQ(excerpts + 2, excerpt_records);
  }
}

TEST_F(PageInMemory, GivesTheRecordsOfTheStreamRoad) { expect_both_roads_alike(tricky_pages(), strhan()); }

TEST_F(PageInMemory, GivesTheRecordsOfTheStreamRoadForVisibleText) {
  const page_text_setting visible(page_text_mode::visible);
  expect_both_roads_alike(tricky_visible_pages(), strhan());
}

TEST_F(PageInMemory, SeesOnlyTheGivenBytes) {
  // The page is a window of a larger buffer (as in the raw site file): nothing after it counts.
  const std::string raw = "<title>Kept</title>visible words<title>Next page</title>hidden";
  const std::size_t len = raw.find("<title>Next");
  unique_file out(std::tmpfile());
  ASSERT_EQ(A_OK, excerpt_extract_bytes(raw.data(), len, out.get()));
  const std::string rec = stream_bytes(out.get());
  ASSERT_EQ(640u, rec.size());
  EXPECT_STREQ("Kept", rec.c_str());
  EXPECT_STREQ("visible words", rec.c_str() + 128);

  unique_file kout(std::tmpfile());
  ASSERT_EQ(A_OK, keyword_extract_bytes(raw.data(), len, kout.get(), strhan()));
  std::set<std::string> keys;
  for (const keyword_record &r : read_records(stream_bytes(kout.get()))) keys.insert(r.key);
  EXPECT_EQ((std::set<std::string>{"Kept", "visible", "words"}), keys);
}

}  // namespace
