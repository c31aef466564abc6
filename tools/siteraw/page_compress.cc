/*
 * Forks a child that runs the program with the file as its standard input and the write end of a
 * pipe as its standard output. The parent reads the pipe to its end, then waits for the child and
 * accepts only exit status 0.
 */
#include "page_compress.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "eintr.h"
#include "unique_fd.h"

outcome filter_through(const std::vector<std::string> &program, const std::string &path, std::string *out) {
  const std::string name = program[0].substr(program[0].rfind('/') + 1);
  const outcome failed = outcome::failure(name + " failed on " + path);
  unique_fd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return failed;
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return failed;
  unique_fd from_child(pipefd[0]);
  unique_fd to_parent(pipefd[1]);
  std::vector<std::string> words = program;
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return failed;
  if (pid == 0) {
    dup2(in.get(), STDIN_FILENO);
    dup2(to_parent.get(), STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Closing the parent's copies, above all the pipe's write end, lets read return 0 once the child
  // exits; otherwise the loop below would never end.
  in.reset();
  to_parent.reset();
  out->clear();
  char buf[8192];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return read(from_child.get(), buf, sizeof buf); });
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  from_child.reset();
  int status = 0;
  retry_eintr([&] { return waitpid(pid, &status, 0); });
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? outcome::success() : failed;
}
