// The keyword scanner: finds the words of a page outside markup, decoding character entities
// inside words.
//
// All scanner state lives in the object, so a page fed in blocks gives exactly the words of
// scanning it as one text: tag, comment and word state carry over block boundaries, and a
// marker or entity cut by a boundary is seen whole (scan() leaves its bytes unconsumed until
// more input arrives). finish() ends the last word of the page.
//
// For each byte, in this order:
//   "<"    enters a comment when "<!--" begins here, else a tag (also inside a comment); only
//          the "<" is consumed; an open word ends.
//   "-->"  leaves the comment wherever it appears; its three bytes are consumed; an open word
//          stays open.
//   ">"    in a tag leaves the tag (and only the tag).
//   in a tag or a comment: the byte is ignored.
//   "&"    starting an entity with a code >= 0: a word character is appended (opening a word if
//          needed), any other code is skipped without ending the word ("Vec&lt;T&gt;" gives
//          "VecT"); scanning goes on after the ";".
//   "-"    is appended to an open word; it never starts one.
//   word characters open or extend a word; any other byte ends it.
//
// A scanner made with `visible_only` reads only the text a reader sees: a "<" outside tags and
// comments that begins the start tag of a script, style or template element makes the bytes
// from that tag's ">" to the element's end tag pass unseen (hidden_elements.h gives the
// rules); the end tag is then a tag like any other.
#ifndef PAGESIFT_VIDODEZA_KEYWORD_SCANNER_H
#define PAGESIFT_VIDODEZA_KEYWORD_SCANNER_H

#include <cstddef>
#include <cstring>

#include "hidden_elements.h"

class keyword_scanner {
 public:
  // Receives each finished word: its bytes (zero-terminated) and its full length. Words longer
  // than kWordKeep bytes arrive cut to kWordKeep bytes with their full length.
  using word_sink = void (*)(void *context, const char *word, std::size_t length);
  static constexpr std::size_t kWordKeep = 64;
  // The most bytes scan() may leave unconsumed: an entity name and its "&" and ";".
  static constexpr std::size_t kMaxPending = 258;

  keyword_scanner(word_sink sink, void *context, bool visible_only = false)
      : sink_(sink), context_(context), visible_only_(visible_only) {}

  // Scans data[0..len); `at_end` tells that no byte follows. Returns the number of bytes
  // consumed; the rest (fewer than kMaxPending, none when at_end) must be passed again in
  // front of the next bytes.
  std::size_t scan(const char *data, std::size_t len, bool at_end);
  // Ends the word that is open at the end of the page.
  void finish() { end_word(); }

 private:
  void append(char c) {
    if (word_len_ < kWordKeep) word_[word_len_] = c;
    ++word_len_;
    in_word_ = true;
  }
  // Appends n word bytes at once; like n calls of append().
  void append_run(const char *s, std::size_t n) {
    if (word_len_ < kWordKeep) {
      const std::size_t room = kWordKeep - word_len_;
      std::memcpy(word_ + word_len_, s, n < room ? n : room);
    }
    word_len_ += n;
    in_word_ = true;
  }
  void end_word();
  // Inside hidden_'s content from `pos`: passes over it and its end tag's name (the rest of the
  // end tag is then a tag, and hidden_ is none) and returns the position after them. When the
  // window ends first, hidden_ stays and the position is where scanning goes on: the "<" of an
  // end tag cut by the window's end, or `len`.
  std::size_t leave_hidden(const char *data, std::size_t pos, std::size_t len, bool at_end);

  word_sink sink_;
  void *context_;
  bool visible_only_;
  hidden_element opening_ = hidden_element::none;  // its start tag is open
  hidden_element hidden_ = hidden_element::none;   // inside its content
  bool in_tag_ = false;
  bool in_comment_ = false;
  bool in_word_ = false;
  std::size_t word_len_ = 0;
  char word_[kWordKeep + 1];
};

#endif  // PAGESIFT_VIDODEZA_KEYWORD_SCANNER_H
