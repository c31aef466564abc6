// The one reporting function, error(), and the suite's log file.
//
// A report is one line, formatted on the stack into a fixed buffer and written
// with one print followed by a flush, so that reports of several processes
// appending to the same log interleave as whole lines. A line longer than the
// buffer is cut and still ends in a newline.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bounded_copy.h"
#include "file_info.h"
#include "time_convert.h"
#include "zindle_dirs.h"
#include "zindle_error.h"

namespace {

// The longest report line written, newline included.
constexpr std::size_t kLineMax = 2048;

struct report_kind {
  const char *word;
  bool to_stdout;  // default stream while no log is open
};

// Indexed by etype - A_INFO.
constexpr report_kind kKinds[] = {
    {"INFO", false},                 // A_INFO
    {"WARNING", true},               // A_WARN
    {"SYSTEM CALL WARNING", false},  // A_SYSWARN
    {"INTERNAL ERROR", false},       // A_INTERR
    {"ERROR", false},                // A_ERR
    {"SYSTEM CALL ERROR", false},    // A_SYSERR
    {"FATAL", false},                // A_FATAL
    {"", true},                      // A_SILENT
};
static_assert(std::size(kKinds) == A_SILENT - A_INFO + 1);

// The log state of the process.
file_info_t log_file = {{0}, {nullptr}, nullptr, 0, 0};
Etype alog_level = A_INFO;
pathname_t prog_name = {0};
pathname_t logname_buffer = {0};

bool log_is_open() { return log_file.fp_or_dbm.fp != nullptr; }

// Appends formatted text to a fixed line buffer, cutting at its end.
class line_builder {
 public:
  void append(const char *text) { append_n(text, std::strlen(text)); }

  void append_n(const char *text, std::size_t n) {
    const std::size_t room = kBody - len_;
    if (n > room) n = room;
    std::memcpy(buf_ + len_, text, n);
    len_ += n;
  }

  [[gnu::format(printf, 2, 0)]] void vappend(const char *format, std::va_list ap) {
    const std::size_t room = kBody - len_;
    const int n = std::vsnprintf(buf_ + len_, room + 1, format, ap);
    if (n > 0) len_ += static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
  }

  // Ends the line with a newline (always room for it) and returns its length.
  std::size_t finish() {
    buf_[len_++] = '\n';
    buf_[len_] = '\0';
    return len_;
  }

  const char *data() const { return buf_; }

 private:
  static constexpr std::size_t kBody = kLineMax - 2;  // room for "\n" and the terminator
  char buf_[kLineMax];
  std::size_t len_ = 0;
};

const char *or_empty(const char *s) { return s ? s : ""; }

}  // namespace

void verror(Etype etype, const char *function, const char *format, std::va_list ap) {
  const int saved_errno = errno;

  if (etype < A_INFO || etype > A_SILENT) {
    std::fprintf(stderr, "# INTERNAL ERROR: error: unknown error type, '%d'.\n", static_cast<int>(etype));
    std::fflush(stderr);
    errno = saved_errno;
    return;
  }
  const report_kind &kind = kKinds[etype - A_INFO];

  FILE *out;
  line_builder line;
  if (log_is_open()) {
    out = log_file.fp_or_dbm.fp;
    char pid[32];
    std::snprintf(pid, sizeof pid, " (%ld) ", static_cast<long>(::getpid()));
    line.append_n(prog_name, zindle::fixed_len(prog_name));
    line.append(pid);
    line.append(or_empty(cvt_to_usertime(static_cast<date_time_t>(std::time(nullptr)), 1)));
    line.append(" ");
  } else {
    out = kind.to_stdout ? stdout : stderr;
    line.append("# ");
  }
  line.append(kind.word);
  line.append(": ");
  line.append(or_empty(function));
  line.append(": ");
  if (format) line.vappend(format, ap);
  if (etype == A_SYSERR) {
    const char *text = ::strerrordesc_np(saved_errno);
    line.append(": ");
    line.append(text ? text : "unlisted error");
  }
  const std::size_t n = line.finish();
  std::fwrite(line.data(), 1, n, out);
  std::fflush(out);
  errno = saved_errno;
}

void error(Etype etype, const char *function, const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  verror(etype, function, format, ap);
  va_end(ap);
}

status_t open_alog(const char *a_logfile, Etype log_level, const char *program_name) {
  if (log_is_open()) {
    error(A_ERR, "open_alog", "Attempt to open log that is already open already open");
    return ERROR;
  }
  alog_level = log_level;

  pathname_t path;
  if (a_logfile) {
    if (!zindle::copy_cut(path, a_logfile)) {
      error(A_ERR, "open_alog", "Can't open log file %s", a_logfile);
      return ERROR;
    }
  } else if (std::snprintf(path, sizeof path, "%s/%s/%s", get_zindle_home(), "logs", "zindle.log") >=
             static_cast<int>(sizeof path)) {
    error(A_ERR, "open_alog", "Can't open log file %s", path);
    return ERROR;
  }

  FILE *fp = std::fopen(path, "a");
  if (!fp) {
    error(A_ERR, "open_alog", "Can't open log file %s", path);
    return ERROR;
  }
  std::memcpy(log_file.filename, path, sizeof path);
  log_file.fp_or_dbm.fp = fp;
  log_file.ptr = nullptr;
  log_file.size = 0;
  log_file.offset = -1;

  if (::fcntl(::fileno(fp), F_SETFL, O_APPEND | O_NONBLOCK) == -1) {
    error(A_ERR, "open_alog", "Can't set file options on log file %s", path);
    return ERROR;
  }
  zindle::copy_cut(prog_name, or_empty(program_name));

  // Standard error is pointed at the log by descriptor, so that a failure leaves
  // the old standard error in place instead of closing it.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd == -1 || (std::fflush(stderr), ::dup2(fd, STDERR_FILENO)) == -1) {
    if (fd != -1) ::close(fd);
    error(A_ERR, "open_alog", "Can't redirect stderr to the log file %s", path);
    return ERROR;
  }
  ::close(fd);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return A_OK;
}

status_t close_alog(void) {
  if (!log_is_open()) {
    error(A_INTERR, "close_alog", "Attempt to close log file that is not open");
    return ERROR;
  }
  if (close_file(&log_file) == ERROR) {
    error(A_SYSERR, "close_alog", "Error trying to close log %s", log_file.filename);
    return ERROR;
  }
  std::memset(&log_file, 0, sizeof log_file);
  return A_OK;
}

char *get_zindle_logname(void) {
  zindle::copy_cut(logname_buffer, std::string_view(log_file.filename, zindle::fixed_len(log_file.filename)));
  return logname_buffer;
}
