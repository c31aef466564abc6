// The loader's changes to the keyword index; see keyword_index_update.h.
#include "keyword_index_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <deque>
#include <memory>

#include "durable_file.h"
#include "eintr.h"
#include "merge_sources.h"
#include "radix_sort.h"
#include "stored_entry.h"
#include "stored_site.h"
#include "unique_fd.h"
#include "unique_file.h"

namespace {

// A merge reads from a buffer for each site it takes (two: postings and entries), and may run
// beside the start database's changes: the buffers are kept small.
constexpr std::size_t kReadBuffer = 16 << 10;

// A run file: this header, the site's postings (site_posting) by start then record number,
// its entries by record number.
struct run_header {
  std::uint64_t posting_count;
  std::uint64_t entry_count;
};
static_assert(sizeof(run_header) == 16);

// A posting or an entry as the merge sees it.
struct merge_posting {
  std::int32_t start;
  std::int32_t site;
  std::uint32_t recno;
  double weight;
};

bool posting_before(const merge_posting &a, const merge_posting &b) {
  if (a.start != b.start) return a.start < b.start;
  if (a.site != b.site) return a.site < b.site;
  return a.recno < b.recno;
}

bool entry_before(const keyword_entry_t &a, const keyword_entry_t &b) {
  return a.site != b.site ? a.site < b.site : a.recno < b.recno;
}

// Records of type T read from a file through a buffer of whole records, from `offset`,
// `count` of them: a read call for each buffer, none for each record.
template <typename T>
class file_records {
 public:
  outcome open(const std::string &path, std::uint64_t offset, std::uint64_t count) {
    fd_ = unique_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) return outcome::system_failure("can't open " + path);
    buffer_.resize(std::max<std::size_t>(1, kReadBuffer / sizeof(T)));
    path_ = path;
    offset_ = offset;
    left_ = count;
    at_ = have_ = 0;
    return outcome::success();
  }
  // False at the end; *error set when the file could not be read.
  bool next(T *out, outcome *error) {
    if (at_ == have_) {
      if (left_ == 0) return false;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
      const ssize_t got = pread_full(fd_.get(), buffer_.data(), want * sizeof(T), static_cast<off_t>(offset_));
      if (got != static_cast<ssize_t>(want * sizeof(T))) {
        *error = outcome::failure("can't read " + path_ + ": it ends early or the system refused");
        left_ = 0;
        return false;
      }
      offset_ += want * sizeof(T);
      left_ -= want;
      at_ = 0;
      have_ = want;
    }
    *out = buffer_[at_++];
    return true;
  }

 private:
  unique_fd fd_;
  std::vector<T> buffer_;
  std::string path_;
  std::uint64_t offset_ = 0;
  std::uint64_t left_ = 0;  // records not yet read into the buffer
  std::size_t at_ = 0;      // the next record of the buffer
  std::size_t have_ = 0;    // records in the buffer
};

// A source of the merge: a run (one site) or the live part of an old segment.
class posting_source {
 public:
  virtual ~posting_source() = default;
  virtual bool next_posting(merge_posting *out, outcome *error) = 0;
  virtual bool next_entry(keyword_entry_t *out, outcome *error) = 0;
};

class run_source final : public posting_source {
 public:
  outcome open(const std::string &path, int slot) {
    slot_ = slot;
    unique_file fp(std::fopen(path.c_str(), "rbe"));
    run_header h;
    if (!fp || std::fread(&h, sizeof h, 1, fp.get()) != 1) return outcome::system_failure("can't read " + path);
    if (outcome o = postings_.open(path, sizeof h, h.posting_count); !o.ok()) return o;
    return entries_.open(path, sizeof h + h.posting_count * sizeof(site_posting), h.entry_count);
  }
  bool next_posting(merge_posting *out, outcome *error) override {
    site_posting p;
    if (!postings_.next(&p, error)) return false;
    *out = {p.start, slot_, p.recno, p.weight};
    return true;
  }
  bool next_entry(keyword_entry_t *out, outcome *error) override { return entries_.next(out, error); }

 private:
  int slot_ = 0;
  file_records<site_posting> postings_;
  file_records<keyword_entry_t> entries_;
};

// The postings and entries of an old segment whose sites still name it in `slots`.
class segment_source final : public posting_source {
 public:
  segment_source(const keyword_index::segment &s, const std::vector<std::uint64_t> &slots) : s_(s), slots_(slots) {}
  bool next_posting(merge_posting *out, outcome *) override {
    for (;;) {
      while (posting_ >= end_) {
        if (key_ >= s_.key_count) return false;
        const keyword_segment_key_t k = s_.key(key_++);
        if (k.first_posting > s_.posting_count || k.posting_count > s_.posting_count - k.first_posting) continue;
        start_ = k.start;
        posting_ = k.first_posting;
        end_ = k.first_posting + k.posting_count;
      }
      const keyword_posting_t p = s_.posting(posting_++);
      if (!live(p.site)) continue;
      *out = {start_, p.site, p.recno, p.weight};
      return true;
    }
  }
  bool next_entry(keyword_entry_t *out, outcome *) override {
    while (entry_ < s_.entry_count) {
      const keyword_entry_t e = s_.entry(entry_++);
      if (live(e.site)) {
        *out = e;
        return true;
      }
    }
    return false;
  }

