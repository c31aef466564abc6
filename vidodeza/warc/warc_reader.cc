#include "warc_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "header_text.h"

namespace {

constexpr size_t kMaxHeaderLine = 64 * 1024;
constexpr size_t kMaxHeader = 1 << 20;
constexpr std::string_view kRecordStart = "WARC/1.";

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

using header_text::lower;
using header_text::trim;

// The uncompressed stream for reading the lines of a record header. A line may go on in
// the next gzip member, but the next member is only entered when the bytes at hand hold no
// line end: a header that ends with its member must leave the member boundary in sight.
class stream_source : public block_source {
 public:
  explicit stream_source(warc_input &in) : in_(in) {}
  std::string_view ensure(size_t n) override {
    for (;;) {
      const std::string_view a = in_.ensure(n);
      if (a.size() >= n || a.find('\n') != std::string_view::npos ||
          in_.state() != warc_input::status::member_end || !in_.next_member()) {
        return a;
      }
    }
  }
  void consume(size_t n) override { in_.consume(n); }

 private:
  warc_input &in_;
};

void store_field(warc_record *rec, std::string_view name, std::string_view value, bool *has_length,
                 bool *bad_length) {
  const std::string key = lower(trim(name));
  value = trim(value);
  if (key == "warc-type") {
    rec->type = lower(value);
  } else if (key == "warc-target-uri") {
    // Archives of the first version of the format often write the URI in angle brackets.
    if (value.size() >= 2 && value.front() == '<' && value.back() == '>') value = value.substr(1, value.size() - 2);
    rec->target_uri = std::string(value);
  } else if (key == "warc-date") {
    rec->date = std::string(value);
  } else if (key == "warc-ip-address") {
    rec->ip_address = std::string(value);
  } else if (key == "warc-profile") {
    rec->profile = std::string(value);
  } else if (key == "content-type") {
    rec->content_type = lower(value);
  } else if (key == "warc-truncated") {
    rec->truncated = lower(value);
  } else if (key == "content-length") {
    const bool digits = !value.empty() && value.size() <= 18 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || *has_length) {
      *bad_length = true;
      return;
    }
    *has_length = true;
    rec->length = std::stoull(std::string(value));
  }
}

}  // namespace

std::string warc_reader::where_now() const {
  if (in_.compressed()) {
    if (in_.at_member_start()) return "record at offset " + std::to_string(in_.member_offset());
    return "record at uncompressed offset " + std::to_string(in_.offset());
  }
  return "record at offset " + std::to_string(in_.offset());
}

void warc_reader::skip_damaged(const std::string &where, const std::string &what, bool report) {
  ++damaged_;
  if (report && !quiet_resync_) warn_(where, what + ", skipped");
  quiet_resync_ = true;
  resync();
}

void warc_reader::resync() {
  if (in_.state() == warc_input::status::damaged) {
    in_.resync();
    return;
  }
  if (aligned_ && in_.compressed()) {
    // One member per record: the next record starts with the next member.
    while (in_.state() == warc_input::status::ok) {
      const std::string_view a = in_.ensure(warc_input::kWindow);
      in_.consume(a.size());
    }
    in_.consume(in_.available().size());
    return;
  }
  for (;;) {
    std::string_view a = in_.ensure(1 << 16);
    if (starts_with(a, kRecordStart)) return;
    if (a.size() <= kRecordStart.size()) {
      if (in_.state() == warc_input::status::member_end) {
        in_.consume(a.size());
        if (!in_.next_member()) return;
        if (starts_with(in_.ensure(kRecordStart.size()), kRecordStart)) return;
        continue;
      }
      if (in_.state() != warc_input::status::ok) {
        in_.consume(a.size());
        return;
      }
    }
    const size_t hit = a.find(std::string("\n").append(kRecordStart));
    if (hit != std::string_view::npos) {
      in_.consume(hit + 1);
      return;
    }
    in_.consume(a.size() - kRecordStart.size());
  }
}

// The input reported trouble while a record was being read: decides what comes next.
// Returns true when reading may go on (the damage was reported and skipped).
bool warc_reader::stream_trouble(const std::string &where) {
  switch (in_.state()) {
    case warc_input::status::damaged:
      skip_damaged(where, in_.problem(), true);
      return true;
    case warc_input::status::io_error:
      problem_ = in_.problem();
      return false;
    default:
      truncated_ = true;
      warn_(where, "the archive ends inside this record");
      return false;
  }
}

