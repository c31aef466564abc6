// Page caches for the level file, so that its many small pages cost few system calls.
//
// The level stage writes every page exactly once, in an order close to but not the same as
// the order of the page numbers (a level reserves its next page before it writes the current
// one, and the pages of levels near the root stay pending long).  level_page_writer keeps the
// written pages in memory and, when its slots are full (or on flush), writes them sorted by
// page number, every run of consecutive pages with one call.
//
// The paged stage reads the pages of all levels of a band side by side; the levels grow
// together from left to right, so their pages come from a few regions of the file at a time.
// level_page_reader reads aligned chunks of consecutive pages and keeps the chunks used last.
#ifndef PAGESIFT_MORVIT_LEVEL_PAGE_CACHE_H
#define PAGESIFT_MORVIT_LEVEL_PAGE_CACHE_H

#include <cstddef>
#include <cstdint>
#include <vector>

class level_page_writer {
 public:
  // Holds at most about max_bytes of pages (at least one page) before it writes them.
  level_page_writer(int fd, std::size_t page_size, std::size_t max_bytes);
  level_page_writer(const level_page_writer &) = delete;
  level_page_writer &operator=(const level_page_writer &) = delete;

  // Queues page `page`: `bytes` bytes from `data`, the rest of the page `fill`.  False when
  // writing the queued pages failed.
  bool put(long page, const void *data, std::size_t bytes, unsigned char fill);
  // Writes every queued page; false on a write error.
  bool flush();

 private:
  struct slot {
    long page;
    std::size_t at;  // byte offset of the page in `pages_`
  };
  int fd_;  // the caller's, not closed here
  std::size_t page_size_;
  std::size_t max_pages_;
  std::vector<char> pages_;
  std::vector<slot> queued_;
};

class level_page_reader {
 public:
  // Keeps `chunks` chunks of about chunk_bytes each (at least one page).
  level_page_reader(int fd, std::size_t page_size, std::size_t chunk_bytes, int chunks);
  level_page_reader(const level_page_reader &) = delete;
  level_page_reader &operator=(const level_page_reader &) = delete;

  // Copies page `page` to `out`; false on a read error or when the page is past the end of
  // the file.
  bool read(long page, void *out);

 private:
  struct chunk {
    long first = -1;          // first page held, -1 when empty
    std::size_t bytes = 0;    // bytes read (less than a chunk at the end of the file)
    std::uint64_t used = 0;   // when it was used last
    std::vector<char> data;
  };
  int fd_;  // the caller's, not closed here
  std::size_t page_size_;
  long chunk_pages_;
  std::uint64_t clock_ = 0;
  std::vector<chunk> chunks_;
};

#endif  // PAGESIFT_MORVIT_LEVEL_PAGE_CACHE_H
