// GoogleTest assertions on outcomes, showing the outcome's message when they fail.
#ifndef PAGESIFT_TESTSUPPORT_OUTCOME_ASSERTIONS_H
#define PAGESIFT_TESTSUPPORT_OUTCOME_ASSERTIONS_H

#include <gtest/gtest.h>

#include <string>

#include "outcome.h"

namespace testsupport {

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

}  // namespace testsupport

#endif  // PAGESIFT_TESTSUPPORT_OUTCOME_ASSERTIONS_H
