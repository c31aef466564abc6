// Search requests and continuation strings as sitesearch takes them from its command line,
// answered from a database into which the site of testdata/load was loaded once per process
// (the loader writes its keyword index).
//
// Input, first byte:
//   bits 0-1  0 exact, 1 substring, 2 regular expression, 3 the rest is a continuation string
//   bits 2-3  case/accent mode
//   bit 4     OR (one word is enough) instead of AND
//   bits 5-7  results per answer, 1 to 8
// The rest: the query words, one per line (or the continuation string).
//
// A request is answered or refused with a reason. An answer numbers its results on from where
// it starts, in ranking order; a continuation string of a result decodes, encodes back to the
// same text, and goes on with exactly the results that one larger answer holds after it.
#include <cstdint>
#include <string>
#include <vector>

#include "fixture_site.h"
#include "fuzz_util.h"
#include "search_query.h"
#include "search_state.h"
#include "site_search.h"
#include "wfiles_db.h"
#include "web_index.h"
#include "zindle.h"

namespace {

web_index *db = nullptr;

void check_answer(const search_outcome &out, std::uint64_t shown, const result_rank *after, std::size_t limit) {
  FUZZ_CHECK(out.hits.size() <= limit);
  FUZZ_CHECK(out.total >= shown + out.hits.size());
  FUZZ_CHECK(out.more == (out.total > shown + out.hits.size()));
  for (std::size_t i = 0; i < out.hits.size(); ++i) {
    const search_hit &h = out.hits[i];
    FUZZ_CHECK(h.number == shown + i + 1);
    if (i > 0) FUZZ_CHECK(rank_before(out.hits[i - 1].rank, h.rank));
    else if (after != nullptr) FUZZ_CHECK(rank_before(*after, h.rank));
    FUZZ_CHECK(h.url.rfind("http://", 0) == 0);
    FUZZ_CHECK(!h.keywords.empty());
    search_cursor c;
    if (outcome o = decode_search_state(h.state, &c); !o.ok())
      fuzz::fail("the state after a result does not decode: %s", o.message().c_str());
    FUZZ_CHECK(encode_search_state(c) == h.state);
    FUZZ_CHECK(c.shown == h.number);
  }
}

bool same_hits(const search_hit &a, const search_hit &b) {
  return a.url == b.url && a.number == b.number && a.rank.site == b.rank.site && a.rank.recno == b.rank.recno &&
         a.keywords == b.keywords;
}

// Runs from `from` (or the start) with `limit`, then goes on once from the last result and
// compares both answers with one answer of twice the size.
void run_and_continue(const search_query &q, const search_cursor *from, std::size_t limit) {
  const std::uint64_t shown = from != nullptr ? from->shown : 0;
  search_outcome first;
  const outcome st = run_search(*db, q, from, limit, &first);
  if (!st.ok()) {
    if (st.what() == outcome::kind::failed) fuzz::fail("the database could not be read: %s", st.message().c_str());
    FUZZ_CHECK(!st.message().empty());
    return;
  }
  check_answer(first, shown, from != nullptr ? &from->last : nullptr, limit);
  if (!first.more) return;
  FUZZ_CHECK(first.hits.size() == limit);
  search_cursor next;
  FUZZ_CHECK(decode_search_state(first.hits.back().state, &next).ok());
  search_outcome second;
  FUZZ_CHECK(run_search(*db, next.query, &next, limit, &second).ok());
  check_answer(second, shown + limit, &first.hits.back().rank, limit);
  search_outcome whole;
  FUZZ_CHECK(run_search(*db, q, from, 2 * limit, &whole).ok());
  if (whole.hits.size() != first.hits.size() + second.hits.size())
    fuzz::fail("%zu results at once (of %zu), but %zu (of %zu) then %zu (of %zu) continued", whole.hits.size(),
               whole.total, first.hits.size(), first.total, second.hits.size(), second.total);
  for (std::size_t i = 0; i < whole.hits.size(); ++i)
    FUZZ_CHECK(same_hits(whole.hits[i], i < limit ? first.hits[i] : second.hits[i - limit]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const std::string master = fuzz::load_fixture_site();
  db = new web_index;
  if (outcome o = db->open(master); !o.ok()) fuzz::fail("cannot open the database: %s", o.message().c_str());
  if (db->keywords() == nullptr) fuzz::fail("the loader wrote no keyword index");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const unsigned mode = data[0];
  const std::size_t limit = 1 + (mode >> 5);
  const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  if ((mode & 3) == 3) {
    search_cursor cursor;
    if (outcome o = decode_search_state(rest, &cursor); !o.ok()) {
      FUZZ_CHECK(o.what() == outcome::kind::bad_input && !o.message().empty());
      return 0;
    }
    FUZZ_CHECK(encode_search_state(cursor) == rest);
    run_and_continue(cursor.query, &cursor, limit);
    return 0;
  }
  search_query q;
  q.kind = (mode & 3) == 0 ? search_kind::exact : (mode & 3) == 1 ? search_kind::substring : search_kind::regex;
  q.case_mode = static_cast<int>((mode >> 2) & 3);
  q.any = (mode & 16) != 0;
  std::size_t at = 0;
  while (at <= rest.size()) {
    const std::size_t nl = rest.find('\n', at);
    const std::size_t end = nl == std::string::npos ? rest.size() : nl;
    q.words.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  if (outcome o = check_query(&q); !o.ok()) {
    FUZZ_CHECK(o.what() == outcome::kind::bad_input && !o.message().empty());
    return 0;
  }
  FUZZ_CHECK(!q.words.empty() && q.words.size() <= kMaxQueryWords);
  run_and_continue(q, nullptr, limit);
  return 0;
}
