// Excerpt extraction.
//
// Both scanners read a page stream in 8192-byte blocks, or take a page held in memory whole,
// and work byte by byte; space, tab, newline
// and carriage return are white space, and so is a zero byte (a page's zero bytes would
// otherwise end the stored text early and leave bytes behind its terminator). A run of white
// space becomes one space before the next stored byte. Markers that straddle two blocks are
// recognised: a scanner that needs more bytes than the block holds carries them into the next.
//
// The title scanner knows tags only: inside the title a comment acts as a tag up to its first
// ">". The text scanner knows tags and comments; "<" always enters a tag or a comment, "-->"
// always leaves a comment (its ">" included), ">" leaves only a tag.
//
// Under PAGE TEXT visible (parse_globals.h) both scanners pass over the contents of script,
// style and template elements (hidden_elements.h), the title's start tag may carry attributes,
// and a page without a title (or with only an empty one) takes the text of its first h1 element
// as the title, tags dropped and entities kept as in a title; its text part then starts after
// the h1's end tag.
#include "excerpt_extract.h"

#include <cstring>
#include <string_view>

#include "ascii_fold.h"
#include "block_reader.h"
#include "hidden_elements.h"
#include "markup_skip.h"
#include "parse_globals.h"

namespace {

constexpr std::size_t kBlockSize = 8192;
constexpr std::size_t kMaxLookahead = kLongestHiddenTag;  // "</template" and a byte, the longest marker
constexpr std::size_t kTitleLimit = 127;     // stored bytes, leading space included
constexpr std::size_t kTextLimit = 511;

using page_reader = block_reader<kBlockSize, kMaxLookahead>;

// A page held in memory, seen through the block reader's interface as one block from a
// given offset on: the first refill() shows every byte; a later one keeps the bytes from
// `keep_from` on (a scanner at the end consumes all, so nothing is left then).
class memory_reader {
 public:
  memory_reader(const char *page, std::size_t len, std::size_t from)
      : data_(page + (from < len ? from : len)), len_(len - (from < len ? from : len)),
        offset_(static_cast<long>(from < len ? from : len)) {}

  bool refill(std::size_t keep_from) {
    if (!started_) {
      started_ = true;
      return len_ > 0;
    }
    if (keep_from > len_) keep_from = len_;
    data_ += keep_from;
    len_ -= keep_from;
    offset_ += static_cast<long>(keep_from);
    return len_ > 0;
  }
  const char *data() const { return data_; }
  std::size_t size() const { return len_; }
  bool at_end() const { return true; }
  long offset() const { return offset_; }

 private:
  const char *data_;
  std::size_t len_;
  long offset_;
  bool started_ = false;
};

constexpr std::string_view kTitleOpen = "<TITLE>";
constexpr std::string_view kTitleClose = "</TITLE>";
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
}

enum class match { yes, no, need_more };

// Does the text at data[pos..len) begin with `marker` (ignoring ASCII case)?
template <class Reader>
match begins_with(const Reader &in, std::size_t pos, std::string_view marker) {
  const std::size_t avail = in.size() - pos;
  const std::size_t n = avail < marker.size() ? avail : marker.size();
  const auto *text = reinterpret_cast<const unsigned char *>(in.data() + pos);
  for (std::size_t i = 0; i < n; ++i) {
    if (ascii_lower(text[i]) != ascii_lower(static_cast<unsigned char>(marker[i]))) return match::no;
  }
  if (n == marker.size()) return match::yes;
  return in.at_end() ? match::no : match::need_more;
}

// A fixed output field: at most `limit` bytes, zero-filled behind them.
class folded_field {
 public:
  folded_field(char *out, std::size_t limit, char last) : out_(out), limit_(limit), last_(last) {}

  void blank() { last_ = ' '; }
  // Stores `c`, preceded by one space after white space; false (nothing more stored) once the
  // field is full.
  bool put(char c) {
    if (last_ == ' ' && !store(' ')) return false;
    if (!store(c)) return false;
    last_ = c;
    return true;
  }
  std::size_t size() const { return n_; }

 private:
  bool store(char c) {
    if (n_ >= limit_) return false;
    out_[n_++] = c;
    return true;
  }
  char *out_;
  std::size_t limit_;
  char last_;
  std::size_t n_ = 0;
};

// After a title cut at its limit: the stream offset just past the next "</TITLE>", or -1.
template <class Reader>
long find_title_end(Reader &in, std::size_t pos) {
  while (true) {
    for (; pos < in.size(); ++pos) {
      if (in.data()[pos] != '<') continue;
      const match m = begins_with(in, pos, kTitleClose);
      if (m == match::need_more) break;
      if (m == match::yes) return in.offset() + static_cast<long>(pos + kTitleClose.size());
    }
    if (!in.refill(pos)) return -1;
    pos = 0;
  }
}

