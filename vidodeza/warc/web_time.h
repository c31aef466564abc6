// Times as web archives and HTTP write them, read into seconds since 1970 (UTC).
#ifndef VIDODEZA_WARC_WEB_TIME_H
#define VIDODEZA_WARC_WEB_TIME_H

#include <cstdint>
#include <string_view>

// An archive date: "2026-12-01T10:20:30Z", with or without fractions of a second
// ("2026-12-01T10:20:30.123456Z"). False for anything else.
bool parse_warc_date(std::string_view text, std::int64_t *seconds);

// An HTTP date in one of its three forms: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" or "Sun Nov  6 08:49:37 1994". False for anything else.
bool parse_http_date(std::string_view text, std::int64_t *seconds);

#endif
