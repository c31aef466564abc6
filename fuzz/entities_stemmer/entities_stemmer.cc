// Character entities and the stemmer, on any text.
//
// Entities: the answer for a text cut short must either ask for more bytes or be the answer
// for the whole text, since the keyword scanner decides on the bytes it has. Stemmer: the
// word tests and the stemmer itself on the input taken as one word; a word with anything but
// ASCII letters comes back unchanged.
//
// Input: the text (cut at its first zero byte where a zero-terminated string is needed).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "html_entities.h"
#include "stemmer.h"

namespace {

bool only_letters(const std::string &word) {
  for (unsigned char c : word) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

void check_entity(const char *text, std::size_t len) {
  const html_entity_scan whole = html_char_n(text, len, true);
  FUZZ_CHECK(!whole.need_more);
  if (whole.code != HTML_CHAR_NO_ENTITY) FUZZ_CHECK(whole.length >= 2 && whole.length <= len);
  // The scanner asks only once it holds the "&".
  for (std::size_t cut = 1; cut < len && cut <= HTML_ENTITY_NAME_MAX + 2; ++cut) {
    const html_entity_scan part = html_char_n(text, cut, false);
    if (part.need_more) continue;
    FUZZ_CHECK(part.code == whole.code);
    FUZZ_CHECK(part.code == HTML_CHAR_NO_ENTITY || part.length == whole.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  check_entity(bytes.data(), bytes.size());
  const std::string text(bytes.c_str());  // up to the first zero byte
  const int code = html_char(text.c_str());
  FUZZ_CHECK(code == html_char_n(text.data(), text.size(), true).code);
  if (!text.empty() && text[0] == '&') {
    const std::size_t semi = text.find(';');
    if (semi != std::string::npos && semi > 1 && semi - 1 <= HTML_ENTITY_NAME_MAX && text[1] != '#' &&
        text.find_first_of(" \t\n\v\f\r") > semi) {
      FUZZ_CHECK(code == find_char(text.substr(1, semi - 1).c_str()));
    }
  }
  for (unsigned char c : text) FUZZ_CHECK(html_isalnum(c) == 0 || html_isalnum(c) == 1);

  FUZZ_CHECK(WordSize(text.c_str()) >= 0);
  const int vowel = ContainsVowel(text.c_str());
  FUZZ_CHECK(vowel == 0 || vowel == 1);
  char *stem = stemmer(text.c_str());
  FUZZ_CHECK(stem != nullptr);
  if (!only_letters(text)) FUZZ_CHECK(text == stem);
  std::free(stem);
  std::string word = text;
  RemoveAnE(word.c_str());
  return 0;
}
