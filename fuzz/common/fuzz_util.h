// Helpers shared by the fuzz targets.
//
// Every fuzzer process gets one private scratch directory, made on first use and removed
// when the process exits normally; targets whose code reads files write each input there
// under a fixed name, so no run touches another process's files.
#ifndef PAGESIFT_FUZZ_UTIL_H
#define PAGESIFT_FUZZ_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "unique_file.h"

namespace fuzz {

// The process's scratch directory (absolute path). Ends the process when it cannot be made.
const std::string &scratch_dir();
// Makes `relative` (and its parents) as directories below the scratch directory; returns its
// path.
std::string make_dir(const std::string &relative);
// Replaces the file `relative` below the scratch directory with `bytes`; returns its path.
std::string write_file(const std::string &relative, std::string_view bytes);
// The file `relative` below the scratch directory, replaced by `bytes` and opened for
// reading and writing at its start.
unique_file open_with(const std::string &relative, std::string_view bytes);
// Everything in the stream from its start.
std::string contents(std::FILE *fp);
// Ends the process with a message on standard error; libFuzzer then keeps the input.
[[noreturn, gnu::format(printf, 1, 2)]] void fail(const char *format, ...);

}  // namespace fuzz

// Stops the fuzzer on a broken property, naming the expression.
#define FUZZ_CHECK(cond)                                                       \
  do {                                                                         \
    if (!(cond)) ::fuzz::fail("%s:%d: check failed: %s", __FILE__, __LINE__, #cond); \
  } while (0)

#endif  // PAGESIFT_FUZZ_UTIL_H
