// The site header's field table: names, members, presence bits, value forms and
// the keywords of the enumerated fields. Keyword values are stored in files:
// never renumber.
#include "site_header_fields.h"

#include <cstddef>
#include <iterator>

namespace zindle {
namespace {

// Each list maps a word to the value stored in the header. The reader matches words without regard
// to case, and keyword_of maps a value back to its word; both search linearly, so the order within
// a list does not matter.
constexpr header_keyword kGenProg[] = {{"parser", PARSER}, {"retrieve", RETRIEVE}, {"server", SERVER},
                                       {"admin", ADMIN},   {"insert", INSERT},     {"control", CONTROL}};
// UNIX_AIX has no keyword: it is neither read nor written.
constexpr header_keyword kOsType[] = {{"unix_bsd", UNIX_BSD}, {"vms_std", VMS_STD}, {"novell", NOVELL}};
// Status keywords of the site; each word maps to its own constant.
constexpr header_keyword kCurrentStatus[] = {{"active", ACTIVE},
                                             {"not_supported", NOT_SUPPORTED},
                                             {"del_by_admin", DEL_BY_ADMIN},
                                             {"del_by_zindle", DEL_BY_ZINDLE},
                                             {"inactive", INACTIVE},
                                             {"deleted", DELETED},
                                             {"disabled", DISABLED}};
// Outcome of the last update: only "fail" and "succeed" are read or written.
constexpr header_keyword kUpdateStatus[] = {{"fail", FAIL}, {"succeed", SUCCEED}};
constexpr header_keyword kActionStatus[] = {{"new", NEW}, {"update", UPDATE}, {"delete", DELETE}};
// Forms in which the site data is stored. A value outside this list, such as one read from a file
// with another word, makes store_value return false and the reader reports the line.
constexpr header_keyword kFormat[] = {{"raw", FRAW},
                                      {"fxdr", FXDR},
                                      {"compress_lz", FCOMPRESS_LZ},
                                      {"xdr_compress_lz", FXDR_COMPRESS_LZ},
                                      {"xdr_compress_gzip", FXDR_GZIP},
                                      {"compress_gzip", FCOMPRESS_GZIP}};
// Yes/no keywords of the prospero_host field.
constexpr header_keyword kState[] = {{"no", NO}, {"yes", YES}};

}  // namespace

// Entry i carries index i + 1, and the reader places it at header_table[i + 1], between the begin
// and end lines. A line matches a field when it starts with the field's name, so "access_method"
// also takes a line named "access_methods". Offset and size let the reader store into header_t by
// byte position. Keyword and decimal fields are written as a 4-byte s32, so those members must be
// at least that large.
const header_field kHeaderFields[20] = {
    {1, "generated_by", HDR_GENERATED_BY, value_form::keyword, offsetof(header_t, generated_by), sizeof(header_t::generated_by), kGenProg, std::size(kGenProg)},
    {2, "source_zindle_hostname", HDR_SOURCE_ZINDLE_HOSTNAME, value_form::first_word,
     offsetof(header_t, source_zindle_hostname), sizeof(header_t::source_zindle_hostname), nullptr, 0},
    {3, "primary_hostname", HDR_PRIMARY_HOSTNAME, value_form::first_word, offsetof(header_t, primary_hostname), sizeof(header_t::primary_hostname), nullptr, 0},
    {4, "preferred_hostname", HDR_PREFERRED_HOSTNAME, value_form::first_word, offsetof(header_t, preferred_hostname), sizeof(header_t::preferred_hostname), nullptr,
     0},
    {5, "primary_ipaddr", HDR_PRIMARY_IPADDR, value_form::dotted_quad, offsetof(header_t, primary_ipaddr), sizeof(header_t::primary_ipaddr), nullptr, 0},
    {6, "access_method", HDR_ACCESS_METHODS, value_form::first_word, offsetof(header_t, access_methods), sizeof(header_t::access_methods), nullptr, 0},
    {7, "access_command", HDR_ACCESS_COMMAND, value_form::first_word, offsetof(header_t, access_command), sizeof(header_t::access_command), nullptr, 0},
    {8, "os_type", HDR_OS_TYPE, value_form::keyword, offsetof(header_t, os_type), sizeof(header_t::os_type), kOsType, std::size(kOsType)},
    {9, "timezone", HDR_TIMEZONE, value_form::decimal, offsetof(header_t, timezone), sizeof(header_t::timezone), nullptr, 0},
    {10, "retrieve_time", HDR_RETRIEVE_TIME, value_form::time_stamp, offsetof(header_t, retrieve_time), sizeof(header_t::retrieve_time), nullptr, 0},
    {11, "parse_time", HDR_PARSE_TIME, value_form::time_stamp, offsetof(header_t, parse_time), sizeof(header_t::parse_time), nullptr, 0},
    {12, "update_time", HDR_UPDATE_TIME, value_form::time_stamp, offsetof(header_t, update_time), sizeof(header_t::update_time), nullptr, 0},
    {13, "no_recs", HDR_NO_RECS, value_form::decimal, offsetof(header_t, no_recs), sizeof(header_t::no_recs), nullptr, 0},
    {14, "current_status", HDR_CURRENT_STATUS, value_form::keyword, offsetof(header_t, current_status), sizeof(header_t::current_status),
     kCurrentStatus, std::size(kCurrentStatus)},
    {15, "update_status", HDR_UPDATE_STATUS, value_form::keyword, offsetof(header_t, update_status), sizeof(header_t::update_status), kUpdateStatus, std::size(kUpdateStatus)},
    {16, "action_status", HDR_ACTION_STATUS, value_form::keyword, offsetof(header_t, action_status), sizeof(header_t::action_status), kActionStatus, std::size(kActionStatus)},
    {17, "format", HDR_FORMAT, value_form::keyword, offsetof(header_t, format), sizeof(header_t::format), kFormat, std::size(kFormat)},
    {18, "prospero_host", HDR_PROSPERO_HOST, value_form::keyword, offsetof(header_t, prospero_host), sizeof(header_t::prospero_host), kState, std::size(kState)},
    {19, "comment", HDR_COMMENT, value_form::rest_of_line, offsetof(header_t, comment), sizeof(header_t::comment), nullptr, 0},
    {20, "data_name", HDR_DATA_NAME, value_form::first_word, offsetof(header_t, data_name), sizeof(header_t::data_name), nullptr, 0},
};

// Returns the first word with this value. It returns null for a field without keywords, or for a
// value that has no word, such as UNIX_AIX in os_type.
const char *keyword_of(const header_field &field, int value) {
  for (std::size_t i = 0; i < field.keyword_count; ++i) {
    if (field.keywords[i].value == value) return field.keywords[i].word;
  }
  return nullptr;
}

}  // namespace zindle
