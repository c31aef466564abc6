// Helpers of the page content tests.
#include "content_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "excerpt_extract.h"
#include "parser_entry.h"

unique_file temp_stream(const std::string &bytes) {
  unique_file fp(std::tmpfile());
  if (fp && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp.get());
  if (fp) std::rewind(fp.get());
  return fp;
}

std::string stream_bytes(std::FILE *fp) {
  std::string out;
  std::fflush(fp);
  std::rewind(fp);
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  return out;
}

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "content-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

temp_dir::~temp_dir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string temp_dir::write(const std::string &name, const std::string &bytes) const {
  const std::filesystem::path p = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string temp_dir::mkdir(const std::string &name) const {
  const std::filesystem::path p = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(p);
  return p.string();
}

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
    const std::size_t padded = (rec.slen + sizeof rec + 3) / 4 * 4 - sizeof rec;
    if (bytes.size() - pos < padded) {
      ADD_FAILURE() << "short name at " << pos;
      break;
    }
    const std::string name = bytes.substr(pos, rec.slen);
    EXPECT_EQ(std::string(padded - rec.slen, ' '), bytes.substr(pos + rec.slen, padded - rec.slen));
    EXPECT_EQ(0u, rec.fill);
    pos += padded;
    out.push_back({name, rec.core.size, rec.core.flags});
  }
  return out;
}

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
