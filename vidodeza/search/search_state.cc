// Writing and reading continuation strings; the form is drawn in search_state.h.
#include "search_state.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The URL-safe base64 alphabet: the character at index v stands for the 6-bit value v, and
// b64_value is its inverse, returning -1 for any other byte.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Only lower-case digits are read, so an upper-case escape or score is refused and each value has
// one spelling.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes written as themselves in a quoted word. Space is not among them, so a state string
// splits into its five fields on spaces.
bool literal_byte(unsigned char c) { return c >= 0x21 && c <= 0x7e && c != '%'; }

// Keeps empty fields: n separators give n + 1 fields, so "a..b" gives "a", "" and "b", and an
// empty text gives one empty field.
std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(sep, from);
    if (at == std::string::npos) {
      out.push_back(text.substr(from));
      return out;
    }
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

// A decimal number without sign, leading zeros (except "0" itself) or other bytes, at most max.
// Canonical decimal digits: not empty, no sign, no leading zero.
bool is_decimal(const std::string &text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool parse_decimal(const std::string &text, std::uint64_t max, std::uint64_t *out) {
  // Twenty digits is the most a 64-bit value has. from_chars reports a larger value as out of
  // range, and `max` then bounds what is accepted.
  if (!is_decimal(text) || text.size() > 20) return false;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
  *out = v;
  return true;
}

bool kind_from_letter(char c, search_kind *kind) {
  switch (c) {
    case 'E': *kind = search_kind::exact; return true;
    case 'S': *kind = search_kind::substring; return true;
    case 'R': *kind = search_kind::regex; return true;
    default: return false;
  }
}

// Writes lower-case %xx for every byte that literal_byte refuses: "a b" gives "a%20b" and "5%"
// gives "5%25".
std::string quote_word(const std::string &word) {
  std::string out;
  for (unsigned char c : word) {
    if (literal_byte(c)) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

std::string base64url_encode(const std::string &bytes) {
  std::string out;
  std::size_t i = 0;
  // Three bytes become four characters. One remaining byte gives two characters and two give
  // three, without padding: "ab" is 0x616200, whose 6-bit values 24, 22 and 8 give "YWI".
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

bool base64url_decode(const std::string &text, std::string *bytes) {
  // A length of 4k + 1 leaves six bits at the end, too few for a byte, so no encoding has that
  // length.
  if (text.size() % 4 == 1) return false;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = b64_value(c);
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
    // Only the bits not yet written as a byte stay in acc, at most six of them, so the shift never
    // overflows.
    acc &= (1u << bits) - 1;
  }
  // This gives each byte string exactly one encoding: "YWI" gives "ab", while "YWJ", which leaves
  // the bits 01, is refused.
  if (acc != 0) return false;  // bits after the last byte must be zero
  *bytes = std::move(out);
  return true;
}

std::string word_state_string(search_kind kind, int case_mode, const std::string &word) {
  // An exact search in mode 1 for the word tide gives "0 0 E 1 tide".
  return "0 0 " + std::string(1, static_cast<char>(kind)) + " " + std::to_string(case_mode) + " " + quote_word(word);
}

outcome parse_word_state(const std::string &text, search_kind *kind, int *case_mode, std::string *word) {
  // A doubled space adds a field, so the text either has more than five fields or one empty field,
  // and each field's check below refuses an empty one.
  const std::vector<std::string> f = split(text, ' ');
  if (f.size() != 5) {
    return outcome::bad_input("a word's search state does not have five fields");
  }
  if (f[2].size() != 1 || !kind_from_letter(f[2][0], kind)) {
    return outcome::bad_input("a word's search state has an unknown search kind");
  }
  // A regular-expression search at its beginning stands at offset 0 or at the first key, 1.
  if (!(f[0] == "0" || (f[0] == "1" && *kind == search_kind::regex)) || f[1] != "0") {
    return outcome::bad_input("a word's search state does not start at the beginning");
  }
  if (f[3].size() != 1 || f[3][0] < '0' || f[3][0] > '3') {
    return outcome::bad_input("a word's search state has a case mode other than 0 to 3");
  }
  *case_mode = f[3][0] - '0';
  std::string w;
  const std::string &q = f[4];
  for (std::size_t i = 0; i < q.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(q[i]);
    if (c == '%') {
      // The test i + 2 < q.size() makes sure both hex digits exist before they are read, so a "%4"
      // at the end is refused.
      const int hi = i + 2 < q.size() ? hex_value(q[i + 1]) : -1;
      const int lo = i + 2 < q.size() ? hex_value(q[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        return outcome::bad_input("a word's search state holds a bad %xx escape");
      }
      const unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
      // An escape of a byte that could stand as itself, such as %41, is refused, so each word has
      // exactly one quoted form.
      if (literal_byte(b)) {
        return outcome::bad_input("a word's search state escapes a plain byte");
      }
      w += static_cast<char>(b);
      i += 2;
    } else if (literal_byte(c)) {
      w += static_cast<char>(c);
    } else {
      return outcome::bad_input("a word's search state holds a byte that should be escaped");
    }
  }
  if (w.empty()) {
    return outcome::bad_input("a word's search state holds an empty word");
  }
  // A zero byte would end the word where the string index reads it as a C string, and a key of the
  // strings file ends at a newline.
  if (w.find('\n') != std::string::npos || w.find('\0') != std::string::npos) {
    return outcome::bad_input("a word's search state holds a newline or zero byte");
  }
  *word = std::move(w);
  return outcome::success();
}

std::string encode_search_state(const search_cursor &c) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof c.last.finite);
  // The double's bit pattern goes out as 16 hex digits, so decoding gets the very same value back
  // and comparing ranks against it stays exact: 1.5 is 3ff8000000000000.
  std::memcpy(&bits, &c.last.finite, sizeof bits);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  std::string out = "1.";
  out += static_cast<char>(c.query.kind);
  out += static_cast<char>('0' + c.query.case_mode);
  out += c.query.any ? 'O' : 'A';
  // The fields follow the order of the form given in search_state.h. Each word state is
  // base64url-encoded, so its spaces and other bytes fit the string's alphabet.
  for (const std::string &field : {std::to_string(c.shown), std::to_string(c.last.infinite), std::string(hex),
                                    std::to_string(c.last.site), std::to_string(c.last.recno)}) {
    out.push_back('.');
    out.append(field);
  }
  for (const std::string &ws : c.word_states) {
    out.push_back('.');
    out.append(base64url_encode(ws));
  }
  return out;
}

outcome decode_search_state(const std::string &text, search_cursor *out) {
  auto fail = [](const std::string &why) { return outcome::bad_input(why); };
  if (text.empty()) return fail("it is empty");
  if (text.size() > kMaxStateLength) return fail("it is too long");
  for (char c : text)
    if (c != '.' && b64_value(c) < 0) return fail("it holds a byte that no continuation string holds");
  const std::vector<std::string> f = split(text, '.');
  // f[0] exists even for a text of dots only, because split keeps empty fields. The version is
  // checked before the field count so that a string of another version is named as such.
  if (f[0] != "1") return fail("it is not of version 1");
  // Seven fixed fields come first, then one per word, so at least one word is required.
  if (f.size() < 8) return fail("it has too few fields");
  if (f.size() - 7 > kMaxQueryWords) return fail("it names too many words");
  search_cursor c;
  const std::string &opts = f[1];
  if (opts.size() != 3 || !kind_from_letter(opts[0], &c.query.kind) || opts[1] < '0' || opts[1] > '3' ||
      (opts[2] != 'A' && opts[2] != 'O'))
    return fail("its search options are not of the form KCM");
  c.query.case_mode = opts[1] - '0';
  c.query.any = opts[2] == 'O';
  std::uint64_t v = 0;
  if (!is_decimal(f[2])) return fail("its count of shown results is not a number");
  if (!parse_decimal(f[2], kMaxShownResults, &v) || v == 0)
    return fail("its count of shown results is not from 1 to 10^12");
  c.shown = v;
  const std::size_t nwords = f.size() - 7;
  if (!is_decimal(f[3])) return fail("its count of infinite weights is not a number");
  // The count of infinite weights cannot exceed the number of words, since each word adds at most
  // one to it.
  if (!parse_decimal(f[3], nwords, &v)) return fail("its count of infinite weights is larger than its count of words");
  c.last.infinite = static_cast<int>(v);
  if (f[4].size() != 16) return fail("its score is not 16 hexadecimal digits");
  std::uint64_t bits = 0;
  for (char ch : f[4]) {
    const int h = hex_value(ch);
    if (h < 0) return fail("its score is not 16 hexadecimal digits");
    bits = bits << 4 | static_cast<std::uint64_t>(h);
  }
  std::memcpy(&c.last.finite, &bits, sizeof bits);
  // A ranking's finite sum never holds NaN or infinity, so such a score cannot have come from a
  // search.
  if (!std::isfinite(c.last.finite)) return fail("its score is not a finite number");
  if (!parse_decimal(f[5], 32767, &v)) return fail("its site index is not a number from 0 to 32767");
  c.last.site = static_cast<int>(v);
  if (!parse_decimal(f[6], 0xffffffffULL, &v)) return fail("its record number is not a 32-bit number");
  c.last.recno = static_cast<std::uint32_t>(v);
  for (std::size_t i = 7; i < f.size(); ++i) {
    std::string ws;
    if (f[i].empty() || !base64url_decode(f[i], &ws)) return fail("a word field is not base64url");
    search_kind kind;
    int mode = 0;
    std::string word;
    if (outcome o = parse_word_state(ws, &kind, &mode, &word); !o.ok()) return o;
    // Each word's own kind and mode must agree with the options field, so the restored searches
    // run as the options say.
    if (kind != c.query.kind || mode != c.query.case_mode)
      return fail("a word's search kind or case mode differs from the search's");
    // Duplicates are refused, just as check_query drops them from a fresh query.
    for (const std::string &w : c.query.words)
      if (w == word) return fail("it names a word twice");
    c.query.words.push_back(word);
    c.word_states.push_back(std::move(ws));
  }
  std::size_t word_bytes = 0;
  for (const std::string &w : c.query.words) word_bytes += w.size();
  // The same byte bound that check_query sets, so a continued search is never larger than a fresh
  // one could be.
  if (word_bytes > kMaxQueryBytes)
    return fail("its words hold more than the " + std::to_string(kMaxQueryBytes) + " bytes a query may hold");
  *out = std::move(c);
  return outcome::success();
}
