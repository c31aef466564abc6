// Reading a site header: lines of "name value" between "@header_begin" and
// "@header_end".
//
// Lines are read 255 characters at a time (a longer line is read in pieces and
// each piece is taken as a line), so a value is at most 254 characters; a value
// longer than its member is cut to the member's size. Field names match by
// prefix and without regard to case; the first value of a field counts.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bounded_copy.h"
#include "lang_libzindle.h"
#include "site_header.h"
#include "site_header_fields.h"
#include "time_convert.h"
#include "zindle_error.h"

namespace {

constexpr const char *kBegin = "@header_begin";
constexpr const char *kEnd = "@header_end";
constexpr const char *kWhite = " \t\r\n\v\f";

// The reader's table: the begin line, the 20 fields, the end line. Only the
// `set` flags change.
ascii_header_fields_t header_table[22];
bool header_table_ready = false;

void prepare_table() {
  if (header_table_ready) return;
  header_table[0].index = 0;
  zindle::copy_cut(header_table[0].field, kBegin);
  for (int i = 0; i < 20; ++i) {
    header_table[i + 1].index = zindle::kHeaderFields[i].index;
    zindle::copy_cut(header_table[i + 1].field, zindle::kHeaderFields[i].name);
  }
  header_table[21].index = -1;
  zindle::copy_cut(header_table[21].field, kEnd);
  header_table_ready = true;
}

bool starts_with_nocase(const char *name, const char *marker) {
  return ::strncasecmp(name, marker, std::strlen(marker)) == 0;
}

// One line split into its first two words; `rest` points just after the name.
struct header_line {
  std::string_view name;
  std::string_view value;
  const char *after_name = nullptr;
};

header_line split_line(const char *line) {
  header_line out;
  const std::string_view s(line);
  const std::size_t name_begin = s.find_first_not_of(kWhite);
  if (name_begin == std::string_view::npos) return out;
  std::size_t name_end = s.find_first_of(kWhite, name_begin);
  if (name_end == std::string_view::npos) name_end = s.size();
  out.name = s.substr(name_begin, name_end - name_begin);
  out.after_name = line + name_end;
  const std::size_t value_begin = s.find_first_not_of(kWhite, name_end);
  if (value_begin != std::string_view::npos) {
    std::size_t value_end = s.find_first_of(kWhite, value_begin);
    if (value_end == std::string_view::npos) value_end = s.size();
    out.value = s.substr(value_begin, value_end - value_begin);
  }
  return out;
}

void store_int(header_t *h, const zindle::header_field &field, s32 value) {
  std::memcpy(reinterpret_cast<unsigned char *>(h) + field.member, &value, sizeof value);
}

// Stores the value of one field line; false when a keyword is not one of the
// field's keywords.
bool store_value(header_t *h, const zindle::header_field &field, const header_line &line) {
  const std::string value(line.value);
  char *member = reinterpret_cast<char *>(h) + field.member;
  switch (field.form) {
    case zindle::value_form::keyword:
      for (std::size_t i = 0; i < field.keyword_count; ++i) {
        if (::strcasecmp(value.c_str(), field.keywords[i].word) == 0) {
          store_int(h, field, field.keywords[i].value);
          return true;
        }
      }
      return false;
    case zindle::value_form::first_word:
      zindle::copy_cut(member, field.member_size, value);
      return true;
    case zindle::value_form::dotted_quad: {
      // A value the parser rejects is stored as its error value, all bits set.
      const in_addr_t addr = ::inet_addr(value.c_str());
      std::memcpy(member, &addr, sizeof(ip_addr_t));
      return true;
    }
    case zindle::value_form::decimal: {
      // Written as unsigned 32-bit numbers, so a value above 2147483647 reads
      // back as the negative number with the same bits.
      const long long number = std::strtoll(value.c_str(), nullptr, 10);
      store_int(h, field, static_cast<s32>(static_cast<u32>(number)));
      return true;
    }
    case zindle::value_form::time_stamp: {
      const auto t = static_cast<date_time_t>(cvt_to_inttime(value.c_str(), 0));
      std::memcpy(member, &t, sizeof t);
      return true;
    }
    case zindle::value_form::rest_of_line: {
      // Separated from its name by blanks, the comment is the rest of the line
      // (inner and trailing blanks and a carriage return included, the line
      // feed not); otherwise it is the first word.
      const char *p = line.after_name;
      if (*p != ' ') {
        zindle::copy_cut(member, field.member_size, value);
        return true;
      }
      while (*p == ' ') ++p;
      std::string_view rest(p);
      if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
      zindle::copy_cut(member, field.member_size, rest);
      return true;
    }
  }
  return false;
}

void handle_field_line(header_t *h, const header_line &line) {
  if (line.value.empty()) return;
  const std::string name(line.name);
  for (int i = 0; i < 20; ++i) {
    ascii_header_fields_t &entry = header_table[i + 1];
    if (::strncasecmp(entry.field, name.c_str(), std::strlen(entry.field)) != 0) continue;
    if (entry.set) {
      error(A_WARN, "read_header", READ_HEADER_004, entry.field);
      continue;
    }
    const zindle::header_field &field = zindle::kHeaderFields[i];
    if (!store_value(h, field, line)) {
      error(A_INTERR, "read_header", READ_HEADER_005, entry.field, std::string(line.value).c_str());
      continue;
    }
    entry.set = 1;
    h->header_flags |= field.bit;
  }
}

}  // namespace

void init_header(void) {
  prepare_table();
  for (int i = 0; header_table[i].index != -1; ++i) header_table[i].set = 0;
}

status_t read_header(FILE *ifp, header_t *header_rec, u32 *offset, int /*netcomm*/, int turn_off) {
  if (!ifp || !header_rec) {
    error(A_INTERR, "read_header", "argument %s to read_header is a null pointer", !ifp ? "ifp" : "header_rec");
    return ERROR;
  }
  init_header();
  std::memset(header_rec, 0, sizeof *header_rec);
  if (turn_off) std::setvbuf(ifp, nullptr, _IONBF, 0);

  char line[256];
  while (std::fgets(line, sizeof line, ifp)) {
    const header_line parts = split_line(line);
    if (parts.name.empty()) continue;
    const std::string name(parts.name);
    const bool is_begin = starts_with_nocase(name.c_str(), kBegin);
    const bool is_end = starts_with_nocase(name.c_str(), kEnd);
    if (!header_table[0].set) {
      if (is_begin) {
        header_table[0].set = 1;
        continue;
      }
      if (is_end) {
        error(A_ERR, "read_header", READ_HEADER_003, kEnd, kBegin);
        return ERROR;
      }
    } else {
      if (is_begin) {
        error(A_ERR, "read_header", READ_HEADER_004, kBegin);
        continue;
      }
      if (is_end) {
        if (offset) {
          const long pos = std::ftell(ifp);
          if (pos >= 0) *offset = static_cast<u32>(pos);
        }
        return A_OK;
      }
    }
    handle_field_line(header_rec, parts);
  }
  return ERROR;
}
