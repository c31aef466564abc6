// The suffix stemmer: rule tables and the engine that walks them.
//
// Applying a step goes through its rules in table order; the first rule for which the word's
// first character lies at end - old_offset, the word equals old_end (case-sensitive), the
// measure exceeds min_root_size and the condition (if any) holds, fires: the word becomes
// new_end and end moves to new_offset. Step 1b1 runs only when step 1b stopped at rule 106 or
// 107.
#include "stemmer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Position of the last character of the word being stemmed (-1: before the first).
int end = -1;

// clang-format off
constexpr RuleList step1a_rules[] = {
    {101, "sses", "ss", 3, 1, -1, nullptr},
    {102, "ies", "i", 2, 0, -1, nullptr},
    {103, "ss", "ss", 1, 1, -1, nullptr},
    {104, "s", LAMBDA, 0, -1, -1, nullptr},
    {0, nullptr, nullptr, 0, 0, 0, nullptr},
};

constexpr RuleList step1b_rules[] = {
    {105, "eed", "ee", 2, 1, 0, nullptr},
    {106, "ed", LAMBDA, 1, -1, -1, ContainsVowel},
    {107, "ing", LAMBDA, 2, -1, -1, ContainsVowel},
    {0, nullptr, nullptr, 0, 0, 0, nullptr},
};

constexpr RuleList step1b1_rules[] = {
    {108, "at", "ate", 1, 2, -1, nullptr},
    {109, "bl", "ble", 1, 2, -1, nullptr},
    {110, "iz", "ize", 1, 2, -1, nullptr},
    {111, "bb", "b", 1, 0, -1, nullptr},
    {112, "dd", "d", 1, 0, -1, nullptr},
    {113, "ff", "f", 1, 0, -1, nullptr},
    {114, "gg", "g", 1, 0, -1, nullptr},
    {115, "mm", "m", 1, 0, -1, nullptr},
    {116, "nn", "n", 1, 0, -1, nullptr},
    {117, "pp", "p", 1, 0, -1, nullptr},
    {118, "rr", "r", 1, 0, -1, nullptr},
    {119, "tt", "t", 1, 0, -1, nullptr},
    {120, "ww", "w", 1, 0, -1, nullptr},
    {121, "xx", "x", 1, 0, -1, nullptr},
    {122, LAMBDA, "e", -1, 0, -1, nullptr},
    {0, nullptr, nullptr, 0, 0, 0, nullptr},
};

constexpr RuleList step1c_rules[] = {
    {123, "y", "i", 0, 0, -1, ContainsVowel},
    {0, nullptr, nullptr, 0, 0, 0, nullptr},
};

constexpr RuleList step2_rules[] = {
    {203, "ational", "ate", 6, 2, 0, nullptr},
    {204, "tional", "tion", 5, 3, 0, nullptr},
    {205, "enci", "ence", 3, 3, 0, nullptr},
    {206, "anci", "ance", 3, 3, 0, nullptr},
    {207, "izer", "ize", 3, 2, 0, nullptr},
    {208, "abli", "able", 3, 3, 0, nullptr},
    {209, "alli", "al", 3, 1, 0, nullptr},
    {210, "entli", "ent", 4, 2, 0, nullptr},
    {211, "eli", "e", 2, 0, 0, nullptr},
    {213, "ousli", "ous", 4, 2, 0, nullptr},
    {214, "ization", "ize", 6, 2, 0, nullptr},
    {215, "ation", "ate", 4, 2, 0, nullptr},
    {216, "ator", "ate", 3, 2, 0, nullptr},
    {217, "alism", "al", 4, 1, 0, nullptr},
    {218, "iveness", "ive", 6, 2, 0, nullptr},
    {219, "fulnes", "ful", 5, 2, 0, nullptr},
    {220, "ousness", "ous", 6, 2, 0, nullptr},
    {221, "aliti", "al", 4, 1, 0, nullptr},
    {222, "iviti", "ive", 4, 2, 0, nullptr},
    {223, "biliti", "ble", 5, 2, 0, nullptr},
    {0, nullptr, nullptr, 0, 0, 0, nullptr},
};

