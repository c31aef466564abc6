// The keyword scanner (see keyword_scanner.h for the rules it applies).
#include "keyword_scanner.h"

#include <cstring>

#include "html_entities.h"
#include "markup_skip.h"

namespace {

// Outcome of a marker test: need_more means the bytes ran out before the marker could be decided
// and more may still come.
enum class match { yes, no, need_more };

// Byte classes of the scanner's fast paths.
enum byte_class : unsigned char {
  kOther,  // ends a word, otherwise ignored
  kWord,   // word character other than "-"
  kLess,   // "<"
  kDash,   // "-"
  kMore,   // ">"
  kAmp,    // "&"
};

// Maps every byte to a class: bytes iso8859_alnum accepts become kWord and the rest kOther, then
// the four marker bytes are set over them.
struct class_table {
  byte_class of[256];
  class_table() {
    for (int c = 0; c < 256; ++c) of[c] = iso8859_alnum[c] ? kWord : kOther;
    of[static_cast<unsigned char>('<')] = kLess;
    of[static_cast<unsigned char>('-')] = kDash;
    of[static_cast<unsigned char>('>')] = kMore;
    of[static_cast<unsigned char>('&')] = kAmp;
  }
};

const class_table &classes() {
  // Built once, on the first call, and shared by every scanner.
  static const class_table table;
  return table;
}

// Does data[pos..len) begin with `marker`? "<!--" and "-->" hold no letters, so no case
// folding is needed.
match begins_with(const char *data, std::size_t pos, std::size_t len, bool at_end,
                  const char *marker, std::size_t marker_len) {
  std::size_t i = 0;
  for (; i < marker_len && pos + i < len; ++i) {
    if (data[pos + i] != marker[i]) return match::no;
  }
  // With at_end false and the data ending in "<!", two bytes match and the test is need_more; at
  // the end of input a cut marker counts as no.
  if (i == marker_len) return match::yes;
  return at_end ? match::no : match::need_more;
}

}  // namespace

void keyword_scanner::end_word() {
  if (!in_word_) return;
  // At most kWordKeep bytes are kept, so the NUL goes at the cut, while the sink still receives
  // the full word_len_.
  word_[word_len_ < kWordKeep ? word_len_ : kWordKeep] = '\0';
  sink_(context_, word_, word_len_);
  in_word_ = false;
  word_len_ = 0;
}

std::size_t keyword_scanner::leave_hidden(const char *data, std::size_t pos, std::size_t len, bool at_end) {
  const hidden_end end = find_hidden_end(data, pos, len, at_end, hidden_);
  if (end.result != tag_match::yes) return end.pos;
  // For a script element, after is end.pos + 2 + 6, just past "</script"; the tag state then skips
  // up to its ">".
  const std::size_t after = end.pos + 2 + hidden_element_name(hidden_).size();  // "</" and the name
  hidden_ = hidden_element::none;
  in_tag_ = true;  // the rest of the end tag, up to its ">"
  return after;
}

std::size_t keyword_scanner::scan(const char *data, std::size_t len, bool at_end) {
  const byte_class *cls = classes().of;
  const auto *bytes = reinterpret_cast<const unsigned char *>(data);
  std::size_t pos = 0;
  // A hidden element left open by the previous call is searched for its end first; while it stays
  // open, everything from pos on is left for the next call.
  if (hidden_ != hidden_element::none) {
    pos = leave_hidden(data, pos, len, at_end);
    if (hidden_ != hidden_element::none) return pos;
  }
  while (pos < len) {
    // Fast paths: runs of bytes that only a marker can interrupt.
    if (in_tag_ || in_comment_) {
      pos = skip_markup(bytes, pos, len);
    } else if (in_word_) {
      std::size_t end = pos;
      while (end < len && cls[bytes[end]] == kWord) ++end;
      append_run(data + pos, end - pos);
      pos = end;
    } else {
      while (pos < len && cls[bytes[pos]] == kOther) ++pos;
    }
    if (pos == len) break;
    const char c = data[pos];
    if (c == '<') {
      const match m = begins_with(data, pos, len, at_end, "<!--", 4);
      // Returning at the "<" leaves it and the bytes after it to the caller, which passes them in
      // again in front of the next block.
      if (m == match::need_more) return pos;
      if (m == match::yes) {
        in_comment_ = true;
      } else {
        // Only a tag met in plain text may open a hidden element; the element waits in opening_
        // until the tag's ">".
        if (visible_only_ && !in_tag_ && !in_comment_) {
          const hidden_start start = hidden_start_tag(data, pos, len, at_end);
          if (start.result == tag_match::need_more) return pos;
          opening_ = start.element;
        }
        in_tag_ = true;
      }
      // A "<" always ends the word it interrupts.
      end_word();
      ++pos;
      continue;
    }
    if (c == '-') {
      const match m = begins_with(data, pos, len, at_end, "-->", 3);
      if (m == match::need_more) return pos;
      if (m == match::yes) {
        in_comment_ = false;
        pos += 3;
        continue;
      }
    }
    if (c == '>' && in_tag_) {
      in_tag_ = false;
      ++pos;
      // The content of a hidden element starts right after its opening tag's ">".
      if (opening_ != hidden_element::none) {
        hidden_ = opening_;
        opening_ = hidden_element::none;
        pos = leave_hidden(data, pos, len, at_end);
        if (hidden_ != hidden_element::none) return pos;
      }
      continue;
    }
    // Inside tags and comments only the markers above matter.
    if (in_tag_ || in_comment_) {
      ++pos;
      continue;
    }
    if (c == '&') {
      const html_entity_scan entity = html_char_n(data + pos, len - pos, at_end);
      if (entity.need_more) return pos;
      // A negative code is not an entity: the "&" falls through and ends the word.
      if (entity.code >= 0) {
        if (html_isalnum(entity.code)) append(static_cast<char>(entity.code & 0xff));
        pos += entity.length;
        continue;
      }
    }
    // A dash continues a word but never starts one.
    if (c == '-') {
      if (in_word_) append(c);
    } else if (iso8859_alnum[static_cast<unsigned char>(c)]) {
      append(c);
    } else {
      end_word();
    }
    ++pos;
  }
  return pos;
}
