// Web archives as warcraw reads them: every record of an archive through the record reader,
// the HTTP responses and their codings, and the raw site files written at the end.
//
// Input, first byte:
//   bit 0  the rest is gzip-compressed before it is read (an archive.warc.gz)
//   bit 1  with bit 0: one gzip member per record (a member starts at every line that begins
//          with "WARC/1."), else one member for the whole archive
//   bit 2  a stored copy is found for every unchanged page (record number from its URL)
// The rest: the archive (as it stands, plain or gzip, when bit 0 is clear).
//
// Whatever the archive holds, the conversion ends, writes raw site files only into its output
// directory, and counts no more pages than records.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "warc_convert.h"

namespace {

class every_page_stored : public stored_page_finder {
 public:
  bool find(ip_addr_t, int port, const std::string &url, aindex_t *recno) override {
    *recno = static_cast<aindex_t>((std::hash<std::string>{}(url) + static_cast<unsigned>(port)) & 0xffff);
    return true;
  }
};

std::string gzip_member(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    fuzz::fail("deflateInit2 failed");
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fuzz::fail("deflate did not finish");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string gzip_archive(std::string_view bytes, bool per_record) {
  if (!per_record) return gzip_member(bytes);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t next = bytes.find("\nWARC/1.", start);
    if (next == std::string_view::npos) break;
    next += 1;
    out += gzip_member(bytes.substr(start, next - start));
    start = next;
  }
  return out + gzip_member(bytes.substr(start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned mode = data[0];
  const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::string outdir = fuzz::scratch_dir() + "/out";
  std::error_code ec;
  std::filesystem::remove_all(outdir, ec);
  fuzz::make_dir("out");
  const std::string path = fuzz::write_file((mode & 1) ? "archive.warc.gz" : "archive.warc",
                                            (mode & 1) ? std::string_view(gzip_archive(rest, mode & 2)) : rest);

  warc_convert_options opts;
  opts.outdir = outdir;
  warc_converter conv(opts);
  if (mode & 4) conv.set_finder(std::make_unique<every_page_stored>());
  FUZZ_CHECK(conv.start().ok());
  // Any archive, even one cut short, gives the sites of the pages read before its end.
  (void)conv.add_archive(path);
  FUZZ_CHECK(conv.write_sites().ok());
  const warc_convert_counts &c = conv.counts();
  FUZZ_CHECK(c.sites_failed == 0);
  FUZZ_CHECK(c.pages + c.unchanged <= c.records);
  FUZZ_CHECK(c.sites <= c.pages + c.unchanged);

  // Only raw site files, and only in the output directory.
  std::uint64_t raw_files = 0;
  for (const auto &e : std::filesystem::recursive_directory_iterator(fuzz::scratch_dir())) {
    const std::filesystem::path p = e.path();
    const bool archive = p.parent_path().string() == fuzz::scratch_dir() && p.filename().string().rfind("archive.warc", 0) == 0;
    if (p == outdir || archive) continue;
    if (p.parent_path() != outdir || p.extension() != ".raw" || !e.is_regular_file())
      fuzz::fail("unexpected file %s", p.c_str());
    ++raw_files;
  }
  FUZZ_CHECK(raw_files == c.sites);
  return 0;
}
