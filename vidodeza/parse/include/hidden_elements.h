// Elements whose content a reader never sees as text: script, style and template. Under the
// options-file setting PAGE TEXT visible the page scanners skip from the end of such an
// element's start tag to its end tag, as a browser does:
//
//   - a start tag is "<" and the name in any case, followed by white space, "/" or ">"
//     ("<scripts>" and "<styled>" are other elements);
//   - the content ends only at the end tag of the same name ("</script", "</style",
//     "</template", any case, followed by white space, "/" or ">"); comments, quotes and other
//     tags inside do not end it, and an element that is never closed runs to the end of the
//     page;
//   - the end tag is then an ordinary tag up to its ">".
//
// The helpers look at a window data[pos..len) of a page that may go on behind `len` (unless
// `at_end`): a tag cut by the window's end answers need_more, and the scanner carries its bytes
// into the next block. The longest tag looked at, "</template" and the byte after it, is
// kLongestHiddenTag bytes.
#ifndef PAGESIFT_VIDODEZA_HIDDEN_ELEMENTS_H
#define PAGESIFT_VIDODEZA_HIDDEN_ELEMENTS_H

#include <cstddef>
#include <cstring>
#include <string_view>

enum class hidden_element : unsigned char { none, script, style, template_element };

enum class tag_match : unsigned char { yes, no, need_more };

inline constexpr std::size_t kLongestHiddenTag = 11;

inline std::string_view hidden_element_name(hidden_element e) {
  switch (e) {
    case hidden_element::script: return "script";
    case hidden_element::style: return "style";
    case hidden_element::template_element: return "template";
    case hidden_element::none: break;
  }
  return "";
}

// White space, "/" or ">": what may follow a tag's name.
inline bool ends_tag_name(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>';
}

// Does data[pos..len) begin with the start tag "<NAME" (the end tag "</NAME" when `end_tag`)
// of `name` (lower case), in any case and followed by white space, "/" or ">"?
inline tag_match tag_begins(const char *data, std::size_t pos, std::size_t len, bool at_end,
                            std::string_view name, bool end_tag) {
  const auto *text = reinterpret_cast<const unsigned char *>(data + pos);
  const std::size_t avail = len - pos;
  std::size_t at = 0;
  if (avail == 0 || text[0] != '<') return tag_match::no;
  ++at;
  if (end_tag) {
    if (at == avail) return at_end ? tag_match::no : tag_match::need_more;
    if (text[at] != '/') return tag_match::no;
    ++at;
  }
  for (const char c : name) {
    if (at == avail) return at_end ? tag_match::no : tag_match::need_more;
    const unsigned char lower =
        text[at] >= 'A' && text[at] <= 'Z' ? static_cast<unsigned char>(text[at] + ('a' - 'A')) : text[at];
    if (lower != static_cast<unsigned char>(c)) return tag_match::no;
    ++at;
  }
  if (at == avail) return at_end ? tag_match::no : tag_match::need_more;
  return ends_tag_name(text[at]) ? tag_match::yes : tag_match::no;
}

struct hidden_start {
  tag_match result;
  hidden_element element;  // which one, when result is yes
};

// Does data[pos..len) (at a "<") begin with the start tag of a script, style or template?
// Asked at every tag of a page, so the two bytes after the "<" ("sc", "st" or "te" in any case)
// sort out nearly all of them before the name is compared.
inline hidden_start hidden_start_tag(const char *data, std::size_t pos, std::size_t len, bool at_end) {
  constexpr hidden_start no{tag_match::no, hidden_element::none};
  if (len - pos < 3) return at_end ? no : hidden_start{tag_match::need_more, hidden_element::none};
  // ASCII letters in lower case; other bytes never become one of the letters looked for.
  const unsigned first = static_cast<unsigned char>(data[pos + 1]) | 0x20u;
  const unsigned second = static_cast<unsigned char>(data[pos + 2]) | 0x20u;
  hidden_element e;
  if (first == 's' && second == 'c') {
    e = hidden_element::script;
  } else if (first == 's' && second == 't') {
    e = hidden_element::style;
  } else if (first == 't' && second == 'e') {
    e = hidden_element::template_element;
  } else {
    return no;
  }
  const tag_match m = tag_begins(data, pos, len, at_end, hidden_element_name(e), false);
  return {m, m == tag_match::no ? hidden_element::none : e};
}

// Inside the content of `e`, from `pos` on: the position of its end tag, or where the window
// stops being decided (need_more: the position of a "<" whose tag is cut by the window's end;
// no: `len`, every byte before it is content). Only a "<" can begin the end tag, so the
// content is passed over with memchr.
struct hidden_end {
  tag_match result;
  std::size_t pos;
};

inline hidden_end find_hidden_end(const char *data, std::size_t pos, std::size_t len, bool at_end,
                                  hidden_element e) {
  const std::string_view name = hidden_element_name(e);
  while (pos < len) {
    const void *less = std::memchr(data + pos, '<', len - pos);
    if (less == nullptr) break;
    pos = static_cast<std::size_t>(static_cast<const char *>(less) - data);
    const tag_match m = tag_begins(data, pos, len, at_end, name, true);
    if (m != tag_match::no) return {m, pos};
    ++pos;
  }
  return {tag_match::no, len};
}

#endif  // PAGESIFT_VIDODEZA_HIDDEN_ELEMENTS_H
