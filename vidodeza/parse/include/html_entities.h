// HTML character entities and the word characters of ISO 8859-1.
//
// The keyword scanner asks html_char() whether a character entity begins at "&" and which
// 8-bit character it stands for, and html_isalnum() whether a character belongs to a word.
// Both work on fixed tables: 64 named entities and a 256-entry table of word characters.
#ifndef PAGESIFT_VIDODEZA_HTML_ENTITIES_H
#define PAGESIFT_VIDODEZA_HTML_ENTITIES_H

#include <cstddef>

// One named entity: the character code and the name without "&" and ";".
struct char_elmt {
  int index;
  const char *name;
};

// The named entities in table order, ended by {-1, nullptr}.
extern const char_elmt iso8859_char_table[];
// The named entries sorted by name, and their count: built on first use, kept for the process.
extern const char_elmt **iso8859_char_list;
extern int iso8859_list_num;
// 1 for a word character ("-", digits, ASCII letters, 192-214, 216-246, 248-255), else 0.
extern const int iso8859_alnum[256];

// Results of html_char() besides a character code.
inline constexpr int HTML_CHAR_UNKNOWN = -1;    // has the form of a named entity, name unknown
inline constexpr int HTML_CHAR_NO_ENTITY = -2;  // no entity begins here

// Names longer than this before their ";" are refused as no entity.
inline constexpr std::size_t HTML_ENTITY_NAME_MAX = 255;

// The character code of the entity that begins at `str` (a zero-terminated text):
// "&name;" gives the table's code or -1, "&#digits;" the decimal value (atoi), and anything
// else -2, including a blank or the end of the text before the ";".
int html_char(const char *str);
// The iso8859_alnum entry of the low 8 bits of `c`.
int html_isalnum(int c);
// The code of a named entity (case-sensitive), or -1.
int find_char(const char *name);

// html_char() over a text of known length that need not be zero-terminated; a zero byte ends
// the text as it would in html_char().
struct html_entity_scan {
  int code;            // as html_char() gives it
  std::size_t length;  // bytes from the "&" through the ";" when a ";" closed the name
  bool need_more;      // the answer depends on bytes beyond `len` (only when !at_end)
};
html_entity_scan html_char_n(const char *str, std::size_t len, bool at_end);

#endif  // PAGESIFT_VIDODEZA_HTML_ENTITIES_H
