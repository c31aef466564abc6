// The text and JSON forms of search results.
#include "result_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "site_search.h"

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when there is none.
std::size_t utf8_length(const std::string &s, std::size_t i) {
  // Decodes the sequence to its code point and refuses overlong forms, surrogates and values above
  // U+10FFFF. For example, c3 a9 gives 0xe9 and length 2, e0 80 80 gives 0 (below the minimum
  // 0x800), and ed a0 80 gives 0xd800, a surrogate.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  unsigned min = 0;
  unsigned cp = 0;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, cp = c & 0x1f, min = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, cp = c & 0x0f, min = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// A byte of the form 10xxxxxx, which never begins a UTF-8 sequence.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

std::string clean_excerpt_field(const char *field, std::size_t size, std::size_t most) {
  // strnlen reads at most `size` bytes, so a field that fills its bytes without a zero ends at its
  // size.
  const std::size_t len = strnlen(field, size);
  std::string out;
  out.reserve(std::min(len, most));
  bool blank = false;
  for (std::size_t i = 0; i < len && out.size() < most; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    // Each run of control bytes, spaces and DEL becomes one space between words. Leading and
    // trailing runs leave nothing, because the space is written only before the next visible byte.
    if (c <= 0x20 || c == 0x7f) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += static_cast<char>(c);
  }
  return out;
}

std::string text_start(const std::string &text, std::size_t max) {
  if (text.size() <= max) return text;
  // Backs off continuation bytes so the cut never splits a UTF-8 sequence, then moves to the last
  // blank at or before it: "alpha beta gamma" with max 8 cuts at 5 and gives "alpha...".
  std::size_t cut = max;
  while (cut > 0 && is_continuation(text[cut])) --cut;
  const std::size_t blank = text.rfind(' ', cut);
  // A blank at position 0 is passed over, since cutting there would leave nothing before the dots.
  if (blank != std::string::npos && blank > 0) cut = blank;
  std::string out = text.substr(0, cut);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "...";
}

std::string percent_escaped(std::string_view s, std::string_view also) {
  std::string out;
  for (unsigned char c : s) {
    // Spaces, control bytes, bytes from 0x7f up, '%' and the bytes of `also` become upper-case
    // %XX, so a space gives %20.
    if (c <= 0x20 || c >= 0x7f || c == '%' || also.find(static_cast<char>(c)) != std::string_view::npos) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string url_path_text(const std::string &path) { return percent_escaped(path); }

std::string json_string(const std::string &s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = utf8_length(s, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(s, i, n);
      i += n;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

std::string valid_utf8(const std::string &s) {
  // Most text is valid already: its valid start is taken whole.
  std::size_t i = 0;
  for (std::size_t n; i < s.size() && (n = utf8_length(s, i)) > 0;) i += n;
  if (i == s.size()) return s;
  std::string out(s, 0, i);
  out.reserve(s.size() + 16);
  while (i < s.size()) {
    const std::size_t n = utf8_length(s, i);
    if (n > 0) {
      out.append(s, i, n);
      i += n;
      continue;
    }
    // A byte that starts no valid sequence is at least 0x80. It is written as the two-byte
    // encoding of the code point with the same value, so a lone e9 becomes c3 a9.
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
  return out;
}

std::string score_text(const search_hit &hit) {
  // A word of infinite weight makes the shown score infinite, and the finite sum is then not
  // printed.
  if (hit.rank.infinite > 0) return "inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", hit.rank.finite);
  return buf;
}

std::string format_hit_text(const search_hit &hit) {
  std::string out = std::to_string(hit.number) + ". " + hit.url + "  score " + score_text(hit) + "  [";
  for (std::size_t i = 0; i < hit.keywords.size(); ++i) out += (i ? ", " : "") + hit.keywords[i];
  out += "]\n";
  out += "   " + (hit.title.empty() ? std::string("(no title)") : hit.title) + "\n";
  if (!hit.text.empty()) out += "   " + hit.text + "\n";
  return out;
}

std::string format_hit_json(const search_hit &hit, bool last_of_all) {
  char score[64];
  // %.17g writes enough digits to read back the exact double. The infinite count goes in a field
  // of its own.
  std::snprintf(score, sizeof score, "%.17g", hit.rank.finite);
  std::string out = "{\"number\":" + std::to_string(hit.number) + ",\"url\":" + json_string(hit.url) +
                    ",\"score\":" + score + ",\"infinite\":" + std::to_string(hit.rank.infinite) + ",\"keywords\":[";
  for (std::size_t i = 0; i < hit.keywords.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(json_string(hit.keywords[i]));
  }
  out += "],\"title\":" + json_string(hit.title) + ",\"text\":" + json_string(hit.text) + ",\"continue\":" +
         (last_of_all ? std::string("null") : json_string(hit.state)) + "}";
  return out;
}
