// The default index-points function: every byte of a window is an index point.
#include "morvit.h"

void _morvitSetIndexPoints(void *run, morvit_mark_fn mark, long n, const char *, void *) {
  for (long i = 0; i < n; ++i) mark(run, i);
}
