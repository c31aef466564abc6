#include "page_compress.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

outcome filter_through(const std::vector<std::string> &program, const std::string &path, std::string *out) {
  const std::string name = program[0].substr(program[0].rfind('/') + 1);
  const outcome failed = outcome::failure(name + " failed on " + path);
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failed;
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    close(in);
    return failed;
  }
  std::vector<std::string> words = program;
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(in);
    close(pipefd[0]);
    close(pipefd[1]);
    return failed;
  }
  if (pid == 0) {
    dup2(in, STDIN_FILENO);
    dup2(pipefd[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in);
  close(pipefd[1]);
  out->clear();
  char buf[8192];
  for (;;) {
    const ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? outcome::success() : failed;
}
