// File handles: open modes, mapping with and without an offset, unmapping and
// closing.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;
using testsupport::read_file;
using testsupport::scratch_dir;
using testsupport::write_file;

namespace {

// Releases every record from create_finfo through destroy_finfo, including when an ASSERT leaves
// the test early.
struct finfo_deleter {
  void operator()(file_info_t *f) const { destroy_finfo(f); }
};
using finfo_ptr = std::unique_ptr<file_info_t, finfo_deleter>;

// Returns a fresh record with the path copied in; the path must fit in filename.
finfo_ptr named_finfo(const std::string &path) {
  finfo_ptr f(create_finfo());
  std::strcpy(f->filename, path.c_str());
  return f;
}

// True when the page holding `p` is mapped in this process.
bool is_mapped(const void *p) {
  unsigned char vec;
  // Rounds p down to the start of its page, which works because the page size is a power of two;
  // with 4096-byte pages, 0x12345 becomes 0x12000. mincore succeeds only when that page is mapped.
  const auto page = reinterpret_cast<std::uintptr_t>(p) & ~static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE) - 1);
  return ::mincore(reinterpret_cast<void *>(page), 1, &vec) == 0;
}

}  // namespace

// A fresh record has an empty name, no stream, no mapping and offset -1. destroy_finfo must also
// accept null.
TEST(FileHandle, FreshRecordIsEmpty) {
  finfo_ptr f(create_finfo());
  ASSERT_NE(nullptr, f);
  EXPECT_STREQ("", f->filename);
  EXPECT_EQ(nullptr, f->fp_or_dbm.fp);
  EXPECT_EQ(nullptr, f->ptr);
  EXPECT_EQ(0u, f->size);
  EXPECT_EQ(-1, f->offset);
  destroy_finfo(nullptr);
}

// The mode codes are 1 to create or truncate for reading and writing, 8 to append, 2 to read and
// write an existing file, and 0 to read only.
TEST(FileHandle, OpenModes) {
  scratch_dir dir;
  const std::string path = dir.file("data");
  finfo_ptr f = named_finfo(path);

  write_file(path, "old contents");
  ASSERT_EQ(A_OK, open_file(f.get(), 1));  // create or truncate, read and write
  EXPECT_EQ(-1, f->offset);
  std::fputs("new", f->fp_or_dbm.fp);
  ASSERT_EQ(A_OK, close_file(f.get()));
  EXPECT_EQ("new", read_file(path));

  ASSERT_EQ(A_OK, open_file(f.get(), 8));  // append
  std::fputs("+more", f->fp_or_dbm.fp);
  ASSERT_EQ(A_OK, close_file(f.get()));
  EXPECT_EQ("new+more", read_file(path));

  ASSERT_EQ(A_OK, open_file(f.get(), 2));  // read and write an existing file
  // Mode 2 starts writing at byte 0, so "NEW" overwrites "new" and keeps the rest.
  std::fputs("NEW", f->fp_or_dbm.fp);
  ASSERT_EQ(A_OK, close_file(f.get()));
  EXPECT_EQ("NEW+more", read_file(path));

  ASSERT_EQ(A_OK, open_file(f.get(), 0));  // read only
  char buf[16] = {0};
  EXPECT_EQ(8u, std::fread(buf, 1, sizeof buf, f->fp_or_dbm.fp));
  // Writing to a read-only stream fails with EOF and leaves the file unchanged.
  EXPECT_EQ(EOF, std::fputs("x", f->fp_or_dbm.fp));
  ASSERT_EQ(A_OK, close_file(f.get()));
  EXPECT_EQ(nullptr, f->fp_or_dbm.fp);
  EXPECT_EQ("NEW+more", read_file(path));
}

// Each failure adds one line in call order. Neither mode 0 nor mode 2 creates the missing file. An
// unknown mode is reported together with the file name.
TEST(FileHandle, OpenFailures) {
  scratch_dir dir;
  captured_stream err(2);
  EXPECT_EQ(ERROR, open_file(nullptr, 0));
  finfo_ptr f(create_finfo());
  EXPECT_EQ(ERROR, open_file(f.get(), 0));
  const std::string missing = dir.file("missing");
  std::strcpy(f->filename, missing.c_str());
  errno = 0;
  EXPECT_EQ(ERROR, open_file(f.get(), 0));
  EXPECT_EQ(nullptr, f->fp_or_dbm.fp);
  EXPECT_EQ(ERROR, open_file(f.get(), 2));  // "r+" needs an existing file
  EXPECT_EQ(ERROR, open_file(f.get(), 5));  // not a mode code
  EXPECT_FALSE(testsupport::file_exists(missing));
  // A filename with no terminator is treated as no filename at all.
  std::memset(f->filename, 'a', sizeof f->filename);  // no terminator
  EXPECT_EQ(ERROR, open_file(f.get(), 1));
  EXPECT_EQ("# INTERNAL ERROR: open_file: NULL file info structure\n"
            "# INTERNAL ERROR: open_file: No filename in given structure\n"
            "# SYSTEM CALL ERROR: open_file: Can't open file " + missing + ": No such file or directory\n"
            "# SYSTEM CALL ERROR: open_file: Can't open file " + missing + ": No such file or directory\n"
            "# INTERNAL ERROR: open_file: Unknown open mode 5 for file " + missing + "\n"
            "# INTERNAL ERROR: open_file: No filename in given structure\n",
            err.text());
}

