// The site header: the text block between "@header_begin" and "@header_end" at
// the start of every file that carries one site (raw, update, stored site
// files), one "name value" line per field, and its in-memory record header_t.
// `header_flags` records which members are present, so a header read from one
// file and written to another carries exactly the fields that were present.
#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "file_info.h"
#include "zindle_types.h"

// Keyword enumerations of the header. Values are stored: never renumber. The
// value 0 of every enumeration means "not given".
enum gen_prog_t : int { PARSER = 1, RETRIEVE = 2, SERVER = 3, ADMIN = 4, INSERT = 5, CONTROL = 6 };
enum os_type_t : int { UNIX_BSD = 1, VMS_STD = 2, UNIX_AIX = 3, NOVELL = 4 };
enum current_status_t : int {
  ACTIVE = 1,
  NOT_SUPPORTED = 2,
  DEL_BY_ADMIN = 3,
  DEL_BY_ZINDLE = 4,
  INACTIVE = 5,
  DELETED = 6,
  DISABLED = 7,
};
enum update_status_t : int { FAIL = 1, SUCCEED = 2 };
enum action_status_t : int { NEW = 1, UPDATE = 2, DELETE = 3 };
enum state_t : int { NO = 1, YES = 2 };

// Bits of header_flags: which members are present.
inline constexpr header_flags_t HDR_GENERATED_BY = 0x1;
inline constexpr header_flags_t HDR_TIMEZONE = 0x2;
inline constexpr header_flags_t HDR_SOURCE_ZINDLE_HOSTNAME = 0x4;
inline constexpr header_flags_t HDR_PRIMARY_HOSTNAME = 0x8;
inline constexpr header_flags_t HDR_PREFERRED_HOSTNAME = 0x10;
inline constexpr header_flags_t HDR_PRIMARY_IPADDR = 0x20;
inline constexpr header_flags_t HDR_ACCESS_METHODS = 0x40;
inline constexpr header_flags_t HDR_ACCESS_COMMAND = 0x80;
inline constexpr header_flags_t HDR_OS_TYPE = 0x100;
inline constexpr header_flags_t HDR_RETRIEVE_TIME = 0x200;
inline constexpr header_flags_t HDR_PARSE_TIME = 0x400;
inline constexpr header_flags_t HDR_UPDATE_TIME = 0x800;
inline constexpr header_flags_t HDR_NO_RECS = 0x1000;
inline constexpr header_flags_t HDR_CURRENT_STATUS = 0x2000;
inline constexpr header_flags_t HDR_UPDATE_STATUS = 0x4000;
inline constexpr header_flags_t HDR_ACTION_STATUS = 0x8000;
inline constexpr header_flags_t HDR_FORMAT = 0x10000;
inline constexpr header_flags_t HDR_PROSPERO_HOST = 0x20000;
inline constexpr header_flags_t HDR_COMMENT = 0x40000;
inline constexpr header_flags_t HDR_DATA_NAME = 0x80000;

// The site header record. Strings are zero-terminated within their arrays.
struct header_t {
  gen_prog_t generated_by;            // which program wrote the file
  hostname_t source_zindle_hostname;  // host of the suite that produced the data
  hostname_t primary_hostname;
  hostname_t preferred_hostname;
  ip_addr_t primary_ipaddr;  // network byte order
  access_methods_t access_methods;
  access_comm_t access_command;  // the site's port is read from it
  os_type_t os_type;
  date_time_t retrieve_time;
  date_time_t parse_time;
  date_time_t update_time;
  aindex_t no_recs;
  aindex_t site_no_recs;  // not part of the text form
  current_status_t current_status;
  update_status_t update_status;
  action_status_t action_status;
  timezone_t timezone;
  format_t format;
  state_t prospero_host;
  header_flags_t header_flags;  // HDR_* bits of the members present
  comment_t comment;            // free text, may contain blanks
  access_comm_t data_name;
};
static_assert(std::is_standard_layout_v<header_t> && std::is_trivially_copyable_v<header_t>);
static_assert(offsetof(header_t, primary_ipaddr) == 772 && offsetof(header_t, access_command) == 904);
static_assert(offsetof(header_t, header_flags) == 1016 && offsetof(header_t, comment) == 1020);
static_assert(sizeof(header_t) == 1340);

// One entry of the reader's field table.
typedef char a_header_field_t[256];
struct ascii_header_fields_t {
  int index;               // 0 begin line, 1..20 fields, -1 end line
  a_header_field_t field;  // the field name on the line
  int set;                 // seen in the header being read
};

// Clear the "seen" flag of every field of the reader's table.
void init_header(void);

// Read one header from the stream's current position into `header_rec` (which is
// cleared first). `offset`, when not null, receives the stream position after the
// "@header_end" line. `turn_off` makes the stream unbuffered first, so the file
// descriptor's position stays just after the header. A_OK when the end line was
// read, ERROR otherwise (the record then holds what was read so far).
status_t read_header(FILE *ifp, header_t *header_rec, u32 *offset, int netcomm, int turn_off);

// Write the present members as a header; lines end in "\r\n" when `netcomm` is
// non-zero, else "\n". `offset` and `turn_off` are not used. Always A_OK.
status_t write_header(FILE *ofp, const header_t *header_rec, u32 *offset, int netcomm, int turn_off);

// Turn `curr_file` into a file holding only an error header (failed update, raw
// format, retrieve time now) and close it.
void write_error_header(file_info_t *curr_file, header_t *header_rec);

// Write an error header whose comment is `format` with its values, record a
// notice about the site, and rename `curr_file` to OUTPUT_COUNT SUFFIX.
[[gnu::format(printf, 6, 7)]] void do_error_header(file_info_t *curr_file, file_info_t *output_file, int count,
                                                   header_t *header_rec, const char *suffix,
                                                   const char *format, ...);
// The same without the rename.
[[gnu::format(printf, 6, 7)]] void do_problem_header(file_info_t *curr_file, file_info_t *output_file, int count,
                                                     header_t *header_rec, const char *suffix,
                                                     const char *format, ...);