 private:
  bool live(std::int32_t site) const {
    return site >= 0 && static_cast<std::size_t>(site) < slots_.size() &&
           slots_[static_cast<std::size_t>(site)] == s_.number;
  }
  const keyword_index::segment &s_;
  const std::vector<std::uint64_t> &slots_;
  std::uint64_t key_ = 0;
  std::uint64_t posting_ = 0;
  std::uint64_t end_ = 0;
  std::int32_t start_ = 0;
  std::uint64_t entry_ = 0;
};

outcome write_failed(const std::string &path) { return outcome::system_failure("can't write " + path); }

}  // namespace

void site_index_builder::add(const full_site_entry_t &r) {
  const auto n = static_cast<std::uint32_t>(next_recno_++);
  if (stored_kind_is_listing(r.flags)) {
    listing_ = r.core.prnt_entry.strt_2;
    in_page_ = false;
  } else if (stored_kind_is_entry(r.flags)) {
    entries_.push_back({slot_, n, listing_, 0});
    in_page_ = (r.flags & SITE_ENTRY_PAGE) != 0;
    page_ = n;
  } else if (stored_kind_is_keyword(r.flags) && in_page_) {
    postings_.push_back({r.strt_1, page_, search_weight(r.core.kwrd.weight)});
  }
}

void site_index_builder::set_slot(int slot) {
  slot_ = slot;
  for (keyword_entry_t &e : entries_) e.site = slot;
}

void site_index_builder::finish() {
  // The postings came by page (record number); an ordering by start that keeps the order of
  // equal starts leaves them by (start, record number).
  stable_sort_by_int32(&postings_, [](const site_posting &p) { return p.start; });
  // A page's repeats of a keyword are one posting, with the best of their weights.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < postings_.size(); ++i) {
    if (kept > 0 && postings_[kept - 1].start == postings_[i].start && postings_[kept - 1].recno == postings_[i].recno) {
      postings_[kept - 1].weight = std::max(postings_[kept - 1].weight, postings_[i].weight);
    } else {
      postings_[kept++] = postings_[i];
    }
  }
  postings_.resize(kept);
}

void site_index_records(const stored_site &site, int slot, std::vector<site_posting> *postings,
                        std::vector<keyword_entry_t> *entries) {
  site_index_builder b(slot);
  site.for_each_record([&b](std::size_t, const full_site_entry_t &r) {
    b.add(r);
    return true;
  });
  b.finish();
  b.take(postings, entries);
}

keyword_index_update::~keyword_index_update() { remove_runs(); }

std::string keyword_index_update::run_path(int slot) const { return work_ + "/" + std::to_string(slot) + ".run"; }

void keyword_index_update::remove_runs() {
  if (work_.empty()) return;
  for (const auto &[slot, set] : changes_)
    if (set) ::unlink(run_path(slot).c_str());
  ::rmdir(work_.c_str());
}

outcome keyword_index_update::begin(const std::string &dir, bool rebuild) {
  remove_runs();
  changes_.clear();
  rebuilt_.clear();
  dir_ = dir;
  work_ = dir + "/" + KEYWORD_INDEX_DIR + ".siteload-runs";
  merged_ = false;
  postings_written_ = 0;
  bool absent = false;
  bool earlier = false;
  if (!rebuild) {
    if (outcome o = old_.open(dir, &absent, &earlier); !o.ok() && !absent)
      return outcome::failure("the web-index database is damaged: its keyword index: " + o.message() +
                              "; run siteload --check");
  }
  if (rebuild || earlier) {
    // Every segment file goes; the numbers go on from the highest one seen.
    std::uint64_t next = 1;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir + "/" + KEYWORD_INDEX_DIR, ec)) {
      const std::string name = e.path().filename().string();
      const std::size_t digits = name.find_first_not_of("0123456789");
      if (digits == 0 || digits == std::string::npos || name.substr(digits) != KEYWORD_SEGMENT_SUFFIX) continue;
      const std::uint64_t n = std::strtoull(name.c_str(), nullptr, 10);
      rebuilt_.push_back(n);
      next = std::max(next, n + 1);
    }
    old_.close();
    old_.start_after(next);
    had_index_ = false;
    return outcome::success();
  }
  if (absent) old_.close();
  had_index_ = !absent;
  return outcome::success();
}

