// The weight rule of keyword records, both ways.
#include "stored_weight.h"

#include <cmath>
#include <limits>

std::uint32_t stored_weight_to_size(double weight) {
  const double product = weight * STORED_WEIGHT_SCALE;
  if (!(product > -2147483649.0 && product < 2147483648.0)) return STORED_WEIGHT_INFINITE;  // NaN too
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(product));
}

double stored_weight_from_size(std::uint32_t size) {
  if (size == STORED_WEIGHT_INFINITE) return std::numeric_limits<double>::infinity();
  const auto v = static_cast<std::int32_t>(size);
  double d = static_cast<double>(v) / STORED_WEIGHT_SCALE;
  // Division and multiplication may each round; step the double until the product
  // truncates to v. A few steps at most: both roundings are within an ulp.
  for (int i = 0; i < 8; ++i) {
    const auto back = static_cast<std::int32_t>(stored_weight_to_size(d));
    if (back == v) break;
    d = std::nextafter(d, back < v ? std::numeric_limits<double>::infinity()
                                   : -std::numeric_limits<double>::infinity());
  }
  return d;
}
