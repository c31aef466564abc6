// The suffix stemmer that groups a page's keywords.
//
// A table-driven rule engine over nine rule tables (steps 1a to 5b), with the measure of a
// word (WordSize) and the vowel and consonant-vowel-consonant tests. A rule fires only when
// the whole current word is the rule's ending, so ordinary words come back unchanged and only
// words that are themselves one of the endings are rewritten ("ing" becomes "e", "s" a single
// blank). Weighting relies only on equal stems putting keywords into the same group.
#ifndef PAGESIFT_VIDODEZA_STEMMER_H
#define PAGESIFT_VIDODEZA_STEMMER_H

// One rule of a step.
struct RuleList {
  int id;                              // rule number; 0 ends a table
  const char *old_end;                 // the ending the rule looks for
  const char *new_end;                 // what replaces the word when the rule fires
  int old_offset;                      // length of old_end - 1
  int new_offset;                      // the new end position after firing
  int min_root_size;                   // fires only when WordSize(word) is greater
  int (*condition)(const char *word);  // extra test, or null
};

// The replacement text of deleting rules and the ending of rule 122: a single blank.
inline constexpr const char *LAMBDA = " ";

// The stem of `word` in a newly allocated string (free() it); null when out of memory.
// The input is not changed. Words holding anything but ASCII letters come back unchanged.
char *stemmer(const char *word);
// 1 when stemmer(word) may differ from word; 0 when the stem is the word itself (no rule
// looks for the word, or it holds other bytes than ASCII letters).
int stem_may_change(const char *word);
// The measure m of the word's [C](VC)^m[V] form; upper-case letters count as consonants.
int WordSize(const char *word);
// 1 when the word holds a vowel (a, e, i, o, u; y after the first character), else 0.
int ContainsVowel(const char *word);
// 1 when WordSize is 1 and the word does not end consonant-vowel-consonant, else 0. Moves the
// stemmer's end position as a side effect for words of two or more characters.
int RemoveAnE(const char *word);

#endif  // PAGESIFT_VIDODEZA_STEMMER_H