constexpr RuleList step3_rules[] = {
    {301, "icate", "ic", 4, 1, 0, nullptr},
    {302, "ative", LAMBDA, 4, -1, 0, nullptr},
    {303, "alize", "al", 4, 1, 0, nullptr},
    {304, "iciti", "ic", 4, 1, 0, nullptr},
    {305, "ical", "ic", 3, 1, 0, nullptr},
    {308, "ful", LAMBDA, 2, -1, 0, nullptr},
    {309, "ness", LAMBDA, 3, -1, 0, nullptr},
    {0, nullptr, nullptr, 0, 0, 0, nullptr},
};

constexpr RuleList step4_rules[] = {
    {401, "al", LAMBDA, 1, -1, 1, nullptr},
    {402, "ance", LAMBDA, 3, -1, 1, nullptr},
    {403, "ence", LAMBDA, 3, -1, 1, nullptr},
    {405, "er", LAMBDA, 1, -1, 1, nullptr},
    {406, "ic", LAMBDA, 1, -1, 1, nullptr},
    {407, "able", LAMBDA, 3, -1, 1, nullptr},
    {408, "ible", LAMBDA, 3, -1, 1, nullptr},
    {409, "ant", LAMBDA, 2, -1, 1, nullptr},
    {410, "ement", LAMBDA, 4, -1, 1, nullptr},
    {411, "ment", LAMBDA, 3, -1, 1, nullptr},
    {412, "ent", LAMBDA, 2, -1, 1, nullptr},
    {423, "sion", "s", 3, 0, 1, nullptr},
    {424, "tion", "t", 3, 0, 1, nullptr},
    {415, "ou", LAMBDA, 1, -1, 1, nullptr},
    {416, "ism", LAMBDA, 2, -1, 1, nullptr},
    {417, "ate", LAMBDA, 2, -1, 1, nullptr},
    {418, "iti", LAMBDA, 2, -1, 1, nullptr},
    {419, "ous", LAMBDA, 2, -1, 1, nullptr},
    {420, "ive", LAMBDA, 2, -1, 1, nullptr},
    {421, "ize", LAMBDA, 2, -1, 1, nullptr},
    {0, nullptr, nullptr, 0, 0, 0, nullptr},
};

constexpr RuleList step5a_rules[] = {
    {501, "e", LAMBDA, 0, -1, 1, nullptr},
    {502, "e", LAMBDA, 0, -1, -1, RemoveAnE},
    {0, nullptr, nullptr, 0, 0, 0, nullptr},
};

constexpr RuleList step5b_rules[] = {
    {503, "ll", "l", 1, 0, 1, nullptr},
    {0, nullptr, nullptr, 0, 0, 0, nullptr},
};
// clang-format on

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Applies one step to `word`; returns the id of the rule that fired, or 0.
int replace_end(std::string &word, const RuleList *rules) {
  for (const RuleList *rule = rules; rule->id != 0; ++rule) {
    if (end - rule->old_offset != 0) continue;  // the ending must start at the first character
    if (std::strcmp(word.c_str(), rule->old_end) != 0) continue;
    if (!(rule->min_root_size < WordSize(word.c_str()))) continue;
    if (rule->condition != nullptr && !rule->condition(word.c_str())) continue;
    word.assign(rule->new_end);
    end = rule->new_offset;
    return rule->id;
  }
  return 0;
}

// The word ends consonant-vowel-consonant, the last consonant not w, x or y. Moves `end` to
// the second-last character and, when the last character passes, to the third-last.
bool ends_with_cvc(const char *word) {
  const int n = static_cast<int>(std::strlen(word));
  if (n < 2) return false;
  end = n - 2;
  const char last = word[n - 1];
  if (is_vowel(last) || last == 'w' || last == 'x' || last == 'y') return false;
  end = n - 3;
  if (n < 3) return false;
  const char middle = word[n - 2];
  if (!is_vowel(middle) && middle != 'y') return false;
  return !is_vowel(word[n - 3]);
}

}  // namespace