// Moves the field's text over its leading spaces (there is always one, from the initial
// separator), zero-filling behind it.
void drop_leading_spaces(char *field, std::size_t size) {
  std::size_t lead = 0;
  while (lead < size && field[lead] == ' ') ++lead;
  if (lead > 0) {
    std::memmove(field, field + lead, size - lead);
    std::memset(field + size - lead, 0, lead);
  }
}

// The title as a reader sees it (PAGE TEXT visible): the text of the first title element that
// has any, or else that of the first h1 element; script, style and template contents are
// passed over (not inside the title, whose markup is all tags). Returns where the text part
// starts: just after the end tag of the element that gave the title, or -1 for the end of the
// page (a title or h1 never closed, or no title at all).
template <class Reader>
long visible_title_scan(Reader &in, char *title) {
  std::memset(title, 0, EXCERPT_TITLE_SIZE);
  char heading_text[EXCERPT_TITLE_SIZE] = {};
  folded_field field(title, kTitleLimit, ' ');
  folded_field heading(heading_text, kTitleLimit, ' ');
  enum class h1_state { before, inside, closing, after };
  h1_state h1 = h1_state::before;
  long h1_end = -1;
  bool in_tag = false;
  bool in_title = false;
  hidden_element opening = hidden_element::none;
  hidden_element hidden = hidden_element::none;
  long resume = -1;
  bool found = false;
  std::size_t pos = 0;
  while (!found && in.refill(pos)) {
    const char *data = in.data();
    const std::size_t size = in.size();
    const bool at_end = in.at_end();
    pos = 0;
    while (pos < size) {
      if (hidden != hidden_element::none) {
        const hidden_end end = find_hidden_end(data, pos, size, at_end, hidden);
        pos = end.pos;
        if (end.result != tag_match::yes) break;
        pos += 2 + hidden_element_name(hidden).size();
        hidden = hidden_element::none;
        in_tag = true;
        continue;
      }
      const char c = data[pos];
      if (c == '<') {
        if (in_title) {
          const match close = begins_with(in, pos, kTitleClose);
          if (close == match::need_more) break;
          if (close == match::yes) {
            if (field.size() > 0) {
              resume = in.offset() + static_cast<long>(pos + kTitleClose.size());
              found = true;
              break;
            }
            in_title = false;  // an empty title: look on
          }
        } else if (!in_tag) {
          // The byte after the "<" tells which tags may begin here.
          if (pos + 1 == size && !at_end) break;
          const unsigned char next = pos + 1 < size ? static_cast<unsigned char>(data[pos + 1]) | 0x20 : 0;
          tag_match title_open = tag_match::no;
          tag_match h1_tag = tag_match::no;
          hidden_start start{tag_match::no, hidden_element::none};
          if (next == 't') {
            title_open = tag_begins(data, pos, size, at_end, "title", false);
            start = hidden_start_tag(data, pos, size, at_end);
          } else if (next == 's') {
            start = hidden_start_tag(data, pos, size, at_end);
          } else if (next == 'h' && h1 == h1_state::before) {
            h1_tag = tag_begins(data, pos, size, at_end, "h1", false);
          } else if (next == '/' && h1 == h1_state::inside) {
            h1_tag = tag_begins(data, pos, size, at_end, "h1", true);
          }
          if (title_open == tag_match::need_more || h1_tag == tag_match::need_more ||
              start.result == tag_match::need_more) {
            break;
          }
          if (title_open == tag_match::yes) in_title = true;
          if (h1_tag == tag_match::yes) h1 = h1 == h1_state::before ? h1_state::inside : h1_state::closing;
          opening = start.element;
        }
        in_tag = true;
      } else if (c == '>') {
        if (in_tag && h1 == h1_state::closing) {
          h1 = h1_state::after;
          h1_end = in.offset() + static_cast<long>(pos + 1);
        }
        if (in_tag) hidden = opening;
        opening = hidden_element::none;
        in_tag = false;
      } else if (!in_tag && in_title) {
        if (is_space(static_cast<unsigned char>(c))) {
          field.blank();
        } else if (!field.put(c)) {
          resume = find_title_end(in, pos + 1);
          found = true;
          break;
        }
      } else if (!in_tag && h1 == h1_state::inside) {
        if (is_space(static_cast<unsigned char>(c))) {
          heading.blank();
        } else {
          (void)heading.put(c);  // a full field keeps its first bytes
        }
      }
      ++pos;
    }
  }
  if (!found && field.size() == 0 && heading.size() > 0) {
    std::memcpy(title, heading_text, EXCERPT_TITLE_SIZE);
    drop_leading_spaces(title, heading.size());
    return h1_end;
  }
  drop_leading_spaces(title, field.size());
  return resume;
}

