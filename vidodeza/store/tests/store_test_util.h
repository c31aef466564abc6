// Helpers of the store library's tests.
#ifndef PAGESIFT_STORE_TESTS_STORE_TEST_UTIL_H
#define PAGESIFT_STORE_TESTS_STORE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>

#include "outcome.h"

namespace store_test {

// Success, or a failure that shows the outcome's message: ASSERT_TRUE(succeeded(site.open(p))).
inline ::testing::AssertionResult succeeded(const outcome &o) {
  if (o.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << o.message();
}

// A failure whose message holds `part`.
inline ::testing::AssertionResult failed_with(const outcome &o, const std::string &part) {
  if (o.ok()) return ::testing::AssertionFailure() << "succeeded, expected a failure with \"" << part << "\"";
  if (o.message().find(part) == std::string::npos)
    return ::testing::AssertionFailure() << "failed with \"" << o.message() << "\", not \"" << part << "\"";
  return ::testing::AssertionSuccess();
}

}  // namespace store_test

#endif  // PAGESIFT_STORE_TESTS_STORE_TEST_UTIL_H