outcome keyword_index_update::set_site(int slot, const std::string &stored_site_path, long strings_size,
                                       bool *unreadable) {
  if (unreadable != nullptr) *unreadable = true;
  if (slot < 0) return outcome::failure("host table slot " + std::to_string(slot) + " is out of range");
  stored_site site;
  if (outcome o = site.open(stored_site_path); !o.ok()) return o;
  if (site.record_count() > 0xffffffffULL) return outcome::failure(stored_site_path + " has too many records");
  // One pass: the builder sees only records that passed the check, and nothing of a file that
  // fails it is kept.
  stored_site::tree_check check(site, strings_size);
  site_index_builder built(slot);
  const bool checked = site.for_each_record([&](std::size_t n, const full_site_entry_t &r) {
    if (!check.add(n, r)) return false;
    built.add(r);
    return true;
  });
  if (!checked) return check.fault().with_context(stored_site_path);
  if (outcome o = check.finish(); !o.ok()) return o.with_context(stored_site_path);
  site.close();
  built.finish();
  if (unreadable != nullptr) *unreadable = false;
  return set_site(built);
}

outcome keyword_index_update::set_site(const site_index_builder &built) {
  const int slot = built.slot();
  if (slot < 0) return outcome::failure("host table slot " + std::to_string(slot) + " is out of range");
  if (built.records() > 0xffffffffULL)
    return outcome::failure("the site in slot " + std::to_string(slot) + " has too many records");
  return write_run(slot, built.postings(), built.entries());
}

outcome keyword_index_update::write_run(int slot, const std::vector<site_posting> &postings,
                                        const std::vector<keyword_entry_t> &entries) {
  if (::mkdir(work_.c_str(), 0775) != 0 && errno != EEXIST) return outcome::system_failure("can't create " + work_);
  const std::string path = run_path(slot);
  changes_[slot] = true;  // from here, a run file may exist and is removed with the others
  unique_file fp(std::fopen(path.c_str(), "wbe"));
  if (!fp) return outcome::system_failure("can't create " + path);
  const run_header h{postings.size(), entries.size()};
  std::fwrite(&h, sizeof h, 1, fp.get());
  std::fwrite(postings.data(), sizeof(site_posting), postings.size(), fp.get());
  std::fwrite(entries.data(), sizeof(keyword_entry_t), entries.size(), fp.get());
  if (!close_file_checked(fp)) return write_failed(path);
  return outcome::success();
}

void keyword_index_update::remove_site(int slot) {
  if (slot < 0) return;
  auto it = changes_.find(slot);
  if (it != changes_.end() && it->second) ::unlink(run_path(slot).c_str());
  changes_[slot] = false;
}

outcome keyword_index_update::finish() {
  if (changes_.empty() && had_index_) return outcome::success();
  const std::uint64_t number = old_.next_segment();

  // The slots after this commit.
  std::vector<std::uint64_t> slots(old_.slot_count());
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = old_.segment_of(static_cast<std::int32_t>(i));
  bool any_set = false;
  for (const auto &[slot, set] : changes_) {
    if (static_cast<std::size_t>(slot) >= slots.size()) slots.resize(static_cast<std::size_t>(slot) + 1, 0);
    slots[static_cast<std::size_t>(slot)] = set ? number : 0;
    any_set = any_set || set;
  }
  // The old segments that some slot still names.
  std::vector<std::uint64_t> kept;
  for (std::uint64_t s : old_.segment_numbers())
    if (std::find(slots.begin(), slots.end(), s) != slots.end()) kept.push_back(s);
  const bool merge_all = kept.size() + (any_set ? 1 : 0) > kMaxKeywordSegments;
  std::vector<std::uint64_t> segments;
  if (any_set || merge_all) {
    if (outcome o = write_segment(number, merge_all, slots); !o.ok()) return o;
    if (merge_all) {
      for (std::uint64_t &s : slots)
        if (s != 0) s = number;
      kept.clear();
    }
    segments = kept;
    segments.push_back(number);
  } else {
    segments = kept;
  }
  while (!slots.empty() && slots.back() == 0) slots.pop_back();
  if (outcome o = write_map(number + 1, segments, slots); !o.ok()) return o;
  // The segments no longer in use leave this generation (older ones keep their links).
  std::vector<std::uint64_t> old = old_.segment_numbers();
  old.insert(old.end(), rebuilt_.begin(), rebuilt_.end());
  for (std::uint64_t s : old) {
    if (std::find(segments.begin(), segments.end(), s) != segments.end()) continue;
    const std::string path = dir_ + "/" + KEYWORD_INDEX_DIR + "/" + std::to_string(s) + KEYWORD_SEGMENT_SUFFIX;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return outcome::system_failure("can't remove " + path);
  }
  merged_ = merge_all;
  remove_runs();
  changes_.clear();
  // The old segments are let go now, not at the end of the run: the blocks of one this commit
  // replaced are then freed with the rest of the old generation.
  old_.close();
  return outcome::success();
}

