// The final order of a page's keywords: heaviest first, NaN weights last, and the present
// order kept among equal weights (a stable sort; -0 and +0 are equal weights).
//
// A page's weights take few distinct values, since they are built from small counts (the
// occurrences of a stem group, the sites that hold it). So instead of comparing keywords,
// the order finds the distinct weights, sorts those, and deals the keywords out to them in
// their present order.
#ifndef PAGESIFT_VIDODEZA_KEYWORD_WEIGHT_ORDER_H
#define PAGESIFT_VIDODEZA_KEYWORD_WEIGHT_ORDER_H

#include <cstdint>

#include "keyword_elmt.h"

// A number for weight w that orders as the sort does: heavier weights get smaller numbers,
// equal weights equal numbers, every NaN the largest number.
std::uint64_t weight_order_key(double w);

// Sorts list[0 .. count-1] by weight_order_key(), stably. False (the list untouched) when
// memory runs out.
bool sort_by_weight(keyword_elmt_t **list, int count);

#endif  // PAGESIFT_VIDODEZA_KEYWORD_WEIGHT_ORDER_H
