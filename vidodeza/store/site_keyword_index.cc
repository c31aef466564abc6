// Writing and reading the keyword index of a stored site; the layout is drawn in
// site_keyword_index.h.
#include "site_keyword_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "durable_file.h"
#include "stored_entry.h"

namespace {

// Number of bytes taken from each end of the stored file for its edge hash.
constexpr std::size_t kEdge = 4096;

// 64-bit FNV-1a over n bytes. It starts from h rather than the offset basis, so one call can
// continue where another left off.
std::uint64_t fnv1a(std::uint64_t h, const char *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 1099511628211ULL;
  }
  return h;
}

// The hash of a file's first and last n bytes (n: up to 4096, the file's size when smaller).
std::uint64_t edge_hash(const char *head, const char *tail, std::size_t n) {
  // The head is hashed first and the tail continues from that result. When the file is under 4096
  // bytes, both pointers cover the whole file, so it is hashed twice.
  return fnv1a(fnv1a(14695981039346656037ULL, head, n), tail, n);
}

// The record (of `count` records of type T from `base`, sorted by their field `key`) whose
// key is `want`: true with a copy in *out.
template <typename T, typename K>
bool find_sorted(const char *base, std::uint32_t count, K want, K T::*key, T *out) {
  // Binary search over the half-open range [lo, hi). The keys must be ascending, and each probe
  // copies the record out with memcpy rather than reading it in place. A count of 0 returns false
  // at once.
  std::uint32_t lo = 0;
  std::uint32_t hi = count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    T r;
    std::memcpy(&r, base + std::size_t{mid} * sizeof r, sizeof r);
    if (r.*key < want) {
      lo = mid + 1;
    } else if (want < r.*key) {
      hi = mid;
    } else {
      *out = r;
      return true;
    }
  }
  return false;
}

// One keyword occurrence: its string offset, the record number of the page entry it belongs to,
// and its weight.
struct triple {
  std::int32_t start;
  std::uint32_t page;
  double weight;
};

}  // namespace

// Negative, zero and NaN weights all become 0.
double search_weight(double stored) {
  return stored > 0 ? stored : 0;  // false for NaN
}

stored_file_identity stored_file_identity_of(const mapped_file &m) {
  stored_file_identity id;
  id.size = m.size();
  id.mtime_ns = m.mtime_ns();
  id.ino = m.inode();
  id.dev = m.device();
  const std::size_t n = std::min<std::size_t>(kEdge, m.size());
  id.edge_hash = edge_hash(m.data(), m.data() + (m.size() - n), n);
  return id;
}

search_index_header_t search_index_header_for(const stored_file_identity &identity) {
  search_index_header_t h;
  // The header is zeroed before its fields are set, so padding and unset fields are written as
  // zero bytes.
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.magic, SEARCH_INDEX_MAGIC, sizeof h.magic);
  h.site_size = identity.size;
  h.site_mtime_ns = identity.mtime_ns;
  h.site_ino = identity.ino;
  h.site_dev = identity.dev;
  h.edge_hash = identity.edge_hash;
  return h;
}

// This is the inverse of search_index_header_for; open compares its result with the identity of
// the site file it has just mapped.
stored_file_identity stored_file_identity_in(const search_index_header_t &h) {
  stored_file_identity id;
  id.size = h.site_size;
  id.mtime_ns = h.site_mtime_ns;
  id.ino = h.site_ino;
  id.dev = h.site_dev;
  id.edge_hash = h.edge_hash;
  return id;
}

