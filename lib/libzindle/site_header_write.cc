// Writing a site header: "@header_begin", one "name value" line per member
// present in header_flags, "@header_end". The order of the lines is fixed
// (action_status comes before update_status, unlike the reading table).
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "bounded_copy.h"
#include "site_header.h"
#include "site_header_fields.h"
#include "string_utils.h"
#include "time_convert.h"
#include "zindle_error.h"

namespace {

// Table indexes (1-based) in writing order.
constexpr int kWriteOrder[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 15, 17, 18, 19, 20};

// Reads the 32-bit integer that lies field.member bytes into the header. The memcpy works whatever
// the alignment of that offset, so any table offset can be read this way.
s32 read_int(const header_t *h, const zindle::header_field &field) {
  s32 value;
  std::memcpy(&value, reinterpret_cast<const unsigned char *>(h) + field.member, sizeof value);
  return value;
}

}  // namespace

// Only ofp, header_rec and netcomm are used. A nonzero netcomm ends every line with CRLF,
// otherwise with LF. A null argument is reported by name and gives ERROR with nothing written;
// otherwise the result is A_OK.
status_t write_header(FILE *ofp, const header_t *header_rec, u32 * /*offset*/, int netcomm, int /*turn_off*/) {
  if (!ofp || !header_rec) {
    error(A_INTERR, "write_header", "argument %s to write_header is a null pointer", !ofp ? "ofp" : "header_rec");
    return ERROR;
  }
  const char *eol = netcomm ? "\r\n" : "\n";
  std::fprintf(ofp, "@header_begin%s", eol);
  // Walks table entries 1 to 20 with 15 and 16 swapped; index - 1 turns the 1-based order into a
  // table slot. A member whose bit is clear in header_flags produces no line at all, not an empty
  // one.
  for (int index : kWriteOrder) {
    const zindle::header_field &field = zindle::kHeaderFields[index - 1];
    if (!(header_rec->header_flags & field.bit)) continue;
    const char *member = reinterpret_cast<const char *>(header_rec) + field.member;
    switch (field.form) {
      case zindle::value_form::first_word:
      case zindle::value_form::rest_of_line:
        // The %.*s precision is strnlen bounded by member_size, so a member that fills its whole
        // buffer without a terminator prints exactly member_size characters. Both text forms print
        // the same way.
        std::fprintf(ofp, "%s %.*s%s", field.name, static_cast<int>(::strnlen(member, field.member_size)), member,
                     eol);
        break;
      case zindle::value_form::dotted_quad: {
        ip_addr_t addr;
        std::memcpy(&addr, member, sizeof addr);
        std::fprintf(ofp, "%s %s%s", field.name, ::inet_ntoa(ipaddr_to_inet(addr)), eol);
        break;
      }
      case zindle::value_form::decimal:
        // The stored integer is printed as unsigned, so a stored -1 comes out as 4294967295.
        std::fprintf(ofp, "%s %u%s", field.name, static_cast<u32>(read_int(header_rec, field)), eol);
        break;
      case zindle::value_form::time_stamp: {
        const char *stamp = cvt_from_inttime(static_cast<date_time_t>(read_int(header_rec, field)));
        // When the conversion yields null, the line still appears, as the name followed by a space
        // and no value.
        std::fprintf(ofp, "%s %s%s", field.name, stamp ? stamp : "", eol);
        break;
      }
      case zindle::value_form::keyword: {
        const int value = read_int(header_rec, field);
        const char *word = zindle::keyword_of(field, value);
        // For HDR_PROSPERO_HOST the keyword table is overridden: YES prints "yes" and any other
        // value prints "no".
        if (field.bit == HDR_PROSPERO_HOST) word = value == YES ? "yes" : "no";
        std::fprintf(ofp, "%s %s%s", field.name, word ? word : "", eol);
        break;
      }
    }
  }
  std::fprintf(ofp, "@header_end%s", eol);
  // The flush makes the whole header reach the stream before the caller goes on to write or close
  // it.
  std::fflush(ofp);
  return A_OK;
}
