// The parts of a record's target URL that name a page of a site.
#ifndef VIDODEZA_WARC_TARGET_URL_H
#define VIDODEZA_WARC_TARGET_URL_H

#include <string>
#include <string_view>

struct target_url {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case
  int port = 0;        // the given port, else 80 or 443
  std::string local;   // path and query, "/" when the URL has no path; no fragment
};

// Splits an http or https URL ("<...>" around it allowed, as some archives write it).
// Blanks and control characters in the path and query are written as %XX. False for
// another scheme, a host that is not a plain DNS name or IPv4 address, or a bad port.
bool split_target_url(std::string_view uri, target_url *out);

#endif
