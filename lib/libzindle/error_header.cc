// Turning a failed retrieval into an error header: the file is emptied and
// holds only a header saying that the update failed.
//
// The notice about the site (host, access methods, comment) is written to the
// suite's log as an A_WARN report from the reporting function.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "file_info.h"
#include "lang_libzindle.h"
#include "site_header.h"
#include "zindle_error.h"

namespace {

// Only the first null argument, checked in the order curr_file, output_file, header_rec, is
// reported, under the caller's name. A true result tells the caller to stop.
bool null_arguments(const char *function, file_info_t *curr_file, file_info_t *output_file, header_t *header_rec) {
  const char *missing = !curr_file ? "curr_file" : !output_file ? "output_file" : !header_rec ? "header_rec" : nullptr;
  if (!missing) return false;
  error(A_INTERR, function, "argument %s to %s is a null pointer", missing, function);
  return true;
}

// The formatted text, cut to the comment field, becomes the header's comment; a null format clears
// it. Host name and access methods are printed with a precision one below their array sizes, so
// unterminated fields stay inside them. The function then rewrites the file as an error header and
// always returns true.
[[gnu::format(printf, 4, 0)]] bool report_problem(const char *function, file_info_t *curr_file,
                                                  header_t *header_rec, const char *format, std::va_list ap) {
  if (format) {
    std::vsnprintf(header_rec->comment, sizeof header_rec->comment, format, ap);
  } else {
    header_rec->comment[0] = '\0';
  }
  error(A_WARN, function, "Site %.*s (%.*s): %s", static_cast<int>(sizeof header_rec->primary_hostname) - 1,
        header_rec->primary_hostname, static_cast<int>(sizeof header_rec->access_methods) - 1,
        header_rec->access_methods, header_rec->comment);
  write_error_header(curr_file, header_rec);
  return true;
}

}  // namespace

void write_error_header(file_info_t *curr_file, header_t *header_rec) {
  if (!curr_file || !header_rec) {
    error(A_INTERR, "write_error_header", "argument %s to write_error_header is a null pointer",
          !curr_file ? "curr_file" : "header_rec");
    return;
  }
  // An open stream is flushed before truncation so that buffered bytes are not written after the
  // file is emptied. It is then rewound so the header starts at offset 0. A closed handle is
  // opened with mode code 1, which is "w+" and empties the file.
  if (curr_file->fp_or_dbm.fp) {
    FILE *fp = curr_file->fp_or_dbm.fp;
    std::fflush(fp);
    if (::ftruncate(::fileno(fp), 0) == -1) {
      error(A_ERR, "write_error_header", WRITE_ERROR_HEADER_001, curr_file->filename);
      return;
    }
    std::rewind(fp);
  } else if (open_file(curr_file, 1) == ERROR) {
    error(A_ERR, "write_error_header", WRITE_ERROR_HEADER_001, curr_file->filename);
    return;
  }
  // Each field set here is also flagged, so write_header emits the comment, the failed status, the
  // raw format and the current time as retrieval time.
  header_rec->header_flags |= HDR_COMMENT;
  header_rec->update_status = FAIL;
  header_rec->header_flags |= HDR_UPDATE_STATUS;
  header_rec->format = FRAW;
  header_rec->header_flags |= HDR_FORMAT;
  header_rec->retrieve_time = static_cast<date_time_t>(std::time(nullptr));
  header_rec->header_flags |= HDR_RETRIEVE_TIME;
  write_header(curr_file->fp_or_dbm.fp, header_rec, nullptr, 0, 0);
  close_file(curr_file);
}

void do_error_header(file_info_t *curr_file, file_info_t *output_file, int count, header_t *header_rec,
                     const char *suffix, const char *format, ...) {
  // The null check runs before va_start, so nothing is formatted or written when an argument is
  // missing.
  if (null_arguments("do_error_header", curr_file, output_file, header_rec)) return;
  std::va_list ap;
  va_start(ap, format);
  report_problem("do_error_header", curr_file, header_rec, format, ap);
  va_end(ap);
  // The rewritten file is renamed to the output name, "_", the count and the optional suffix. For
  // example, output "out", count 3 and suffix ".err" give "out_3.err". A target cut by snprintf
  // skips the rename and is reported like a failed rename.
  pathname_t target;
  if (std::snprintf(target, sizeof target, "%s_%d%s", output_file->filename, count, suffix ? suffix : "") >=
          static_cast<int>(sizeof target) ||
      zindle_rename(curr_file->filename, target) == -1) {
    error(A_ERR, "do_error_header", "Can't rename temporary file %s to %s", curr_file->filename, target);
  }
}

// Reports and rewrites the file as do_error_header does, but ignores count and suffix and does no
// rename, so the file keeps its name.
void do_problem_header(file_info_t *curr_file, file_info_t *output_file, int /*count*/, header_t *header_rec,
                       const char * /*suffix*/, const char *format, ...) {
  if (null_arguments("do_problem_header", curr_file, output_file, header_rec)) return;
  std::va_list ap;
  va_start(ap, format);
  report_problem("do_problem_header", curr_file, header_rec, format, ap);
  va_end(ap);
}
