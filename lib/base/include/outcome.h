// The outcome of an operation of the suite's own code: success, or a failure with one
// message for people. Functions return it instead of a bool and an error string; only a
// program's main turns it into an exit status (tools/common: exit_status_of).
//
//   outcome load(...) {
//     if (::rename(from, to) != 0) return outcome::system_failure("can't rename " + from);
//     ...
//     return outcome::success();
//   }
//   if (outcome o = load(...); !o.ok()) { report(o); return exit_status_of(o); }
//
// Two kinds of failure: `failed` (the work could not be done: a file that cannot be read or
// written, a damaged database; exit status 1) and `bad_input` (what the caller asked for is
// refused: a malformed argument, a query over its limits; exit status 2).
#ifndef PAGESIFT_BASE_OUTCOME_H
#define PAGESIFT_BASE_OUTCOME_H

#include <cerrno>
#include <string>
#include <utility>

class [[nodiscard]] outcome {
 public:
  enum class kind { ok, failed, bad_input };

  outcome() = default;  // success
  static outcome success() { return outcome(); }
  static outcome failure(std::string message) { return outcome(kind::failed, std::move(message)); }
  static outcome bad_input(std::string message) {
    return outcome(kind::bad_input, std::move(message));
  }
  // A failure of a system call: "WHAT: the system's error text" for error number `err`.
  static outcome system_failure(const std::string &what, int err = errno);

  bool ok() const { return kind_ == kind::ok; }
  kind what() const { return kind_; }
  const std::string &message() const { return message_; }

  // The same outcome with "CONTEXT: " before its message (success stays success).
  outcome with_context(const std::string &context) const;

 private:
  outcome(kind k, std::string message) : kind_(k), message_(std::move(message)) {}

  kind kind_ = kind::ok;
  std::string message_;
};

// A message built like printf's output.
std::string string_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif  // PAGESIFT_BASE_OUTCOME_H