int WordSize(const char *word) {
  enum class State { start, vowel, consonant };
  State state = State::start;
  int count = 0;
  for (const char *p = word; *p != '\0'; ++p) {
    const char c = *p;
    switch (state) {
      case State::start:
        state = is_vowel(c) ? State::vowel : State::consonant;
        break;
      case State::vowel:
        if (!is_vowel(c)) {
          state = State::consonant;
          ++count;
        }
        break;
      case State::consonant:
        if (is_vowel(c) || c == 'y') state = State::vowel;
        break;
    }
  }
  return count;
}

int ContainsVowel(const char *word) {
  if (word[0] == '\0') return 0;
  if (is_vowel(word[0])) return 1;
  for (const char *p = word + 1; *p != '\0'; ++p) {
    if (is_vowel(*p) || *p == 'y') return 1;
  }
  return 0;
}

int RemoveAnE(const char *word) { return WordSize(word) == 1 && !ends_with_cvc(word); }

namespace {

// The longest ending of any rule: a longer word matches no rule and comes back unchanged.
constexpr std::size_t kLongestEnding = 7;

// A string of at most kLongestEnding bytes as a number (its bytes in order, zero-filled); a
// longer string gives 0, which no ending packs to.
std::uint64_t packed(const char *word) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i == kLongestEnding) return 0;
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(word[i])) << (8 * i);
  }
  return v;
}

// Does any rule of any step look for exactly this word? A word that no rule looks for comes
// back unchanged, since a rule fires only on a whole word. Every word of every page is asked
// about: the endings are packed into numbers once and kept in a small open-addressing table.
bool is_some_ending(const char *word) {
  constexpr std::size_t kSlotBits = 9;
  constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  auto slot_of = [](std::uint64_t v) {
    return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  };
  static const std::array<std::uint64_t, kSlots> endings = [&] {
    std::array<std::uint64_t, kSlots> table{};  // 0: empty (no ending is the empty word)
    for (const RuleList *rules : {step1a_rules, step1b_rules, step1b1_rules, step1c_rules,
                                  step2_rules, step3_rules, step4_rules, step5a_rules,
                                  step5b_rules}) {
      for (const RuleList *rule = rules; rule->id != 0; ++rule) {
        const std::uint64_t v = packed(rule->old_end);
        std::size_t at = slot_of(v);
        while (table[at] != 0 && table[at] != v) at = (at + 1) % kSlots;
        table[at] = v;
      }
    }
    return table;
  }();
  const std::uint64_t w = packed(word);
  if (w == 0) return false;
  for (std::size_t at = slot_of(w);; at = (at + 1) % kSlots) {
    if (endings[at] == w) return true;
    if (endings[at] == 0) return false;
  }
}

bool letters_only(const char *word) {
  for (const char *p = word; *p != '\0'; ++p) {
    if (!is_ascii_letter(*p)) return false;
  }
  return true;
}

char *stem_word(const char *word) {
  if (std::strlen(word) > kLongestEnding || !is_some_ending(word)) return strdup(word);
  std::string w(word);
  if (letters_only(word)) {
    end = static_cast<int>(w.size()) - 1;
    replace_end(w, step1a_rules);
    const int rule = replace_end(w, step1b_rules);
    if (rule == 106 || rule == 107) replace_end(w, step1b1_rules);
    replace_end(w, step1c_rules);
    replace_end(w, step2_rules);
    replace_end(w, step3_rules);
    replace_end(w, step4_rules);
    replace_end(w, step5a_rules);
    replace_end(w, step5b_rules);
  }
  return strdup(w.c_str());
}

}  // namespace

int stem_may_change(const char *word) {
  if (word == nullptr || std::strlen(word) > kLongestEnding) return 0;
  return is_some_ending(word) && letters_only(word) ? 1 : 0;
}

char *stemmer(const char *word) {
  if (word == nullptr) return nullptr;
  try {
    return stem_word(word);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
