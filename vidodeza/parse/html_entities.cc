// HTML character entities and the word characters of ISO 8859-1.
//
// The sorted view of the entity table is built on first use and kept for the life of the
// process; a lookup is a binary search over the 64 names.
#include "html_entities.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>

const char_elmt iso8859_char_table[] = {
    {34, "quot"},    {38, "amp"},     {60, "lt"},      {62, "gt"},
    {192, "Agrave"}, {193, "Aacute"}, {194, "Acirc"},  {195, "Atilde"},
    {196, "Auml"},   {197, "Aring"},  {198, "AElig"},  {199, "Ccedil"},
    {200, "Egrave"}, {201, "Eacute"}, {202, "Ecirc"},  {203, "Euml"},
    {204, "Igrave"}, {205, "Iacute"}, {206, "Icirc"},  {207, "Iuml"},
    {209, "Ntilde"}, {210, "Ograve"}, {211, "Oacute"}, {212, "Ocirc"},
    {213, "Otilde"}, {214, "Ouml"},   {216, "Oslash"}, {217, "Ugrave"},
    {218, "Uacute"}, {219, "Ucirc"},  {220, "Uuml"},   {221, "Yacute"},
    {222, "THORN"},  {223, "szlig"},  {224, "agrave"}, {225, "aacute"},
    {226, "acirc"},  {227, "atilde"}, {228, "auml"},   {229, "aring"},
    {230, "aelig"},  {231, "ccedil"}, {232, "egrave"}, {233, "eacute"},
    {234, "ecirc"},  {235, "euml"},   {236, "igrave"}, {237, "iacute"},
    {238, "icirc"},  {239, "iuml"},   {240, "eth"},    {241, "ntilde"},
    {242, "ograve"}, {243, "oacute"}, {244, "ocirc"},  {245, "otilde"},
    {246, "ouml"},   {248, "oslash"}, {249, "ugrave"}, {250, "uacute"},
    {251, "ucirc"},  {252, "uuml"},   {253, "yacute"}, {254, "thorn"},
    {-1, nullptr},
};
static_assert(std::size(iso8859_char_table) == 65);

const int iso8859_alnum[256] = {
    /* 00..0f */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 10..1f */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 20..2f    ! " # $ % & ' ( ) * + , - . / */
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
    /* 30..3f 0 1 2 3 4 5 6 7 8 9 : ; < = > ? */
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
    /* 40..4f @ A B C D E F G H I J K L M N O */
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 50..5f P Q R S T U V W X Y Z [ \ ] ^ _ */
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    /* 60..6f ` a b c d e f g h i j k l m n o */
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 70..7f p q r s t u v w x y z { | } ~ DEL */
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    /* 80..8f */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 90..9f */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* a0..af */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* b0..bf */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* c0..cf Agrave..Iuml */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* d0..df ETH..szlig, d7 multiplication sign is not */
    1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
    /* e0..ef agrave..iuml */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* f0..ff eth..yuml, f7 division sign is not */
    1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
};
static_assert(std::size(iso8859_alnum) == 256);

// Sorted view of the named entries, built on first use.
const char_elmt **iso8859_char_list = nullptr;
int iso8859_list_num = 0;

namespace {

bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal value of "&#..." the way atoi reads it (optional sign, digits up to the first
// other byte). A value outside int is refused with -1 rather than overflowing.
int numeric_entity(const char *p, const char *end) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  long long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) return HTML_CHAR_UNKNOWN;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return HTML_CHAR_UNKNOWN;
  return static_cast<int>(value);
}

bool build_sorted_view() {
  if (iso8859_char_list != nullptr) return true;
  int count = 0;
  while (iso8859_char_table[count].name != nullptr) ++count;
  auto **list = new (std::nothrow) const char_elmt *[count];
  if (list == nullptr) return false;
  for (int i = 0; i < count; ++i) list[i] = &iso8859_char_table[i];
  std::sort(list, list + count, [](const char_elmt *a, const char_elmt *b) {
    return std::strcmp(a->name, b->name) < 0;
  });
  iso8859_char_list = list;
  iso8859_list_num = count;
  return true;
}

}  // namespace

int find_char(const char *name) {
  if (name == nullptr || !build_sorted_view()) return HTML_CHAR_UNKNOWN;
  const char_elmt **first = iso8859_char_list;
  const char_elmt **last = iso8859_char_list + iso8859_list_num;
  const char_elmt **it = std::lower_bound(first, last, name, [](const char_elmt *e, const char *n) {
    return std::strcmp(e->name, n) < 0;
  });
  if (it == last || std::strcmp((*it)->name, name) != 0) return HTML_CHAR_UNKNOWN;
  return (*it)->index;
}

int html_isalnum(int c) { return iso8859_alnum[static_cast<unsigned>(c) & 0xffu]; }

html_entity_scan html_char_n(const char *str, std::size_t len, bool at_end) {
  html_entity_scan none{HTML_CHAR_NO_ENTITY, 0, false};
  if (str == nullptr || len == 0 || str[0] != '&') return none;
  // Find the ";" that closes the name; a blank, a zero byte or the end of the text first
  // means there is no entity. The name between "&" and ";" may hold at most
  // HTML_ENTITY_NAME_MAX bytes.
  std::size_t semi = 0;
  for (std::size_t i = 1;; ++i) {
    if (i > HTML_ENTITY_NAME_MAX + 1) return none;
    if (i >= len) {
      none.need_more = !at_end;
      return none;
    }
    const auto c = static_cast<unsigned char>(str[i]);
    if (c == ';') {
      semi = i;
      break;
    }
    if (c == '\0' || is_blank(c)) return none;
  }
  if (str[1] == '#') return {numeric_entity(str + 2, str + semi), semi + 1, false};
  char name[HTML_ENTITY_NAME_MAX + 1];
  std::memcpy(name, str + 1, semi - 1);
  name[semi - 1] = '\0';
  return {find_char(name), semi + 1, false};
}

int html_char(const char *str) {
  if (str == nullptr) return HTML_CHAR_NO_ENTITY;
  // Nothing beyond the longest possible name matters.
  return html_char_n(str, strnlen(str, HTML_ENTITY_NAME_MAX + 2), true).code;
}
