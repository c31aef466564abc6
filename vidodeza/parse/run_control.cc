// The run of pagesift (see run_control.h for what it produces).
//
// Work files are created exclusively: a name that exists, even as a dangling symbolic
// link, is never opened for writing, since the temporary directory and the output prefix
// may be shared with other runs. Every write, flush and close of the three output files is
// checked: a run whose output did not reach the disk fails and keeps its input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>

#include "eintr.h"
#include "host_db_dir.h"
#include "keyword_extract.h"
#include "lang_parsers.h"
#include "parse_globals.h"
#include "run_control.h"
#include "site_header.h"
#include "start_db_dir.h"

// The program's name (set by its main), which the libraries and the log put before their
// reports.
extern const char *prog;

namespace {

constexpr int kSuffixCount = 100;  // numbers 0..99 of the work and final names
constexpr int kTmpNameTries = 100;
constexpr size_t kPathSize = 256;
constexpr size_t kStreamBuffer = 65536;
// Stream buffer of the raw site file: reading the table skips every page's bytes, and a skip
// that lands inside the buffer costs no system call.
constexpr size_t kInputBuffer = 262144;

// Formats a name into a 256-byte buffer; false when it does not fit (the caller has made
// sure that the prefix leaves room, so this only guards the bound).
[[gnu::format(printf, 2, 3)]] bool format_name(char (&buf)[kPathSize], const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int len = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return len >= 0 && static_cast<size_t>(len) < sizeof buf;
}

bool name_taken(const char *name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

// Opens name as a new file for writing into handle->fp, with `buffer` (kStreamBuffer bytes,
// outliving the stream) as its stream buffer; never follows or reuses an existing name.
// Returns false with errno set on failure.
bool create_exclusive(file_info_t *handle, const char *name, char *buffer) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  FILE *fp = fdopen(fd, "w");
  if (fp == nullptr) {
    const int err = errno;
    close(fd);
    unlink(name);
    errno = err;
    return false;
  }
  std::setvbuf(fp, buffer, _IOFBF, kStreamBuffer);
  std::snprintf(handle->filename, sizeof handle->filename, "%s", name);
  handle->fp_or_dbm.fp = fp;
  handle->offset = -1;
  return true;
}

// Flushes the stream (to the disk too when durable) and closes it; false when any byte did
// not make it.
bool finish_output(file_info_t *handle, bool durable) {
  FILE *fp = handle->fp_or_dbm.fp;
  if (fp == nullptr) return true;
  bool ok = std::fflush(fp) == 0 && !std::ferror(fp);
  if (durable) ok = ok && fsync(fileno(fp)) == 0;
  if (close_file(handle) == ERROR) ok = false;
  handle->fp_or_dbm.fp = nullptr;
  return ok;
}

// Appends the whole of `from` (open for reading at its start, nothing buffered) to `to`
// (nothing buffered). The bytes are copied inside the kernel, and the disk writes of each
// piece begin as soon as it is copied, so that the flush that ends the run waits only for
// the last piece. Where the kernel can't copy between the two files, stdio copies them.
bool append_file(FILE *from, FILE *to) {
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  const int in = fileno(from);
  const int out = fileno(to);
  off_t written = ::lseek(out, 0, SEEK_CUR);
  bool first = true;
  for (;;) {
    const ssize_t n =
        retry_eintr([&] { return ::copy_file_range(in, nullptr, out, nullptr, kPiece, 0); });
    if (n < 0) {
      if (first && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
        return zindle_fpcopy(from, to, -1) != ERROR;
      return false;
    }
    if (n == 0) return true;
    first = false;
    if (written >= 0) {
      ::sync_file_range(out, written, n, SYNC_FILE_RANGE_WRITE);  // a hint: its failure changes nothing
      written += n;
    }
  }
}

// A path argument copied into a 256-byte buffer; longer ones are refused.
bool copy_path(char *dst, const char *arg, int letter) {
  if (std::strlen(arg) >= kPathSize) {
    error(A_ERR, "pagesift", PAGESIFT_029, letter);
    return false;
  }
  std::snprintf(dst, kPathSize, "%s", arg);
  return true;
}

// Owns the six file handles of a run.
struct run_files {
  file_info_t *input_file = create_finfo();
  file_info_t *output_file = create_finfo();
  file_info_t *out_file = create_finfo();
  file_info_t *tmp_file = create_finfo();
  file_info_t *etmp_file = create_finfo();
  file_info_t *spare = create_finfo();
  // Stream buffers of the update work file, the records and the excerpts: records arrive a
  // few dozen bytes at a time.
  std::unique_ptr<char[]> out_buffer{new char[kStreamBuffer]};
  std::unique_ptr<char[]> tmp_buffer{new char[kStreamBuffer]};
  std::unique_ptr<char[]> etmp_buffer{new char[kStreamBuffer]};
  std::unique_ptr<char[]> in_buffer{new char[kInputBuffer]};

  run_files() = default;
  run_files(const run_files &) = delete;
  run_files &operator=(const run_files &) = delete;
  ~run_files() {
    for (file_info_t *f : {input_file, output_file, out_file, tmp_file, etmp_file, spare}) {
      if (f != nullptr && f->fp_or_dbm.fp != nullptr) close_file(f);
      destroy_finfo(f);
    }
  }
  bool ok() const {
    return input_file && output_file && out_file && tmp_file && etmp_file && spare;
  }
};

class run {
 public:
  int main(int argc, char **argv);

 private:
  bool create_work_file();
  bool create_tmp_file(file_info_t *handle, char *buffer);
  void close_all();
  void publish();
  void clean_up();

  run_files files_;
  char master_database_dir_[kPathSize] = "";
  char host_database_dir_[kPathSize] = "";
  char start_database_dir_[kPathSize] = "";
  char logfile_[kPathSize] = "";
  char outname_[kPathSize] = "";
  char excerptname_[kPathSize] = "";
  char outname2_[kPathSize] = "";
  char excerptname2_[kPathSize] = "";
  header_t header_rec_{};
  int erron_ = 0;
  int no_recs_ = 0;
  int port_ = 0;
};

// PREFIX_N.update_t, with N the first number below 100 (from a random start) for which
// neither PREFIX_N.update_t nor PREFIX_N.excerpt_t exists, created exclusively.
bool run::create_work_file() {
  const char *prefix = files_.output_file->filename;
  srand(static_cast<unsigned>(time(nullptr)));
  const int first = rand() % kSuffixCount;
  for (int i = 0; i < kSuffixCount; ++i) {
    const int n = (first + i) % kSuffixCount;
    if (!format_name(outname_, "%s_%d%s%s", prefix, n, ".update", "_t") ||
        !format_name(excerptname_, "%s_%d%s%s", prefix, n, ".excerpt", "_t")) {
      break;
    }
    if (name_taken(outname_) || name_taken(excerptname_)) continue;
    if (create_exclusive(files_.out_file, outname_, files_.out_buffer.get())) return true;
    if (errno != EEXIST) {
      error(A_ERR, "pagesift", PAGESIFT_010, outname_);
      outname_[0] = '\0';
      return false;
    }
  }
  error(A_ERR, "pagesift", PAGESIFT_030, prefix, kSuffixCount);
  outname_[0] = '\0';
  return false;
}

// A temporary file in tmp_dir under a fresh name, created exclusively.
bool run::create_tmp_file(file_info_t *handle, char *buffer) {
  for (int i = 0; i < kTmpNameTries; ++i) {
    const char *name = get_tmp_filename(tmp_dir);
    if (name == nullptr) {
      error(A_INTERR, "pagesift", PAGESIFT_009, files_.input_file->filename);
      return false;
    }
    char copy[kPathSize];
    std::snprintf(copy, sizeof copy, "%s", name);
    if (create_exclusive(handle, copy, buffer)) return true;
    if (errno != EEXIST) {
      error(A_ERR, "pagesift", PAGESIFT_010, copy);
      return false;
    }
  }
  error(A_ERR, "pagesift", PAGESIFT_030, tmp_dir, kTmpNameTries);
  return false;
}

// Closes the input and the three output files; an output that did not fully reach the
// disk fails the run.
void run::close_all() {
  if (files_.input_file->fp_or_dbm.fp != nullptr && close_file(files_.input_file) == ERROR) {
    error(A_ERR, "pagesift", PAGESIFT_017, files_.input_file->filename);
  }
  for (file_info_t *f : {files_.tmp_file, files_.out_file, files_.etmp_file}) {
    if (f->fp_or_dbm.fp == nullptr) continue;
    if (!finish_output(f, f != files_.tmp_file)) {
      error(A_SYSERR, "pagesift", PAGESIFT_031, f->filename);
      erron_ = 1;
    }
  }
}

// The results take their final names PREFIX_M.update and PREFIX_M.excerpt.
void run::publish() {
  const char *prefix = files_.output_file->filename;
  srand(static_cast<unsigned>(time(nullptr)));
  const int first = rand() % kSuffixCount;
  bool found = false;
  for (int i = 0; i < kSuffixCount && !found; ++i) {
    const int m = (first + i) % kSuffixCount;
    found = format_name(outname2_, "%s_%d%s", prefix, m, ".update") &&
            format_name(excerptname2_, "%s_%d%s", prefix, m, ".excerpt") && !name_taken(outname2_) &&
            !name_taken(excerptname2_);
  }
  if (!found) {
    error(A_ERR, "pagesift", PAGESIFT_030, prefix, kSuffixCount);
    erron_ = 1;
    return;
  }
  // The excerpt file goes first: the update file appears last, complete, with its excerpt
  // file already beside it.
  if (zindle_rename(files_.etmp_file->filename, excerptname2_) == -1) {
    error(A_SYSERR, "pagesift", PAGESIFT_024, files_.etmp_file->filename);
    erron_ = 1;
    return;
  }
  files_.etmp_file->filename[0] = '\0';
  if (zindle_rename(outname_, outname2_) == -1) {
    error(A_SYSERR, "pagesift", PAGESIFT_024, outname_);
    unlink(excerptname2_);
    erron_ = 1;
    return;
  }
  outname_[0] = '\0';
}

// After a failure nothing incomplete is published: the work files go, the input stays,
// and the parser records written so far move to PREFIX_K.filtered.
void run::clean_up() {
  if (outname_[0] != '\0') unlink(outname_);
  if (files_.etmp_file->filename[0] != '\0') unlink(files_.etmp_file->filename);
  const char *records = files_.tmp_file->filename;
  if (records[0] == '\0') return;
  struct stat st;
  if (stat(records, &st) == 0 && st.st_size == 0) {
    unlink(records);  // no record was written: nothing to keep aside
    return;
  }
  const char *prefix = files_.output_file->filename;
  char filtered[kPathSize] = "";
  const int first = rand() % kSuffixCount;
  for (int i = 0; i < kSuffixCount; ++i) {
    if (format_name(filtered, "%s_%d%s", prefix, (first + i) % kSuffixCount, ".filtered") && !name_taken(filtered)) {
      break;
    }
    filtered[0] = '\0';
  }
  if (filtered[0] == '\0' || zindle_rename(const_cast<char *>(records), filtered) == -1) {
    error(A_SYSERR, "pagesift", PAGESIFT_028, records, filtered);
  }
}

int run::main(int argc, char **argv) {
  if (!files_.ok()) return 1;

  int logging = 0;
  bool have_input = false;
  bool have_output = false;
  bool refused = false;
  opterr = 0;
  int c;
  while ((c = getopt(argc, argv, "h:M:t:L:i:o:lv")) != -1) {
    switch (c) {
      case 'h': refused |= !copy_path(host_database_dir_, optarg, c); break;
      case 'M': refused |= !copy_path(master_database_dir_, optarg, c); break;
      case 't': refused |= !copy_path(tmp_dir, optarg, c); break;
      case 'L': refused |= !copy_path(logfile_, optarg, c); logging = 1; break;
      case 'i': refused |= !copy_path(files_.input_file->filename, optarg, c); have_input = true; break;
      case 'o': refused |= !copy_path(files_.output_file->filename, optarg, c); have_output = true; break;
      case 'l': logging = 1; break;
      case 'v': verbose = 1; break;
      default: break;
    }
  }
  if (refused) return 1;

  if (logging) {
    if (logfile_[0] != '\0') {
      if (open_alog(logfile_, A_INFO, prog) == ERROR) {
        error(A_ERR, "pagesift", PAGESIFT_002, logfile_);
        return 1;
      }
    } else if (open_alog(nullptr, A_INFO, prog) == ERROR) {
      error(A_ERR, "pagesift", "%s", PAGESIFT_001);
      return 1;
    }
  }
  if (!have_input) {
    error(A_ERR, "pagesift", "%s", PAGESIFT_003);
    return 1;
  }
  if (!have_output) {
    error(A_ERR, "pagesift", "%s", PAGESIFT_004);
    return 1;
  }
  // The longest name formed from the prefix is PREFIX_NN.excerpt_t.
  if (std::strlen(files_.output_file->filename) + std::strlen("_99.excerpt_t") >= kPathSize) {
    error(A_ERR, "pagesift", PAGESIFT_032, files_.output_file->filename);
    return 1;
  }
  if (set_master_db_dir(master_database_dir_) == nullptr) {
    error(A_ERR, "pagesift", "%s", PAGESIFT_005);
    return 1;
  }
  if (set_start_db_dir(start_database_dir_, const_cast<char *>("vidodeza")) == nullptr) {
    error(A_ERR, "pagesift", "Error while trying to set start database directory\n");
    return 1;
  }
  if (set_host_db_dir(host_database_dir_) == nullptr) {
    error(A_ERR, "pagesift", "Error while trying to set host database directory");
    return 1;
  }
  if (tmp_dir[0] == '\0') {
    const int len = std::snprintf(tmp_dir, sizeof tmp_dir, "%s/%s", get_master_db_dir(), "tmp");
    if (len < 0 || static_cast<size_t>(len) >= sizeof tmp_dir) {
      error(A_ERR, "pagesift", "Temporary directory name %s/tmp is too long", get_master_db_dir());
      return 1;
    }
  }
  struct stat st;
  if (stat(tmp_dir, &st) != 0 || !S_ISDIR(st.st_mode) || access(tmp_dir, W_OK | X_OK) != 0) {
    error(A_SYSERR, "pagesift", PAGESIFT_033, tmp_dir);
    return 1;
  }
  if (open_file(files_.input_file, 0) == ERROR) {
    error(A_ERR, "pagesift", PAGESIFT_006, files_.input_file->filename);
    return 1;
  }
  std::setvbuf(files_.input_file->fp_or_dbm.fp, files_.in_buffer.get(), _IOFBF, kInputBuffer);

  // From here on every path ends in publication or clean-up.
  [&] {
    FILE *in = files_.input_file->fp_or_dbm.fp;
    if (read_header(in, &header_rec_, nullptr, 0, 0) == ERROR) {
      error(A_ERR, "pagesift", PAGESIFT_007, files_.input_file->filename);
      erron_ = 1;
      return;
    }
    if (header_rec_.format != FRAW) {
      error(A_ERR, "pagesift", PAGESIFT_008, files_.input_file->filename);
      erron_ = 1;
      return;
    }
    if (!create_tmp_file(files_.tmp_file, files_.tmp_buffer.get()) ||
        !create_tmp_file(files_.etmp_file, files_.etmp_buffer.get()) || !create_work_file()) {
      erron_ = 1;
      return;
    }
    if (!output_header(files_.etmp_file->fp_or_dbm.fp, 0, &header_rec_, 0)) {
      erron_ = 1;
      return;
    }

    get_port(header_rec_.access_command, const_cast<char *>("vidodeza"), &port_);
    retrieve_time = header_rec_.retrieve_time;

    if (parse_file(files_.input_file, files_.tmp_file, files_.etmp_file, &no_recs_,
                   header_rec_.primary_ipaddr, port_) == ERROR) {
      header_rec_.format = FRAW;
      header_rec_.header_flags |= HDR_FORMAT | HDR_COMMENT;
      if (!output_header(files_.out_file->fp_or_dbm.fp, 0, &header_rec_, 1)) {
        error(A_ERR, "pagesift", "%s", PAGESIFT_015);
        erron_ = 1;
      }
      return;
    }
    header_rec_.no_recs = no_recs_;
    header_rec_.header_flags |= HDR_NO_RECS;
    if (!output_header(files_.out_file->fp_or_dbm.fp, 0, &header_rec_, 0)) {
      erron_ = 1;
      return;
    }
    FILE *records = files_.tmp_file->fp_or_dbm.fp;
    if (std::fflush(records) != 0 || std::ferror(records)) {
      error(A_SYSERR, "pagesift", PAGESIFT_031, files_.tmp_file->filename);
      erron_ = 1;
      return;
    }
    if (!finish_output(files_.tmp_file, false) || open_file(files_.tmp_file, 0) == ERROR) {
      error(A_ERR, "pagesift", PAGESIFT_010, files_.tmp_file->filename);
      erron_ = 1;
      return;
    }
    FILE *update = files_.out_file->fp_or_dbm.fp;
    if (std::fflush(update) != 0 || !append_file(files_.tmp_file->fp_or_dbm.fp, update)) {
      error(A_SYSERR, "pagesift", PAGESIFT_031, outname_);
      erron_ = 1;
    }
  }();

  close_all();
  if (!erron_) publish();
  if (erron_) {
    clean_up();
  } else {
    if (unlink(files_.input_file->filename) != 0) {
      error(A_SYSERR, "pagesift", PAGESIFT_025, files_.input_file->filename);
      erron_ = 1;
    }
    if (unlink(files_.tmp_file->filename) != 0) {
      error(A_SYSERR, "pagesift", PAGESIFT_026, files_.tmp_file->filename);
      erron_ = 1;
    }
  }
  return erron_ ? 1 : 0;
}

}  // namespace

int pagesift_main(int argc, char **argv) {
  run r;
  const int status = r.main(argc, argv);
  keyword_extract_close_start_database();
  return status;
}
