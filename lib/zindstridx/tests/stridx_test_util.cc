/*
 * Drives the string index through its public calls and models by brute force what its searches
 * must return. Each helper opens its own handle, which closes at the end of its scope, so a test
 * calls create_db, then optionally append_keys, then build_index, before open_search. fold,
 * keys_of and brute_force compute the expected starts without the library, and render turns them
 * into a string a test can compare.
 */
#include "stridx_test_util.h"

#include <regex.h>

#include <stdexcept>

namespace stridx_test {

handle_ptr new_handle() {
  return handle_ptr(zindNewStrIdx());
}

// Throws on the first failed create or append; the returned starts follow the order of keys.
std::vector<unsigned long> create_db(const std::string& dir, int type,
                                     const std::vector<std::string>& keys) {
  std::vector<unsigned long> starts;
  handle_ptr h = new_handle();
  if (!zindCreateStrIdx(h.get(), dir.c_str(), type)) throw std::runtime_error("create failed");
  for (const std::string& k : keys) {
    unsigned long s = 0;
    if (!zindAppendKey(h.get(), k.c_str(), &s)) throw std::runtime_error("append failed: " + k);
    starts.push_back(s);
  }
  return starts;
}

std::vector<unsigned long> append_keys(const std::string& dir,
                                       const std::vector<std::string>& keys) {
  std::vector<unsigned long> starts;
  handle_ptr h = new_handle();
  if (!zindOpenStrIdx(h.get(), dir.c_str(), STRIDX_APPEND)) {
    throw std::runtime_error("append open failed");
  }
  for (const std::string& k : keys) {
    unsigned long s = 0;
    if (!zindAppendKey(h.get(), k.c_str(), &s)) throw std::runtime_error("append failed: " + k);
    starts.push_back(s);
  }
  return starts;
}

bool build_index(const std::string& dir) {
  handle_ptr h = new_handle();
  // The build runs only when the build-mode open succeeds; either failure gives false.
  return zindOpenStrIdx(h.get(), dir.c_str(), STRIDX_BUILD) && zindBuildStrIdx(h.get());
}

handle_ptr open_search(const std::string& dir) {
  handle_ptr h = new_handle();
  // On failure the handle is destroyed here and a null handle_ptr is returned.
  if (!zindOpenStrIdx(h.get(), dir.c_str(), STRIDX_SEARCH)) return nullptr;
  return h;
}

namespace {

// Adds 0x20 to A–Z and to 0xC0 through 0xDE except 0xD7; every other byte is returned unchanged.
unsigned char lower_iso(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  return c;
}

unsigned char no_accent_iso(unsigned char c) {
  struct range {
    unsigned char lo, hi, to;
  };
  static constexpr range kRanges[] = {
      {0xC0, 0xC5, 'A'}, {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'},
      {0xD1, 0xD1, 'N'}, {0xD2, 0xD6, 'O'}, {0xD8, 0xD8, 'O'}, {0xD9, 0xDC, 'U'},
      {0xDD, 0xDD, 'Y'}, {0xE0, 0xE5, 'a'}, {0xE7, 0xE7, 'c'}, {0xE8, 0xEB, 'e'},
      {0xEC, 0xEF, 'i'}, {0xF1, 0xF1, 'n'}, {0xF2, 0xF6, 'o'}, {0xF8, 0xF8, 'o'},
      {0xF9, 0xFC, 'u'}, {0xFD, 0xFD, 'y'}, {0xFF, 0xFF, 'y'}};
  for (const range& r : kRanges) {
    if (c >= r.lo && c <= r.hi) return r.to;
  }
  return c;
}

}  // namespace

// A set bit 1 keeps accents and a set bit 2 keeps case, and a clear bit folds that feature;
// accents are stripped before lowering, so mode 0 folds both and mode 3 returns s unchanged.
std::string fold(const std::string& s, int mode) {
  std::string out = s;
  for (char& ch : out) {
    auto c = static_cast<unsigned char>(ch);
    if ((mode & 1) == 0) c = no_accent_iso(c);
    if ((mode & 2) == 0) c = lower_iso(c);
    ch = static_cast<char>(c);
  }
  return out;
}

// The file opens with one separator byte, so reading starts at 1: "\nabc\nde\n" yields {1,"abc"}
// and {5,"de"}. Text after the last newline is dropped.
std::vector<model_key> keys_of(const std::string& strings_file) {
  std::vector<model_key> keys;
  std::size_t pos = 1;
  while (pos < strings_file.size()) {
    const std::size_t nl = strings_file.find('\n', pos);
    if (nl == std::string::npos) break;
    keys.push_back({pos, strings_file.substr(pos, nl - pos)});
    pos = nl + 1;
  }
  return keys;
}

// An empty key matches nothing. For STRIDX_WORDS a substring hit means the folded key is a prefix
// of the folded text; for other types it may occur anywhere. A regex runs on the unfolded text, so
// mode does not affect it, and a pattern that fails to compile throws.
std::vector<unsigned long> brute_force(const std::vector<model_key>& keys, int type, kind k,
                                       const std::string& key, int mode) {
  std::vector<unsigned long> out;
  if (key.empty()) return out;
  regex_t re;
  if (k == kind::regex && ::regcomp(&re, key.c_str(), REG_NOSUB) != 0) {
    throw std::runtime_error("bad test pattern " + key);
  }
  const std::string fk = fold(key, mode);
  for (const model_key& m : keys) {
    bool hit = false;
    switch (k) {
      case kind::exact:
        hit = fold(m.text, mode) == fk;
        break;
      case kind::substring: {
        const std::string ft = fold(m.text, mode);
        hit = type == STRIDX_WORDS ? ft.compare(0, fk.size(), fk) == 0
                                   : ft.find(fk) != std::string::npos;
        break;
      }
      case kind::regex:
        hit = ::regexec(&re, m.text.c_str(), 0, nullptr, 0) == 0;
        break;
    }
    if (hit) out.push_back(m.start);
  }
  if (k == kind::regex) ::regfree(&re);
  return out;
}

// Starts joined by commas; an empty vector gives an empty string.
std::string render(const std::vector<unsigned long>& starts) {
  std::string out;
  for (unsigned long s : starts) {
    if (!out.empty()) out += ',';
    out += std::to_string(s);
  }
  return out;
}

}  // namespace stridx_test
