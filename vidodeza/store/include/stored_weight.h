// The weight of a keyword as the integer of a parser record and as the double of a stored
// keyword record. The parser weighs keywords as doubles and writes w x 2147483647 truncated
// toward zero; the loader stores the double that gives that integer back; the parser copies
// the keywords of an unchanged page from the stored site with the same rule, so that the
// copy's records equal the first parse's.
#ifndef PAGESIFT_STORE_STORED_WEIGHT_H
#define PAGESIFT_STORE_STORED_WEIGHT_H

#include <cstdint>

// The integer of an infinitely rare keyword, and of every weight whose product does not fit.
inline constexpr std::uint32_t STORED_WEIGHT_INFINITE = 0x80000000u;
inline constexpr double STORED_WEIGHT_SCALE = 2147483647.0;

// weight x 2147483647 truncated toward zero when that fits in 32 signed bits, else
// STORED_WEIGHT_INFINITE (infinities, NaN, out of range).
std::uint32_t stored_weight_to_size(double weight);

// The inverse, as the double of a stored keyword record: STORED_WEIGHT_INFINITE is +infinity;
// any other value v gives the double d nearest v / 2147483647 for which
// stored_weight_to_size(d) is v again.
double stored_weight_from_size(std::uint32_t size);

#endif  // PAGESIFT_STORE_STORED_WEIGHT_H