// With an offset, ptr points that many bytes into the mapping and size is the file length minus
// the offset, 13 - 6 = 7. Unmapping clears ptr and size and resets the offset to -1.
TEST(FileHandle, MapWholeFileAndWithOffset) {
  scratch_dir dir;
  const std::string path = dir.file("data");
  write_file(path, "HEADERpayload");
  finfo_ptr f = named_finfo(path);
  ASSERT_EQ(A_OK, open_file(f.get(), 0));

  ASSERT_EQ(A_OK, mmap_file(f.get(), 0));
  EXPECT_EQ(13u, f->size);
  EXPECT_EQ("HEADERpayload", std::string(f->ptr, f->size));
  ASSERT_EQ(A_OK, munmap_file(f.get()));
  EXPECT_EQ(nullptr, f->ptr);
  EXPECT_EQ(0u, f->size);
  EXPECT_EQ(-1, f->offset);

  f->offset = 6;
  ASSERT_EQ(A_OK, mmap_file(f.get(), 0));
  EXPECT_EQ(7u, f->size);
  EXPECT_EQ("payload", std::string(f->ptr, f->size));
  // ptr minus the offset is the start of the mapping; 900 shows that unmapping releases it from
  // there.
  char *start = f->ptr - 6;
  ASSERT_EQ(A_OK, munmap_file(f.get()));
  EXPECT_FALSE(is_mapped(start));
  EXPECT_EQ(-1, f->offset);
  ASSERT_EQ(A_OK, close_file(f.get()));
}

// A private mapping with flag 1 is writable, but its change never reaches the file. A shared
// writable mapping's change is in the file once it is closed.
TEST(FileHandle, SharedWritableMappingReachesTheFilePrivateDoesNot) {
  scratch_dir dir;
  const std::string path = dir.file("data");
  write_file(path, "abc");
  finfo_ptr f = named_finfo(path);
  ASSERT_EQ(A_OK, open_file(f.get(), 2));
  ASSERT_EQ(A_OK, mmap_file_private(f.get(), 1));
  f->ptr[0] = 'P';
  ASSERT_EQ(A_OK, munmap_file(f.get()));
  EXPECT_EQ("abc", read_file(path));
  ASSERT_EQ(A_OK, mmap_file(f.get(), 1));
  f->ptr[0] = 'S';
  ASSERT_EQ(A_OK, close_file(f.get()));
  EXPECT_EQ("Sbc", read_file(path));
}

// Mapping fails for a null record and for one with no open stream. An empty file fails in mmap()
// with EINVAL, and ptr and size stay zero.
TEST(FileHandle, MapFailures) {
  scratch_dir dir;
  const std::string path = dir.file("empty");
  write_file(path, "");
  finfo_ptr f = named_finfo(path);
  captured_stream err(2);
  EXPECT_EQ(ERROR, mmap_file(nullptr, 0));
  EXPECT_EQ(ERROR, mmap_file(f.get(), 0));  // not open
  ASSERT_EQ(A_OK, open_file(f.get(), 0));
  EXPECT_EQ(ERROR, mmap_file(f.get(), 0));  // a mapping of length 0 is refused
  EXPECT_EQ(nullptr, f->ptr);
  EXPECT_EQ(0u, f->size);
  EXPECT_EQ(ERROR, mmap_file_private(nullptr, 0));
  EXPECT_EQ("# INTERNAL ERROR: mmap_file: argument mapfile to mmap_file is a null pointer\n"
            "# INTERNAL ERROR: mmap_file: argument mapfile -> fp_or_dbm.fp to mmap_file is a null pointer\n"
            "# SYSTEM CALL ERROR: mmap_file: mmap() of file " + path + " failed: Invalid argument\n"
            "# INTERNAL ERROR: mmap_file_private: argument mapfile to mmap_file_private is a null pointer\n",
            err.text());
  ASSERT_EQ(A_OK, close_file(f.get()));
}

