// Error headers: a failed retrieval turns its file into a header saying so.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::scratch_dir;
using testsupport::write_file;

namespace {

// Parses the header at the start of the file. A failed open or parse fails the test without
// stopping it, and the zeroed header is returned instead.
header_t read_back(const std::string &path) {
  header_t h{};
  FILE *fp = std::fopen(path.c_str(), "r");
  EXPECT_NE(nullptr, fp);
  if (fp) {
    EXPECT_EQ(A_OK, read_header(fp, &h, nullptr, 0, 0));
    std::fclose(fp);
  }
  return h;
}

}  // namespace

TEST(ErrorHeader, ReplacesTheFileWithAFailedHeader) {
  scratch_dir dir;
  const std::string path = dir.file("site.raw");
  write_file(path, "@header_begin\nprimary_hostname h\n@header_end\nlots of page bytes\n");
  file_info_t f{};
  std::strcpy(f.filename, path.c_str());
  f.offset = -1;
  ASSERT_EQ(A_OK, open_file(&f, 2));  // an open stream is truncated in place
  header_t h{};
  std::strcpy(h.primary_hostname, "www.example.com");
  std::strcpy(h.comment, "retrieval failed");
  h.header_flags = HDR_PRIMARY_HOSTNAME;
  const std::time_t before = std::time(nullptr);
  // write_error_header also closes the record's stream, which is why fp is null afterwards.
  write_error_header(&f, &h);
  EXPECT_EQ(nullptr, f.fp_or_dbm.fp);

  const header_t back = read_back(path);
  // Only the hostname bit was set. The function adds the comment, update_status, format and
  // retrieve_time bits itself.
  EXPECT_EQ(HDR_PRIMARY_HOSTNAME | HDR_COMMENT | HDR_UPDATE_STATUS | HDR_FORMAT | HDR_RETRIEVE_TIME,
            back.header_flags);
  EXPECT_EQ(FAIL, back.update_status);
  EXPECT_EQ(FRAW, back.format);
  EXPECT_STREQ("retrieval failed", back.comment);
  // retrieve_time is the moment of writing, so it is no earlier than the time taken just before
  // the call.
  EXPECT_GE(static_cast<std::time_t>(back.retrieve_time), before);
  // The page bytes that followed the old header are gone from the file.
  EXPECT_EQ(std::string::npos, read_file(path).find("page bytes"));
}

// The comment is built printf-style from the trailing arguments. The work file is removed, and the
// header lands in the output name plus "_", the number and the suffix, giving "out_3.update". A
// warning naming the host and its access methods goes to stdout.
TEST(ErrorHeader, DoErrorHeaderFormatsTheCommentAndRenames) {
  scratch_dir dir;
  const std::string path = dir.file("work");
  file_info_t curr{};
  std::strcpy(curr.filename, path.c_str());
  curr.offset = -1;
  file_info_t output{};
  std::strcpy(output.filename, dir.file("out").c_str());
  header_t h{};
  std::strcpy(h.primary_hostname, "www.example.com");
  std::strcpy(h.access_methods, "http");
  captured_stream out(1);
  do_error_header(&curr, &output, 3, &h, ".update", "timeout after %d s", 30);
  EXPECT_FALSE(file_exists(path));
  const header_t back = read_back(dir.file("out_3.update"));
  EXPECT_STREQ("timeout after 30 s", back.comment);
  EXPECT_EQ(FAIL, back.update_status);
  EXPECT_EQ("# WARNING: do_error_header: Site www.example.com (http): timeout after 30 s\n", out.text());

  // A null curr_file or a null header_rec gives one INTERNAL ERROR line and writes nothing else.
  // The do_problem_header line shows that the report comes from that function.
  captured_stream err(2);
  do_error_header(nullptr, &output, 3, &h, ".update", "x");
  do_problem_header(&curr, &output, 3, nullptr, ".update", "x");
  EXPECT_EQ("# INTERNAL ERROR: do_error_header: argument curr_file to do_error_header is a null pointer\n"
            "# INTERNAL ERROR: do_problem_header: argument header_rec to do_problem_header is a null pointer\n",
            err.text());
}
