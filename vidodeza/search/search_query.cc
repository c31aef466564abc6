// The total order of search results.
#include "search_query.h"

bool rank_before(const result_rank &a, const result_rank &b) {
  if (a.infinite != b.infinite) return a.infinite > b.infinite;
  if (a.finite != b.finite) return a.finite > b.finite;
  if (a.site != b.site) return a.site < b.site;
  return a.recno < b.recno;
}
