// The parts of a record's target URL that name a page of a site.
#ifndef VIDODEZA_WARC_TARGET_URL_H
#define VIDODEZA_WARC_TARGET_URL_H

#include <string>
#include <string_view>

struct target_url {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case
  int port = 0;        // the given port, else 80 or 443
  std::string local;   // path and query, "/" when the URL has no path; no fragment; escapes
                       // written one way (see split_target_url)
};

// Splits an http or https URL ("<...>" around it allowed, as some archives write it).
// The path and query are written one way, so that a page has one key whatever wrote the
// archive: bytes that can't stand in a URL (controls, blanks, bytes of 0x80 and above,
// " < > \ ^ ` { | }) become %XX, the hex digits of escapes are upper case, and escapes of
// letters, digits and "-._~" are decoded; other escapes ("%2F") stay. False for
// another scheme, a host that is not a plain DNS name or IPv4 address, or a bad port.
bool split_target_url(std::string_view uri, target_url *out);

#endif
