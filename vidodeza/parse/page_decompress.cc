// Running the decompression program of a compressed page: fork, then exec with an
// argument vector (no command shell ever sees the names), then wait.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "eintr.h"
#include "lang_parsers.h"
#include "parse_globals.h"
#include "parse_rec.h"

namespace {

// Splits at blanks and tabs only, with no quoting, so "/bin/gzip  -d" gives "/bin/gzip" and "-d";
// a run of blanks gives no empty word.
std::vector<std::string> split_blanks(const char *text) {
  std::vector<std::string> words;
  std::string word;
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(*c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

status_t run_uncompress(const char *ctmpname) {
  std::vector<std::string> words = split_blanks(uncompress_pgm);
  if (words.empty()) {
    error(A_ERR, "parse_rec", PARSE_REC_006, uncompress_pgm, ENOENT);
    return ERROR;
  }
  // The extra options come after the configured ones, and the compressed name comes last.
  words.emplace_back("-f");
  if (compress_flag == 2) words.emplace_back("-n");
  words.emplace_back(ctmpname);
  std::vector<char *> argv;
  // argv points into words, so words must live until execv has run.
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The child reports a failed exec through a close-on-exec pipe; a successful exec closes
  // the pipe without a byte.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error(A_ERR, "parse_rec", PARSE_REC_006, uncompress_pgm, errno);
    return ERROR;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    error(A_ERR, "parse_rec", PARSE_REC_006, uncompress_pgm, err);
    return ERROR;
  }
  if (pid == 0) {
    close(report[0]);
    // Standard input comes from /dev/null, so the program reads nothing from the parser's own
    // input.
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      if (devnull != STDIN_FILENO) close(devnull);
    }
    // execv does no PATH search, so the first word must be the path of the program file.
    execv(argv[0], argv.data());
    const int err = errno;
    // errno is saved before write can change it; _exit skips the atexit handlers and stdio buffers
    // copied from the parent.
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int exec_errno = 0;
  const ssize_t got = retry_eintr([&] { return read(report[0], &exec_errno, sizeof exec_errno); });
  close(report[0]);
  int status = 0;
  // The child is reaped even when exec failed, so no zombie stays behind.
  retry_eintr([&] { return waitpid(pid, &status, 0); });
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    error(A_ERR, "parse_rec", PARSE_REC_006, uncompress_pgm, exec_errno);
    return ERROR;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error(A_ERR, "parse_rec", PARSE_REC_007, uncompress_pgm, ctmpname,
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return ERROR;
  }
  return A_OK;
}
