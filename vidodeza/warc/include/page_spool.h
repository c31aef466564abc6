// A scratch file that holds the decoded bytes of every page read from the archives until
// the sites are written. One page at a time is appended; a page that turns out to be bad
// is taken back. The file has no name (it goes away with the process) and lives in the
// output directory, so copying a page from it into a site file stays on one file system.
#ifndef VIDODEZA_WARC_PAGE_SPOOL_H
#define VIDODEZA_WARC_PAGE_SPOOL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content_decoder.h"
#include "unique_fd.h"

class page_spool : public page_sink {
 public:
  // Pages longer than this can't be described by a sub-header.
  static constexpr std::uint64_t kMaxPage = 0xffffffffu;

  page_spool() = default;
  page_spool(const page_spool &) = delete;
  page_spool &operator=(const page_spool &) = delete;

  [[nodiscard]] bool open(const std::string &dir, std::string *error);

  // Starts a page at the current end.
  void begin();
  // Appends bytes of the current page; false when it grows past kMaxPage (too_large()) or
  // the file can't be written (failed()).
  [[nodiscard]] bool write(std::string_view bytes) override;
  // Takes the current page back.
  void rollback();
  std::uint64_t page_offset() const { return page_start_; }
  std::uint64_t page_size() const { return end_ - page_start_; }
  bool too_large() const { return too_large_; }
  bool failed() const { return failed_; }
  const std::string &problem() const { return problem_; }

  // Writes out what is buffered, so that fd() reads every page. False on a write error.
  [[nodiscard]] bool flush();
  int fd() const { return fd_.get(); }

 private:
  unique_fd fd_;
  std::vector<char> buf_;
  std::uint64_t buf_start_ = 0;  // file offset of buf_[0]
  std::uint64_t end_ = 0;        // file offset of the end of the data
  std::uint64_t page_start_ = 0;
  bool too_large_ = false;
  bool failed_ = false;
  std::string problem_;
};

#endif