outcome write_site_keyword_index(const std::string &site_path, long strings_size, flush_mode mode) {
  stored_site site;
  if (outcome o = site.open(site_path); !o.ok()) return o;
  // The index describes the file that was mapped; a loader that renames a new version over
  // it meanwhile leaves this one readable, and the index then stale.
  const stored_file_identity identity = stored_file_identity_of(site.site_map());
  if (outcome o = site.validate(strings_size); !o.ok()) return o.with_context(site_path);
  const std::size_t count = site.record_count();
  // The header and the entries hold counts and record numbers in 32 bits.
  if (count > 0xffffffffULL) return outcome::failure(site_path + " has too many records");
  site.drop_pages();

  // One pass over the records; the pages read go from memory as it goes on.
  constexpr std::size_t kDropRecords = 1 << 16;
  std::vector<triple> triples;
  std::vector<search_index_entry_t> entries;
  // listing is the parent named by the most recent listing start, or -1 before any listing start.
  std::int32_t listing = -1;
  std::uint32_t page = 0;
  bool in_page = false;
  for (std::size_t n = 0; n < count; ++n) {
    // Every 65536 records the block before is dropped; at n = 131072, for example, records 65536
    // to 131071 go.
    if (n % kDropRecords == 0 && n > 0) site.drop_records(n - kDropRecords, kDropRecords);
    const full_site_entry_t r = site.record(n);
    if (stored_kind_is_listing(r.flags)) {
      listing = r.core.prnt_entry.strt_2;
      in_page = false;
    } else if (stored_kind_is_entry(r.flags)) {
      // Entries are pushed in record order, so they are already sorted by recno as find_sorted
      // needs.
      entries.push_back({static_cast<std::uint32_t>(n), listing});
      // Keywords count only after a page entry with no listing start in between; any other entry
      // or a listing start ends the run.
      in_page = (r.flags & SITE_ENTRY_PAGE) != 0;
      page = static_cast<std::uint32_t>(n);
    } else if (stored_kind_is_keyword(r.flags) && in_page) {
      triples.push_back({r.strt_1, page, search_weight(r.core.kwrd.weight)});
    }
  }
  site.close();
  // The sort groups by keyword and then by page, so that repeats sit next to each other with the
  // best weight first.
  std::sort(triples.begin(), triples.end(), [](const triple &a, const triple &b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.page != b.page) return a.page < b.page;
    return a.weight > b.weight;  // the best weight first among repeats
  });
  // A page's repeats of a keyword after the first (the best) are left out.
  const auto repeat = [&triples](std::size_t i) {
    return i > 0 && triples[i].start == triples[i - 1].start && triples[i].page == triples[i - 1].page;
  };
  std::vector<search_index_key_t> keys;
  std::uint32_t postings = 0;
  for (std::size_t i = 0; i < triples.size(); ++i) {
    if (repeat(i)) continue;
    // Example: (5,p1,0.9), (5,p1,0.4), (5,p2,0.7), (9,p1,1.0) skip the second triple and give key
    // 5 with first 0 and count 2, key 9 with first 2 and count 1, and 3 postings.
    if (keys.empty() || keys.back().start != triples[i].start) keys.push_back({triples[i].start, postings, 0});
    ++keys.back().posting_count;
    ++postings;
  }

  search_index_header_t h = search_index_header_for(identity);
  h.key_count = static_cast<std::uint32_t>(keys.size());
  h.posting_count = postings;
  h.entry_count = static_cast<std::uint32_t>(entries.size());

  durable_file out;
  outcome o = out.create(site_path + SEARCH_INDEX_SUFFIX, mode);
  if (o.ok()) o = out.write(&h, sizeof h);
  if (o.ok()) o = out.write(keys.data(), keys.size() * sizeof(search_index_key_t));
  // Postings are written in the same order, with the same repeats skipped, as the counting loop
  // used, so each key's first_posting points at its own postings.
  for (std::size_t i = 0; o.ok() && i < triples.size(); ++i) {
    if (repeat(i)) continue;
    const search_index_posting_t post{triples[i].page, 0, triples[i].weight};
    o = out.write(&post, sizeof post);
  }
  if (o.ok()) o = out.write(entries.data(), entries.size() * sizeof(search_index_entry_t));
  // Each step runs only when every step before it succeeded, and the first failure is returned.
  if (o.ok()) o = out.finish();
  if (o.ok()) o = out.commit();
  return o;
}

search_index_posting_t site_keyword_index::postings::at(std::uint32_t i) const {
  search_index_posting_t p;
  std::memcpy(&p, base + static_cast<std::size_t>(i) * sizeof p, sizeof p);
  return p;
}

outcome site_keyword_index::open(const std::string &site_path, const stored_file_identity &identity) {
  if (outcome o = file_.open(site_path + SEARCH_INDEX_SUFFIX); !o.ok()) return o;
  if (file_.size() < sizeof header_) return outcome::failure("keyword index too short");
  std::memcpy(&header_, file_.data(), sizeof header_);
  if (std::memcmp(header_.magic, SEARCH_INDEX_MAGIC, sizeof header_.magic) != 0)
    return outcome::failure("not a keyword index");
  if (stored_file_identity_in(header_) != identity)
    return outcome::failure("keyword index of another version of the stored site");
  // The total is computed in 64 bits so that large counts in a damaged header cannot wrap around
  // to the file's size.
  const std::uint64_t want = sizeof header_ + std::uint64_t{header_.key_count} * sizeof(search_index_key_t) +
                             std::uint64_t{header_.posting_count} * sizeof(search_index_posting_t) +
                             std::uint64_t{header_.entry_count} * sizeof(search_index_entry_t);
  if (want != file_.size()) return outcome::failure("keyword index of the wrong size");
  // The sections follow each other without gaps: keys, then postings, then entries.
  keys_ = file_.data() + sizeof header_;
  postings_ = keys_ + std::size_t{header_.key_count} * sizeof(search_index_key_t);
  entries_ = postings_ + std::size_t{header_.posting_count} * sizeof(search_index_posting_t);
  return outcome::success();
}

site_keyword_index::postings site_keyword_index::find(std::int32_t start) const {
  postings out;
  search_index_key_t k;
  if (!find_sorted(keys_, header_.key_count, start, &search_index_key_t::start, &k)) return out;
  // A key whose postings run past the posting section gives an empty result; the check subtracts
  // so that it cannot overflow.
  if (k.first_posting > header_.posting_count || k.posting_count > header_.posting_count - k.first_posting) return out;
  out.base = postings_ + std::size_t{k.first_posting} * sizeof(search_index_posting_t);
  out.count = k.posting_count;
  return out;
}

bool site_keyword_index::parent_of(std::uint32_t recno, std::int32_t *parent) const {
  search_index_entry_t e;
  // An entry that comes before any listing start has a stored parent of -1.
  if (!find_sorted(entries_, header_.entry_count, recno, &search_index_entry_t::recno, &e)) return false;
  *parent = e.parent;
  return true;
}
