// Runs a command and prints what it cost, as "NAME_figure value unit" lines:
//
//   stridx_build_measure NAME COMMAND [ARG...]
//
// wall seconds, CPU seconds (user + system; steadier than wall time on a shared machine),
// peak resident memory, peak anonymous memory (sampled from /proc/PID/status every
// millisecond, since the kernel keeps no peak of it) and the read- and write-type system
// calls the process made (/proc/PID/io, read while the process is a zombie).  The command's
// exit status is passed on.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// A "Name:  value" field of a /proc file, or -1.
long proc_field(const std::string &path, const char *name) {
  std::ifstream in(path);
  std::string line;
  const std::size_t len = std::strlen(name);
  while (std::getline(in, line))
    if (line.compare(0, len, name) == 0 && line.size() > len && line[len] == ':')
      return std::strtol(line.c_str() + len + 1, nullptr, 10);
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s NAME COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  long peak_anon_kb = 0;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      std::perror("waitid");
      return 1;
    }
    if (info.si_pid == pid) break;
    peak_anon_kb = std::max(peak_anon_kb, proc_field(proc + "/status", "RssAnon"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto t1 = std::chrono::steady_clock::now();
  const long syscr = proc_field(proc + "/io", "syscr");
  const long syscw = proc_field(proc + "/io", "syscw");
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) {
    std::perror("wait4");
    return 1;
  }
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::printf("%s_seconds %.3f s\n", name.c_str(), std::chrono::duration<double>(t1 - t0).count());
  std::printf("%s_cpu_seconds %.3f s\n", name.c_str(), cpu);
  std::printf(
      "%s_system_seconds %.3f s\n", name.c_str(),
      static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6);
  std::printf("%s_peak_rss %.1f MB\n", name.c_str(),
              static_cast<double>(ru.ru_maxrss) * 1024 / 1e6);
  std::printf("%s_peak_anon %.1f MB\n", name.c_str(),
              static_cast<double>(peak_anon_kb) * 1024 / 1e6);
  if (syscr >= 0 && syscw >= 0)
    std::printf("%s_read_write_calls %ld calls\n", name.c_str(), syscr + syscw);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "%s: %s ended by signal %d\n", argv[0], argv[2], WTERMSIG(status));
  return 1;
}
