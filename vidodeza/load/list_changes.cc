#include "list_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "eintr.h"
#include "merge_sources.h"
#include "unique_fd.h"

namespace {

inline bool before(const list_changes::record &a, const list_changes::record &b) {
  // The place and the start as one key: a record and the next nearly always differ in it.
  const std::uint64_t ka = std::uint64_t{a.order} << 32 | static_cast<std::uint32_t>(a.start);
  const std::uint64_t kb = std::uint64_t{b.order} << 32 | static_cast<std::uint32_t>(b.start);
  if (ka != kb) return ka < kb;
  return std::tie(a.step, a.slot, a.what) < std::tie(b.step, b.slot, b.what);
}

// Sorts by `before`. A large set is first spread in place by the top bits of the place (the
// hash spreads places evenly), as a counting sort does; each share, small enough for the
// processor's cache, is then sorted on its own. The place leads the order, so the shares come
// in order.
void sort_records(list_changes::record *d, std::size_t n) {
  using record = list_changes::record;
  // The comparison inlined into the sort (a function pointer is called for every comparison).
  auto less = [](const record &a, const record &b) { return before(a, b); };
  constexpr unsigned kBits = 12;
  constexpr std::size_t kShares = std::size_t{1} << kBits;
  if (n < 8 * kShares) {
    std::sort(d, d + n, less);
    return;
  }
  auto share = [](const record &r) { return static_cast<std::size_t>(r.order >> (32 - kBits)); };
  std::vector<std::size_t> begin(kShares + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++begin[share(d[i]) + 1];
  for (std::size_t s = 0; s < kShares; ++s) begin[s + 1] += begin[s];
  std::vector<std::size_t> next(begin.begin(), begin.end() - 1);
  for (std::size_t s = 0; s < kShares; ++s) {
    // Each record found in share s's place goes to the next free place of its own share, and
    // the one there is taken on, until one of share s comes.
    while (next[s] < begin[s + 1]) {
      record r = d[next[s]];
      std::size_t rs = share(r);
      while (rs != s) {
        std::swap(r, d[next[rs]++]);
        rs = share(r);
      }
      d[next[s]++] = r;
    }
  }
  for (std::size_t s = 0; s < kShares; ++s) std::sort(d + begin[s], d + begin[s + 1], less);
}

// A run read back in order through a buffer of its own.
class run_reader {
 public:
  outcome open(const std::string &path, std::size_t buffer_records) {
    path_ = path;
    fd_ = unique_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) return outcome::system_failure("can't open the sort run " + path);
    buf_.resize(std::max<std::size_t>(buffer_records, 1));
    return fill();
  }
  bool done() const { return pos_ == have_; }
  const list_changes::record &front() const { return buf_[pos_]; }
  outcome pop() {
    ++pos_;
    return pos_ == have_ ? fill() : outcome::success();
  }

 private:
  outcome fill() {
    const ssize_t n = pread_full(fd_.get(), buf_.data(), buf_.size() * sizeof buf_[0], offset_);
    if (n < 0) return outcome::system_failure("can't read the sort run " + path_);
    if (n % static_cast<ssize_t>(sizeof buf_[0]) != 0) return outcome::failure("the sort run " + path_ + " is cut short");
    offset_ += n;
    pos_ = 0;
    have_ = static_cast<std::size_t>(n) / sizeof buf_[0];
    return outcome::success();
  }

  std::string path_;
  unique_fd fd_;
  std::vector<list_changes::record> buf_;
  std::size_t pos_ = 0;
  std::size_t have_ = 0;
  off_t offset_ = 0;
};

}  // namespace

list_changes::list_changes(std::string spill_dir, std::size_t memory)
    : dir_(std::move(spill_dir)),
      capacity_(std::max<std::size_t>(memory / sizeof(record), 16)),
      piece_(std::max<std::size_t>(capacity_ / 8, std::size_t{1} << 16)) {}

list_changes::~list_changes() {
  if (sorting_.valid()) sorting_.wait();
  remove_runs();
}

void list_changes::sort_piece_behind() {
  if (sorting_.valid()) sorting_.wait();
  const std::size_t from = piece_ends_.empty() ? 0 : piece_ends_.back();
  const std::size_t to = buffer_.size();
  record *d = buffer_.data();
  const std::size_t ahead = std::min(piece_, capacity_ - to);
  sorting_ = std::async(std::launch::async, [d, from, to, ahead] {
    sort_records(d + from, to - from);
    // The next piece's pages, before the records come.
    huge_page_prefault(d + to, ahead * sizeof *d);
  });
  piece_ends_.push_back(to);
}

void list_changes::sort_pieces() {
  if (sorting_.valid()) sorting_.get();
  // The pages taken ahead that no record came to.
  huge_page_release(buffer_.data() + buffer_.size(), (buffer_.capacity() - buffer_.size()) * sizeof(record));
  const std::size_t from = piece_ends_.empty() ? 0 : piece_ends_.back();
  if (buffer_.size() > from || piece_ends_.empty()) {
    sort_records(buffer_.data() + from, buffer_.size() - from);
    piece_ends_.push_back(buffer_.size());
  }
}

void list_changes::remove_runs() {
  for (const std::string &r : runs_) ::unlink(r.c_str());
  if (!runs_.empty()) ::rmdir(dir_.c_str());
  runs_.clear();
}

