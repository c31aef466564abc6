// Process-time measurement for the build statistics.
#include <sys/times.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "morvit.h"

void _morvitTimingStart(morvit_timing *t) { times(&t->start); }
void _morvitTimingEnd(morvit_timing *t) { times(&t->end); }

// The tick rate is cached in a static. After a failure it is reset to 0, so the next call asks
// again, and this call returns 0. The result is user plus system ticks in seconds: 250 ticks at
// 100 per second give 2.5.
long double _morvitTimingDiff(const morvit_timing *t) {
  static long ticks = 0;  // asked of the system once
  if (ticks <= 0) {
    errno = 0;
    ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) {
      ticks = 0;
      std::fprintf(stderr, "%s: _morvitTimingDiff: can't get clock ticks: ", prog);
      std::perror("sysconf");
      return 0;
    }
  }
  long double end = static_cast<long double>(t->end.tms_utime) + t->end.tms_stime;
  long double start = static_cast<long double>(t->start.tms_utime) + t->start.tms_stime;
  return (end - start) / ticks;
}
