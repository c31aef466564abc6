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
      {"http://h.example/caf\xc3\xa9", "http h.example 80 /caf%C3%A9"},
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

// One page, one key: the writers of archives escape the path and query each their own way.
TEST(TargetUrl, PathAndQueryAreWrittenOneWay) {
  struct Case {
    const char *in;
    const char *want;  // the local URL
  };
  const Case cases[] = {
      // Raw UTF-8, lower- and upper-case escapes of it.
      {"http://h.example/caf\xc3\xa9?q=\xc3\xa9t\xc3\xa9", "/caf%C3%A9?q=%C3%A9t%C3%A9"},
      {"http://h.example/caf%c3%a9?q=%c3%a9t%C3%a9", "/caf%C3%A9?q=%C3%A9t%C3%A9"},
      {"http://h.example/caf%C3%A9?q=%C3%A9t%C3%A9", "/caf%C3%A9?q=%C3%A9t%C3%A9"},
      // Escapes of characters that need none are decoded, in the path and in the query.
      {"http://h.example/%7euser/%41%62%2d%2E%5F%30.html?k=%7A", "/~user/Ab-._0.html?k=z"},
      // Escapes of reserved characters stay, with upper-case hex digits.
      {"http://h.example/a%2fb%3F%3d%26%25%23?x=%2b", "/a%2Fb%3F%3D%26%25%23?x=%2B"},
      // Characters that may not stand in a URL.
      {"http://h.example/\"q\"<b>\\^`{|}", "/%22q%22%3Cb%3E%5C%5E%60%7B%7C%7D"},
      {"http://h.example/del\x7f\x01" "end", "/del%7F%01end"},
      // What may stand in a URL stays as it is.
      {"http://h.example/a;b=c,d/e:f@g!$&'()*+?x=[1]", "/a;b=c,d/e:f@g!$&'()*+?x=[1]"},
      // A "%" without two hex digits after it is left alone.
      {"http://h.example/100%/a%g1/b%4", "/100%/a%g1/b%4"},
      {"http://h.example/%", "/%"},
      // No path: the query alone.
      {"http://h.example?%c3%a9", "/?%C3%A9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    target_url u;
    ASSERT_TRUE(split_target_url(c.in, &u));
    EXPECT_EQ(c.want, u.local);
    // Normalizing twice changes nothing.
    target_url again;
    ASSERT_TRUE(split_target_url("http://h.example" + u.local, &again));
    EXPECT_EQ(u.local, again.local);
  }
}

}  // namespace