outcome list_changes::add(std::int32_t start, int slot, int what) {
  if (slot < 0 || slot > kHostTableLimit || (what != 1 && what != 2))
    return outcome::failure("a change of the list of keyword " + std::to_string(start) + " names slot " +
                            std::to_string(slot) + " and operation " + std::to_string(what));
  if (buffer_.size() == capacity_) {
    if (outcome o = spill(); !o.ok()) return o;
  }
  // The whole bound at once: its pages are only taken as the records fill them, and no record is
  // ever copied to a larger buffer (which would hold the records twice while it grows).
  if (buffer_.capacity() == 0) {
    buffer_.reserve(capacity_);
    record *d = buffer_.data();
    const std::size_t first = std::min(piece_, capacity_);
    sorting_ = std::async(std::launch::async, [d, first] { huge_page_prefault(d, first * sizeof *d); });
  }
  buffer_.push_back({start_db_key_order(start), start, step_, static_cast<host_table_index_t>(slot),
                     static_cast<std::int16_t>(what)});
  ++count_;
  if (buffer_.size() - (piece_ends_.empty() ? 0 : piece_ends_.back()) == piece_ && buffer_.size() < capacity_)
    sort_piece_behind();
  return outcome::success();
}

outcome list_changes::spill() {
  if (buffer_.empty()) return outcome::success();
  if (runs_.empty() && ::mkdir(dir_.c_str(), 0775) != 0 && errno != EEXIST)
    return outcome::system_failure("can't make the sort directory " + dir_);
  // A run is sorted whole (the pieces sorted meanwhile only make it quicker).
  if (sorting_.valid()) sorting_.get();
  piece_ends_.clear();
  sort_records(buffer_.data(), buffer_.size());
  const std::string path = dir_ + "/run." + std::to_string(runs_written_);
  unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664));
  if (!fd) return outcome::system_failure("can't create the sort run " + path);
  runs_.push_back(path);
  ++runs_written_;
  // The runs are read back by this run only: no flush to the disk.
  if (!write_all(fd.get(), buffer_.data(), buffer_.size() * sizeof buffer_[0]))
    return outcome::system_failure("can't write the sort run " + path);
  buffer_.clear();
  return outcome::success();
}

outcome list_changes::apply(const apply_fn &fn) {
  count_ = 0;
  std::vector<start_db_change> changes;
  bool have = false;
  std::int32_t current = 0;
  auto take = [&](const record &r) -> outcome {
    if (have && r.start != current) {
      if (outcome o = fn(current, changes); !o.ok()) return o;
      changes.clear();
    }
    have = true;
    current = r.start;
    changes.push_back({r.slot, r.what});
    return outcome::success();
  };
  // The comparison inlined into the merges (a function pointer is called for every comparison).
  auto in_order = [](const record &a, const record &b) { return before(a, b); };
  auto finish = [&]() -> outcome {
    if (have) {
      if (outcome o = fn(current, changes); !o.ok()) return o;
    }
    return outcome::success();
  };

  if (runs_.empty()) {
    // A merge of the sorted pieces, cut into ranges of places: a second thread merges a range
    // while `fn` takes the one before.
    sort_pieces();
    const std::size_t ranges = std::clamp<std::size_t>(buffer_.size() / kMergeRange, 1, 1024);
    // Range r merged into `merged` (its memory reused: two take turns).
    auto merge_range = [this, ranges, in_order](std::size_t r, std::vector<record> merged) {
      const std::uint64_t low = (std::uint64_t{r} << 32) / ranges;
      const std::uint64_t high = (std::uint64_t{r + 1} << 32) / ranges;
      auto order_below = [](const record &a, std::uint64_t place) { return a.order < place; };
      std::vector<std::pair<const record *, const record *>> slices;
      for (std::size_t i = 0; i < piece_ends_.size(); ++i) {
        const record *begin = buffer_.data() + (i == 0 ? 0 : piece_ends_[i - 1]);
        const record *end = buffer_.data() + piece_ends_[i];
        begin = std::lower_bound(begin, end, low, order_below);
        end = std::lower_bound(begin, end, high, order_below);
        slices.emplace_back(begin, end);
      }
      merged.clear();
      // Neither the slices nor the collection can fail.
      (void)merge_sources<record>(
          slices.size(),
          [&](std::size_t i, record *r, outcome *) {
            if (slices[i].first == slices[i].second) return false;
            *r = *slices[i].first++;
            return true;
          },
          in_order,
          [&](const record &r) {
            merged.push_back(r);
            return outcome::success();
          });
      return merged;
    };
    std::future<std::vector<record>> next = std::async(std::launch::async, merge_range, 0, std::vector<record>());
    std::vector<record> range;
    for (std::size_t r = 0; r < ranges; ++r) {
      std::vector<record> taken = std::move(range);
      range = next.get();
      if (r + 1 < ranges) next = std::async(std::launch::async, merge_range, r + 1, std::move(taken));
      for (const record &c : range) {
        if (outcome o = take(c); !o.ok()) return o;
      }
    }
    buffer_.clear();
    piece_ends_.clear();
    return finish();
  }
  // Everything to runs, the memory given to their buffers, and one merge.
  if (outcome o = spill(); !o.ok()) return o;
  decltype(buffer_)().swap(buffer_);
  std::vector<run_reader> readers(runs_.size());
  const std::size_t share = capacity_ / runs_.size();
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (outcome o = readers[i].open(runs_[i], share); !o.ok()) return o;
  }
  const outcome merged = merge_sources<record>(
      readers.size(),
      [&](std::size_t i, record *r, outcome *error) {
        if (readers[i].done()) return false;
        *r = readers[i].front();
        *error = readers[i].pop();
        return true;
      },
      in_order, take);
  if (!merged.ok()) return merged;
  readers.clear();
  remove_runs();
  return finish();
}