// Fills `title` and returns the offset where the text part starts: just after the title's end
// tag, or -1 for the end of the page.
template <class Reader>
long title_scan(Reader &in, char *title) {
  if (page_text == page_text_mode::visible) return visible_title_scan(in, title);
  std::memset(title, 0, EXCERPT_TITLE_SIZE);
  folded_field field(title, kTitleLimit, ' ');
  bool in_tag = false;
  bool in_title = false;
  long resume = -1;
  std::size_t pos = 0;
  bool done = false;
  while (!done && in.refill(pos)) {
    for (pos = 0; pos < in.size(); ++pos) {
      const char c = in.data()[pos];
      if (c == '<') {
        const match close = in_title ? begins_with(in, pos, kTitleClose) : match::no;
        const match open = begins_with(in, pos, kTitleOpen);
        if (close == match::need_more || open == match::need_more) break;
        in_tag = true;
        if (close == match::yes) {
          resume = in.offset() + static_cast<long>(pos + kTitleClose.size());
          done = true;
          break;
        }
        if (open == match::yes) in_title = true;
      } else if (c == '>') {
        in_tag = false;
      } else if (!in_tag && in_title) {
        if (is_space(static_cast<unsigned char>(c))) {
          field.blank();
        } else if (!field.put(c)) {
          resume = find_title_end(in, pos + 1);
          done = true;
          break;
        }
      }
    }
  }
  drop_leading_spaces(title, field.size());
  return resume;
}

template <class Reader>
void text_scan(Reader &in, char *text) {
  std::memset(text, 0, EXCERPT_TEXT_SIZE);
  folded_field field(text, kTextLimit, '\0');
  const bool visible = page_text == page_text_mode::visible;
  bool in_tag = false;
  bool in_comment = false;
  hidden_element opening = hidden_element::none;
  hidden_element hidden = hidden_element::none;
  std::size_t pos = 0;
  while (in.refill(pos)) {
    pos = 0;
    while (pos < in.size()) {
      if (hidden != hidden_element::none) {
        const hidden_end end = find_hidden_end(in.data(), pos, in.size(), in.at_end(), hidden);
        pos = end.pos;
        if (end.result != tag_match::yes) break;
        pos += 2 + hidden_element_name(hidden).size();
        hidden = hidden_element::none;
        in_tag = true;
        continue;
      }
      if (in_tag || in_comment) {
        pos = skip_markup(reinterpret_cast<const unsigned char *>(in.data()), pos, in.size());
        if (pos == in.size()) break;
      }
      const char c = in.data()[pos];
      if (c == '<') {
        const match m = begins_with(in, pos, kCommentOpen);
        if (m == match::need_more) break;
        if (m == match::yes) {
          in_comment = true;
          pos += kCommentOpen.size();
          continue;
        }
        if (visible && !in_tag && !in_comment) {
          const hidden_start start = hidden_start_tag(in.data(), pos, in.size(), in.at_end());
          if (start.result == tag_match::need_more) break;
          opening = start.element;
        }
        in_tag = true;
      } else if (c == '-') {
        const match m = begins_with(in, pos, kCommentClose);
        if (m == match::need_more) break;
        if (m == match::yes) {
          in_comment = false;
          field.blank();
          pos += kCommentClose.size();
          continue;
        }
        if (!in_tag && !in_comment && !field.put(c)) return;
      } else if (c == '>' && in_tag) {
        in_tag = false;
        field.blank();
        hidden = opening;
        opening = hidden_element::none;
      } else if (!in_tag && !in_comment) {
        if (is_space(static_cast<unsigned char>(c))) {
          field.blank();
        } else if (!field.put(c)) {
          return;
        }
      }
      ++pos;
    }
  }
}

// Appends the record. A failed write shows in the stream's error indicator, which the run
// checks when it closes the stream.
status_t write_excerpt(const excerpt_t &rec, std::FILE *outfp) {
  const bool written = std::fwrite(&rec, sizeof rec, 1, outfp) == 1;
  if (written) ++excerpt_records;
  return written && !std::ferror(outfp) ? A_OK : ERROR;
}

}  // namespace

void title_extract(std::FILE *infp, char *title) {
  page_reader in(infp);
  const long resume = title_scan(in, title);
  if (resume >= 0) {
    std::fseek(infp, resume, SEEK_SET);
  } else {
    std::fseek(infp, 0, SEEK_END);
  }
}

void text_extract(std::FILE *infp, char *text) {
  page_reader in(infp);
  text_scan(in, text);
}

status_t excerpt_extract(std::FILE *infp, std::FILE *outfp) {
  excerpt_t rec;
  std::fseek(infp, 0, SEEK_SET);
  title_extract(infp, rec.title);
  if (rec.title[0] == '\0') std::fseek(infp, 0, SEEK_SET);
  text_extract(infp, rec.text);
  return write_excerpt(rec, outfp);
}

status_t excerpt_extract_bytes(const char *page, std::size_t len, std::FILE *outfp) {
  excerpt_t rec;
  memory_reader title_in(page, len, 0);
  const long resume = title_scan(title_in, rec.title);
  std::size_t text_from = 0;
  if (rec.title[0] != '\0') text_from = resume >= 0 ? static_cast<std::size_t>(resume) : len;
  memory_reader text_in(page, len, text_from);
  text_scan(text_in, rec.text);
  return write_excerpt(rec, outfp);
}