// An offset past the end (4 on a 3-byte file) is refused. An offset equal to the length still maps
// the file but shows a size of 0.
TEST(FileHandle, OffsetBeyondTheFileIsRefused) {
  scratch_dir dir;
  const std::string path = dir.file("data");
  write_file(path, "abc");
  finfo_ptr f = named_finfo(path);
  ASSERT_EQ(A_OK, open_file(f.get(), 0));
  captured_stream err(2);
  f->offset = 4;
  EXPECT_EQ(ERROR, mmap_file(f.get(), 0));
  EXPECT_EQ(nullptr, f->ptr);
  // An offset equal to the length presents nothing but still unmaps cleanly.
  f->offset = 3;
  ASSERT_EQ(A_OK, mmap_file(f.get(), 0));
  EXPECT_EQ(0u, f->size);
  char *start = f->ptr - 3;
  ASSERT_EQ(A_OK, munmap_file(f.get()));
  EXPECT_FALSE(is_mapped(start));
  ASSERT_EQ(A_OK, close_file(f.get()));
}

// Unmapping a record that has nothing mapped still gives A_OK, with a warning on stdout, and
// resets the offset to -1.
TEST(FileHandle, UnmapOfUnmappedRecordOnlyWarns) {
  finfo_ptr f = named_finfo("/some/file");
  captured_stream out(1);
  EXPECT_EQ(A_OK, munmap_file(f.get()));
  EXPECT_EQ("# WARNING: munmap_file: Attempt to munmap non mmaped, or zero length file /some/file\n", out.text());
  EXPECT_EQ(-1, f->offset);
}

// close_file releases the mapping before closing the stream and resets ptr, size, offset and fp.
TEST(FileHandle, CloseUnmapsBeforeClosing) {
  scratch_dir dir;
  const std::string path = dir.file("data");
  write_file(path, "contents");
  finfo_ptr f = named_finfo(path);
  ASSERT_EQ(A_OK, open_file(f.get(), 0));
  f->offset = 2;
  ASSERT_EQ(A_OK, mmap_file(f.get(), 0));
  char *start = f->ptr - 2;
  ASSERT_TRUE(is_mapped(start));
  ASSERT_EQ(A_OK, close_file(f.get()));
  EXPECT_FALSE(is_mapped(start));
  EXPECT_EQ(nullptr, f->ptr);
  EXPECT_EQ(0u, f->size);
  EXPECT_EQ(-1, f->offset);
  EXPECT_EQ(nullptr, f->fp_or_dbm.fp);
  // Closing again, or a record with nothing open, succeeds.
  EXPECT_EQ(A_OK, close_file(f.get()));
  captured_stream err(2);
  EXPECT_EQ(ERROR, close_file(nullptr));
  EXPECT_EQ("# INTERNAL ERROR: close_file: argument file to close_file is a null pointer\n", err.text());
}

TEST(FileHandle, TailIsThePartAfterTheLastSlash) {
  char path[] = "/usr/local/bin/pagesift";
  // "/usr/local/bin/" is 15 characters long, so the result points into the argument itself, not
  // into a copy.
  EXPECT_EQ(path + 15, tail(path));
  EXPECT_STREQ("pagesift", tail("pagesift"));
  EXPECT_STREQ("", tail("dir/"));
  EXPECT_EQ(nullptr, tail(static_cast<const char *>(nullptr)));
}

// Closing the descriptor first makes fclose() fail with EBADF. close_file reports the failure and
// returns ERROR but still clears fp, so a second close has nothing to do and gives A_OK.
TEST(FileHandle, FailedCloseStillForgetsTheStream) {
  scratch_dir dir;
  const std::string path = dir.file("data");
  write_file(path, "abc");
  finfo_ptr f = named_finfo(path);
  ASSERT_EQ(A_OK, open_file(f.get(), 0));
  ASSERT_EQ(0, ::close(::fileno(f->fp_or_dbm.fp)));  // the descriptor is gone: fclose() fails
  captured_stream err(2);
  EXPECT_EQ(ERROR, close_file(f.get()));
  EXPECT_EQ(nullptr, f->fp_or_dbm.fp);
  EXPECT_EQ(A_OK, close_file(f.get()));  // nothing left to close twice
  EXPECT_EQ("# SYSTEM CALL ERROR: close_file: Can't close given file " + path + ": Bad file descriptor\n",
            err.text());
}
