// String index searches and state strings over two small databases ("chars" and "words"),
// each with keys below its split (in the trie) and keys appended after the build.
//
// Input: a byte of options, then text:
//   bits 0-1  what the text is: 0 exact, 1 substring, 2 regex search key; 3 a state string
//   bits 2-3  the case/accent mode of a search
//   bit 4     the database: "words" when set, else "chars"
//   bits 5-6  the batch size of continued searches (1 to 4)
//   bit 7     with a state string: the text is only the trie's part, behind the string
//             index's part of a real search state
// A search must answer what brute force over the keys answers (exact and substring; regex:
// every answer is a key), and the same when fetched in batches, the search moved to the
// other handle through a state string after every batch. A state string is either refused or
// continued to its end, every answer a key.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fold.h"
#include "fuzz_util.h"
#include "stridx_handle.h"
#include "zindstridx.h"

namespace {

enum class kind { exact, substring, regex };

struct database {
  std::string dir;
  int type;
  std::string strings;  // the strings file
  std::vector<unsigned long> starts;
  std::vector<std::string> keys;
  zind_stridx_handle *handles[2];
};

database dbs[2];

// Keys with case and accent variants, prefixes and repeats; the long one is a backtracking
// test for the regex matcher.
const char *const kIndexedKeys[] = {
    "harbour", "Harbour", "HARBOUR", "harbourtides", "tide",   "tides",  "caf\xe9",
    "CAF\xc9", "cafe",    "na\xefve", "naive",        "\xe9t\xe9", "ete", "a",
    "ab",      "abc",     "abcabc",  "b",            "x-ray",  "weather", "whether",
    "r\xe9sum\xe9", "resume", "\xd1\x61nd\xfa", "nandu", "aAaA",  "abcdefghijklmnopqrstuvwxyzabcdefghij"};
const char *const kAppendedKeys[] = {"tidal", "harbor", "Caf\xe9", "ab", "zz", "\xc9T\xc9", "abab", "x"};

void setup(database *db, const char *name, int type) {
  db->dir = fuzz::make_dir(name);
  db->type = type;
  const unique_stridx handle(zindNewStrIdx());
  zind_stridx_handle *h = handle.get();
  unsigned long start = 0;
  if (h == nullptr || !zindCreateStrIdx(h, db->dir.c_str(), type)) fuzz::fail("cannot create %s", name);
  for (const char *k : kIndexedKeys) {
    if (!zindAppendKey(h, k, &start)) fuzz::fail("cannot add %s", k);
  }
  zindCloseStrIdx(h);
  if (!zindSetTempDir(h, fuzz::scratch_dir().c_str()) || !zindOpenStrIdx(h, db->dir.c_str(), STRIDX_BUILD) ||
      !zindBuildStrIdx(h)) {
    fuzz::fail("cannot build %s", name);
  }
  zindCloseStrIdx(h);
  if (!zindOpenStrIdx(h, db->dir.c_str(), STRIDX_APPEND)) fuzz::fail("cannot open %s to append", name);
  for (const char *k : kAppendedKeys) {
    if (!zindAppendKey(h, k, &start)) fuzz::fail("cannot add %s", k);
  }
  zindCloseStrIdx(h);

  unique_file fp(std::fopen((db->dir + "/Stridx.Strings").c_str(), "rb"));
  if (!fp) fuzz::fail("no strings file in %s", name);
  db->strings = fuzz::contents(fp.get());
  for (std::size_t pos = 1; pos < db->strings.size();) {
    const std::size_t nl = db->strings.find('\n', pos);
    if (nl == std::string::npos) break;
    db->starts.push_back(pos);
    db->keys.push_back(db->strings.substr(pos, nl - pos));
    pos = nl + 1;
  }
  for (zind_stridx_handle *&s : db->handles) {
    s = zindNewStrIdx();
    if (s == nullptr || !zindOpenStrIdx(s, db->dir.c_str(), STRIDX_SEARCH)) fuzz::fail("cannot open %s", name);
  }
}

std::string fold(const std::string &s, int mode) {
  const std::array<unsigned char, 256> &table = _morvitFoldTable(mode);
  std::string out = s;
  for (char &c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return out;
}

std::vector<unsigned long> brute_force(const database &db, kind k, const std::string &key, int mode) {
  std::vector<unsigned long> out;
  if (key.empty()) return out;
  const std::string fk = fold(key, mode);
  for (std::size_t i = 0; i < db.keys.size(); ++i) {
    const std::string ft = fold(db.keys[i], mode);
    const bool hit = k == kind::exact             ? ft == fk
                     : db.type == STRIDX_WORDS ? ft.compare(0, fk.size(), fk) == 0
                                                 : ft.find(fk) != std::string::npos;
    if (hit) out.push_back(db.starts[i]);
  }
  return out;
}

bool is_start(const database &db, unsigned long s) {
  return std::binary_search(db.starts.begin(), db.starts.end(), s);
}

std::vector<unsigned long> sorted_unique(std::vector<unsigned long> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

int start_search(zind_stridx_handle *h, kind k, const std::string &key, int mode, unsigned long maxhits,
                 unsigned long *nhits, unsigned long *out) {
  switch (k) {
    case kind::exact:
      return zindSearchExact(h, key.c_str(), mode, maxhits, nhits, out);
    case kind::substring:
      return zindSearchSub(h, key.c_str(), mode, maxhits, nhits, out);
    case kind::regex:
      return zindSearchRegex(h, key.c_str(), mode, maxhits, nhits, out);
  }
  return 0;
}

// Continues the search on handle `current` in batches, moving it between the handles through
// state strings; appends every answer to `all`. The search must end within a bound that
// repeats of a key in several batches cannot exceed.
// A search started by a key must continue without failing; one resumed from an outside state
// (`trusted` false) may be refused at any step.
void continue_search(database &db, int current, unsigned long batch, unsigned long nhits,
                     std::vector<unsigned long> &buf, std::vector<unsigned long> *all, bool trusted) {
  const std::size_t bound = 4 * db.strings.size() + 16;
  for (std::size_t rounds = 0; nhits > 0; ++rounds) {
    FUZZ_CHECK(nhits <= batch);
    all->insert(all->end(), buf.begin(), buf.begin() + static_cast<long>(nhits));
    FUZZ_CHECK(rounds < bound);
    char *state = nullptr;
    FUZZ_CHECK(zindGetStateString(db.handles[current], &state) == 1);
    current = 1 - current;
    const int set = zindSetStateFromString(db.handles[current], state);
    std::free(state);
    const int more = set == 1 ? zindGetMoreMatches(db.handles[current], batch, &nhits, buf.data()) : 0;
    if (!trusted && more != 1) return;
    FUZZ_CHECK(set == 1 && more == 1);
  }
}

void search(database &db, kind k, const std::string &key, int mode, unsigned long batch) {
  std::vector<unsigned long> whole(4 * db.keys.size() + 16);
  unsigned long nhits = 0;
  if (!start_search(db.handles[0], k, key, mode, whole.size(), &nhits, whole.data())) return;
  FUZZ_CHECK(nhits <= whole.size());
  whole.resize(nhits);
  for (unsigned long s : whole) FUZZ_CHECK(is_start(db, s));
  whole = sorted_unique(whole);
  if (k != kind::regex) FUZZ_CHECK(whole == brute_force(db, k, key, mode));

  std::vector<unsigned long> buf(batch);
  FUZZ_CHECK(start_search(db.handles[0], k, key, mode, batch, &nhits, buf.data()) == 1);
  std::vector<unsigned long> batched;
  continue_search(db, 0, batch, nhits, buf, &batched, true);
  FUZZ_CHECK(sorted_unique(batched) == whole);
}

// A state string from outside: refused, or continued to its end with keys for answers.
void continue_state(database &db, const std::string &state, unsigned long batch) {
  if (zindSetStateFromString(db.handles[0], state.c_str()) != 1) return;
  std::vector<unsigned long> buf(batch);
  unsigned long nhits = 0;
  if (zindGetMoreMatches(db.handles[0], batch, &nhits, buf.data()) != 1) return;
  std::vector<unsigned long> all;
  continue_search(db, 0, batch, nhits, buf, &all, false);
  for (unsigned long s : all) FUZZ_CHECK(is_start(db, s));
}

// The string index's part of a real state inside the trie: a substring search for "harbour"
// (held by indexed keys only) stopped after one answer.
std::string indexed_state_prefix(database &db) {
  unsigned long start = 0;
  unsigned long nhits = 0;
  char *state = nullptr;
  if (zindSearchSub(db.handles[1], "harbour", 0, 1, &nhits, &start) != 1 ||
      zindGetStateString(db.handles[1], &state) != 1) {
    fuzz::fail("no state to start from");
  }
  std::string s(state);
  std::free(state);
  // "rState uState letter mode key": keep the five fields and the blank after them.
  std::size_t at = 0;
  for (int field = 0; field < 5; ++field) {
    at = s.find(' ', at);
    if (at == std::string::npos) fuzz::fail("state without a trie part: %s", s.c_str());
    ++at;
  }
  return s.substr(0, at);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setup(&dbs[0], "chars", STRIDX_CHARS);
  setup(&dbs[1], "words", STRIDX_WORDS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned options = data[0];
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::string key(text.c_str());  // searches and state strings end at a zero byte
  database &db = dbs[(options >> 4) & 1];
  const unsigned long batch = ((options >> 5) & 3) + 1;
  const int mode = static_cast<int>((options >> 2) & 3);
  switch (options & 3) {
    case 0:
      search(db, kind::exact, key, mode, batch);
      break;
    case 1:
      search(db, kind::substring, key, mode, batch);
      break;
    case 2:
      search(db, kind::regex, key, mode, batch);
      break;
    default:
      continue_state(db, (options & 0x80) ? indexed_state_prefix(db) + key : key, batch);
      break;
  }
  return 0;
}