warc_reader::next_result warc_reader::next(warc_record *rec) {
  block_ = block_state::whole;
  left_ = 0;
  for (;;) {
    if (truncated_) return next_result::truncated;
    const std::string_view a = in_.ensure(1);
    if (a.empty()) {
      switch (in_.state()) {
        case warc_input::status::member_end:
          in_.next_member();
          continue;
        case warc_input::status::eof: return next_result::end;
        case warc_input::status::truncated:
          truncated_ = true;
          warn_(where_now(), "the archive ends inside a gzip member");
          return next_result::truncated;
        case warc_input::status::damaged:
          ++damaged_;
          if (!quiet_resync_) warn_(where_now(), in_.problem() + ", skipped");
          quiet_resync_ = true;
          in_.resync();
          continue;
        default: problem_ = in_.problem(); return next_result::failed;
      }
    }
    if (a[0] == '\r' || a[0] == '\n') {
      in_.consume(1);
      continue;
    }

    *rec = warc_record{};
    where_ = where_now();
    aligned_ = in_.at_member_start();
    stream_source src(in_);
    std::string line;
    line_result r = read_line(src, kMaxHeaderLine, &line);
    if (r == line_result::end) {
      if (stream_trouble(where_)) continue;
      return in_.state() == warc_input::status::io_error ? next_result::failed : next_result::truncated;
    }
    if (r == line_result::too_long || !starts_with(trim(line), "WARC/")) {
      skip_damaged(where_, "no archive record starts here", true);
      continue;
    }
    rec->version = std::string(trim(line));
    rec->where = where_;
    bool has_length = false, bad_length = false, bad_line = false;
    std::string name, value;
    size_t total = 0;
    for (;;) {
      r = read_line(src, kMaxHeaderLine, &line);
      if (r != line_result::ok) break;
      total += line.size() + 2;
      if (line.empty() || total > kMaxHeader) break;
      if (line.front() == ' ' || line.front() == '\t') {
        value += ' ';
        value += trim(line);
        continue;
      }
      if (!name.empty()) store_field(rec, name, value, &has_length, &bad_length);
      const size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) {
        bad_line = true;
        break;
      }
      name = line.substr(0, colon);
      value = line.substr(colon + 1);
    }
    if (r == line_result::end) {
      if (stream_trouble(where_)) continue;
      return in_.state() == warc_input::status::io_error ? next_result::failed : next_result::truncated;
    }
    if (r == line_result::too_long || total > kMaxHeader || bad_line) {
      skip_damaged(where_, "bad record header", true);
      continue;
    }
    if (!name.empty()) store_field(rec, name, value, &has_length, &bad_length);
    if (!has_length || bad_length) {
      skip_damaged(where_, "bad or missing Content-Length", true);
      continue;
    }
    if (!starts_with(rec->version, kRecordStart)) {
      // Another version of the format: its block is passed over by its length.
      left_ = rec->length;
      block_ = block_state::reading;
      warn_(where_, "unknown format version " + rec->version + ", skipped");
      ++damaged_;
      finish(true);
      if (truncated_) return next_result::truncated;
      continue;
    }
    quiet_resync_ = false;
    left_ = rec->length;
    block_ = block_state::reading;
    return next_result::record;
  }
}

std::string_view warc_reader::ensure(size_t n) {
  if (block_ != block_state::reading) return {};
  if (n > left_) n = static_cast<size_t>(left_);
  if (n == 0) return {};
  for (;;) {
    const std::string_view a = in_.ensure(n);
    if (a.size() >= n) return a.substr(0, n);
    switch (in_.state()) {
      case warc_input::status::member_end: {
        // A record that began with its member should end in it: the bytes at hand are
        // handed out first, and the next member is looked at only when more are needed.
        if (aligned_ && !a.empty()) return a;
        if (!in_.next_member()) continue;  // eof or damaged: handled on the next turn
        if (aligned_ && starts_with(in_.ensure(kRecordStart.size()), kRecordStart)) {
          // The block claims bytes of the next member, which starts a record of its own.
          block_ = block_state::overrun;
          return {};
        }
        continue;
      }
      case warc_input::status::damaged:
      case warc_input::status::io_error:
        block_ = block_state::damaged;
        return a;
      default:
        block_ = block_state::cut;
        return a;
    }
  }
}

void warc_reader::consume(size_t n) {
  in_.consume(n);
  left_ -= n;
}

bool warc_reader::finish(bool already_reported) {
  while (block_ == block_state::reading && left_ > 0) {
    const std::string_view a = ensure(static_cast<size_t>(std::min<std::uint64_t>(left_, 1 << 20)));
    if (a.empty()) break;
    consume(a.size());
  }
  if (block_ == block_state::reading && left_ == 0) block_ = block_state::whole;
  switch (block_) {
    case block_state::overrun:
      ++damaged_;
      if (!already_reported) warn_(where_, "Content-Length runs past the record's gzip member, skipped");
      // The stream stands at the start of the next record.
      return false;
    case block_state::cut:
      truncated_ = true;
      warn_(where_, "the archive ends inside this record");
      return false;
    case block_state::damaged:
      if (in_.state() == warc_input::status::io_error) {
        truncated_ = true;
        problem_ = in_.problem();
        warn_(where_, in_.problem());
        return false;
      }
      ++damaged_;
      if (!already_reported) warn_(where_, in_.problem() + ", skipped");
      quiet_resync_ = true;
      in_.resync();
      return false;
    default: break;
  }
  block_ = block_state::whole;
  // The end marker "\r\n\r\n" (or "\n\n"); a file or member that ends instead, or a
  // record that follows at once, is taken as well.
  const std::string_view a = in_.ensure(4);
  if (starts_with(a, "\r\n\r\n")) {
    in_.consume(4);
    return true;
  }
  if (starts_with(a, "\n\n")) {
    in_.consume(2);
    return true;
  }
  if (a.size() < 4 && a.find_first_not_of("\r\n") == std::string_view::npos) {
    in_.consume(a.size());
    return true;
  }
  if (starts_with(in_.ensure(kRecordStart.size()), kRecordStart)) return true;
  ++damaged_;
  if (!already_reported && !quiet_resync_) warn_(where_, "record not followed by its end marker (wrong Content-Length?), skipped");
  quiet_resync_ = true;
  resync();
  return false;
}
