// The build driver: runs the enabled stages (infix, level, paged) in that order.
#include <cstdio>

#include "morvit.h"

// A failing stage stops the build with a message and returns 0, which skips the later stages and
// the report. Statistics are zeroed and the total timer started only when statistics or debug
// output is requested. The stats line ends with the total elapsed time.
int morvitBuild(morvit_config *cf) {
  morvit_timing total{};
  if (cf->printStats || cf->printDebug) {
    _morvitZeroStats(cf);
    _morvitTimingStart(&total);
  }
  if (cf->doInfix && !_morvitInfixBuild(cf)) {
    std::fprintf(stderr, "%s: morvitBuild: morvitInfixBuild() failed.\n", prog);
    return 0;
  }
  if (cf->doLevels && !_morvitLevelBuild(cf)) {
    std::fprintf(stderr, "%s: morvitBuild: morvitLevelBuild() failed.\n", prog);
    return 0;
  }
  if (cf->doPaged && !_morvitPagedBuild(cf)) {
    std::fprintf(stderr, "%s: morvitBuild: morvitPagedBuild() failed.\n", prog);
    return 0;
  }
  if (cf->printStats) {
    _morvitTimingEnd(&total);
    std::printf("# skip_nodes start_nodes total_nodes max_skip max_height\n");
    std::printf("stats %lu %lu %lu %lu %lu %.3f\n", cf->statsIntNodes, cf->statsExtNodes,
                cf->statsNodesOutput, cf->statsMaxSkip, cf->statsMaxHeight,
                static_cast<double>(_morvitTimingDiff(&total)));
  }
  if (cf->printDebug)
    std::printf("\nLoaded %lu nodes, wrote %lu\n", cf->debugNodesLoaded, cf->debugNodesWritten);
  return 1;
}
