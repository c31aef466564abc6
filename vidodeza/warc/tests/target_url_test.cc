// Splitting record target URLs into site and local URL.
#include "target_url.h"

#include <gtest/gtest.h>

namespace {

TEST(TargetUrl, SiteAndLocalUrl) {
  struct Case {
    const char *in;
    const char *want;  // "scheme host port local", or "" when refused
  };
  const Case cases[] = {
      {"http://www.example.org/a.html", "http www.example.org 80 /a.html"},
      {"HTTP://WWW.Example.ORG.:8080", "http www.example.org 8080 /"},
      {"https://h.example/q?x=1&y=2#top", "https h.example 443 /q?x=1&y=2"},
      {"http://user:pw@h.example:81/p", "http h.example 81 /p"},
      {"<http://h.example/a b>", "http h.example 80 /a%20b"},
      {"http://h.example/tab\there", "http h.example 80 /tab%09here"},
      {"http://h.example?only=query", "http h.example 80 /?only=query"},
      {"http://192.0.2.1:65535/", "http 192.0.2.1 65535 /"},
      {"http://h.example/caf\xc3\xa9", "http h.example 80 /caf\xc3\xa9"},
      {"http://h.example:0/", ""},
      {"http://h.example:65536/", ""},
      {"http://h.example:8x/", ""},
      {"http://[2001:db8::1]/", ""},
      {"http://bad host/", ""},
      {"http:///path", ""},
      {"ftp://h.example/", ""},
      {"dns:h.example", ""},
      {"h.example/a.html", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    target_url u;
    const bool ok = split_target_url(c.in, &u);
    EXPECT_EQ(c.want[0] != '\0', ok);
    if (ok) {
      EXPECT_EQ(c.want, u.scheme + " " + u.host + " " + std::to_string(u.port) + " " + u.local);
    }
  }
}

}  // namespace
