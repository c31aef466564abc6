// Runs one program as a child and measures it, for the benchmarks' run.sh scripts: prints
// "SECONDS KIB EXIT_STATUS CPU_SECONDS" on one line (wall time, peak resident memory, exit
// status or 128 + signal, CPU time user plus system). The program's own output is discarded,
// so that its reports do not mix with the figures.
#ifndef PAGESIFT_BENCH_MEASURED_RUN_H
#define PAGESIFT_BENCH_MEASURED_RUN_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

// Runs argv[0] with argv (null-terminated) inside dir (the current directory when dir is
// null) and prints the line; returns 0, or 1 when the child can't be started or waited for.
inline int run_measured(const char *dir, char **argv) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    if (dir != nullptr && chdir(dir) != 0) _exit(126);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) return 1;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::printf("%.6f %ld %d %.6f\n", secs, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
              cpu);
  return 0;
}

#endif
