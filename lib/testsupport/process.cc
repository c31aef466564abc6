// Running programs from the tests.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "anonymous_file.h"
#include "eintr.h"
#include "testsupport.h"

namespace testsupport {

namespace {

// argv[0] as a path to execute: itself when it holds a '/', else the first executable file of
// that name in PATH; "" when there is none.
std::string program_path(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  const char *path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

// The environment of a child: this process's, with options.env set over it.
std::vector<std::string> child_environment(const run_options &options) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto &[n, v] : options.env) replaced = replaced || n == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto &[n, v] : options.env) env.push_back(n + "=" + v);
  return env;
}

// Starts argv with standard output and standard error sent to out_fd and standard input read
// from in_fd (-1: the test's own); the child's pid. Tests run programs from several threads,
// so everything that allocates is done before the fork: between fork and exec the child makes
// only async-signal-safe calls (another thread may have held the allocator's lock at the fork).
pid_t spawn(const std::vector<std::string> &argv, const run_options &options, int out_fd, int in_fd) {
  if (argv.empty()) throw std::invalid_argument("no program to run");
  std::vector<std::string> words = argv;
  std::vector<char *> args;
  for (std::string &w : words) args.push_back(w.data());
  args.push_back(nullptr);
  std::vector<std::string> env = child_environment(options);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = program_path(argv[0]);
  const char *cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  struct rlimit rl;
  rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.limits.file_size);

  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;

  if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(126);
  if (in_fd >= 0) ::dup2(in_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(out_fd, STDERR_FILENO);
  if (options.limits.file_size >= 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &rl);
  }
  if (!program.empty()) ::execve(program.c_str(), args.data(), envp.data());
  ::_exit(127);
}

// Reaps pid: its exit status, or 128 + signal.
int reap(pid_t pid) {
  int status = 0;
  if (retry_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0) throw std::runtime_error("waitpid failed");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The file that options.input names as a program's standard input, at its start; none when
// the program reads the test's own.
unique_fd input_file(const run_options &options) {
  unique_fd in;
  if (options.input) {
    in = anonymous_file();
    if (!write_all(in.get(), options.input->data(), options.input->size()) || ::lseek(in.get(), 0, SEEK_SET) != 0) {
      throw std::runtime_error("can't write a program's input");
    }
  }
  return in;
}

}  // namespace

run_result run_program(const std::vector<std::string> &argv, const run_options &options) {
  const unique_fd out = anonymous_file();
  const unique_fd in = input_file(options);
  const pid_t pid = spawn(argv, options, out.get(), in.get());
  if (options.limits.kill_after_us >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(options.limits.kill_after_us));
    ::kill(pid, SIGKILL);
  }
  run_result r;
  r.status = reap(pid);
  r.output = fd_bytes(out.get());
  return r;
}

std::string built_programs_dir() { return std::string(PAGESIFT_BINARY_DIR) + "/bin"; }

std::string built_program(const std::string &name) { return built_programs_dir() + "/" + name; }

background_process::background_process(const std::vector<std::string> &argv, const run_options &options) {
  out_ = anonymous_file();
  const unique_fd in = input_file(options);
  pid_ = spawn(argv, options, out_.get(), in.get());
}

background_process::~background_process() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  retry_eintr([&] { return ::waitpid(pid_, &status, 0); });
}

void background_process::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

std::string background_process::output() const { return fd_bytes(out_.get()); }

int background_process::wait() {
  const int status = reap(pid_);
  pid_ = -1;
  return status;
}

}  // namespace testsupport