outcome keyword_index_update::write_segment(std::uint64_t number, bool merge_all,
                                            const std::vector<std::uint64_t> &slots) {
  std::vector<std::unique_ptr<posting_source>> sources;
  for (const auto &[slot, set] : changes_) {
    if (!set) continue;
    auto run = std::make_unique<run_source>();
    if (outcome o = run->open(run_path(slot), slot); !o.ok()) return o;
    sources.push_back(std::move(run));
  }
  if (merge_all) {
    for (const keyword_index::segment &s : old_.segments())
      sources.push_back(std::make_unique<segment_source>(s, slots));
  }

  const std::string dir = dir_ + "/" + KEYWORD_INDEX_DIR;
  if (::mkdir(dir.c_str(), 0775) != 0 && errno != EEXIST) return outcome::system_failure("can't create " + dir);
  durable_file out;
  if (outcome o = out.create(dir + "/" + std::to_string(number) + KEYWORD_SEGMENT_SUFFIX,
                             flush_mode::with_generation);
      !o.ok())
    return o;

  // The postings: a merge of the sources by (start, site, record number), written as they
  // come (the file is buffered); the block maxima and the keys are gathered meanwhile and
  // follow them.
  // Keys in pieces: a vector of them would hold three times their size while it grows.
  std::deque<keyword_segment_key_t> keys;
  std::vector<double> maxima;
  std::uint64_t written = 0;
  outcome o = merge_sources<merge_posting>(
      sources.size(), [&](std::size_t i, merge_posting *p, outcome *e) { return sources[i]->next_posting(p, e); },
      posting_before, [&](const merge_posting &p) {
        if (keys.empty() || keys.back().start != p.start) keys.push_back({p.start, 0, written});
        ++keys.back().posting_count;
        const double w = search_weight(p.weight);
        if (written % kKeywordBlockPostings == 0)
          maxima.push_back(w);
        else
          maxima.back() = std::max(maxima.back(), w);
        ++written;
        const keyword_posting_t posting{p.site, p.recno, p.weight};
        return out.write(&posting, sizeof posting);
      });
  if (o.ok()) o = out.write(maxima.data(), maxima.size() * sizeof maxima[0]);
  for (auto k = keys.begin(); o.ok() && k != keys.end(); ++k) o = out.write(&*k, sizeof *k);
  // The entries: each source's come by (site, record number), and the sources' sites differ.
  std::uint64_t entry_count = 0;
  if (o.ok())
    o = merge_sources<keyword_entry_t>(
        sources.size(), [&](std::size_t i, keyword_entry_t *e, outcome *err) { return sources[i]->next_entry(e, err); },
        entry_before, [&](const keyword_entry_t &e) {
          ++entry_count;
          return out.write(&e, sizeof e);
        });
  if (!o.ok()) return o;

  keyword_segment_footer_t f{};
  std::memcpy(f.magic, KEYWORD_SEGMENT_MAGIC, sizeof f.magic);
  f.number = number;
  f.posting_count = written;
  f.key_count = keys.size();
  f.entry_count = entry_count;
  f.block_postings = kKeywordBlockPostings;
  o = out.write(&f, sizeof f);
  if (o.ok()) o = out.finish();
  if (!o.ok()) return o;
  postings_written_ = written;
  return out.commit();
}

outcome keyword_index_update::write_map(std::uint64_t next, const std::vector<std::uint64_t> &segments,
                                        const std::vector<std::uint64_t> &slots) {
  const std::string dir = dir_ + "/" + KEYWORD_INDEX_DIR;
  if (::mkdir(dir.c_str(), 0775) != 0 && errno != EEXIST) return outcome::system_failure("can't create " + dir);
  keyword_map_header_t h{};
  std::memcpy(h.magic, KEYWORD_MAP_MAGIC, sizeof h.magic);
  h.next_segment = next;
  h.segment_count = static_cast<std::uint32_t>(segments.size());
  h.slot_count = static_cast<std::uint32_t>(slots.size());
  durable_file out;
  outcome o = out.create(dir_ + "/" + KEYWORD_MAP_FILE, flush_mode::with_generation);
  if (o.ok()) o = out.write(&h, sizeof h);
  if (o.ok()) o = out.write(segments.data(), segments.size() * 8);
  if (o.ok()) o = out.write(slots.data(), slots.size() * 8);
  if (o.ok()) o = out.finish();
  if (o.ok()) o = out.commit();
  return o;
}
