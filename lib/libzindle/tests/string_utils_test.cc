// String utilities: splitting, backward comparison, editing and addresses.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;

namespace {

// Renders a word list as "[a][b]" and releases it with one free().
std::string render_single(int ac, char **av) {
  // A single free() releases the whole list, so the words live in the same block as the pointer
  // array.
  std::string out;
  for (int i = 0; i < ac; ++i) out += "[" + std::string(av[i]) + "]";
  std::free(av);
  return out;
}

// Renders a null-terminated list and releases it with free_opts().
std::string render_opts(char **list) {
  std::string out;
  for (char **p = list; *p; ++p) out += "[" + std::string(*p) + "]";
  free_opts(list);
  return out;
}

}  // namespace

TEST(StringSplit, SplitwhiteAtBlanksAndTabsOnly) {
  struct Case {
    const char *src;
    int count;
    const char *words;
  };
  // Only blanks and tabs separate words: a newline or carriage return stays inside its word.
  const Case cases[] = {
      {"", 0, ""},
      {" \t \t", 0, ""},
      {"word", 1, "[word]"},
      {"one\t  two", 2, "[one][two]"},
      {"  lead and trail  ", 3, "[lead][and][trail]"},
      {"line\nfeed\r here", 2, "[line\nfeed\r][here]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.src);
    int ac = -1;
    // av starts as a non-null value so the test sees splitwhite() store a null list when there are
    // no words.
    char **av = reinterpret_cast<char **>(1);
    // splitwhite() returns 1 for every input here, empty ones included.
    ASSERT_EQ(1, splitwhite(c.src, &ac, &av));
    EXPECT_EQ(c.count, ac);
    if (c.count == 0) {
      EXPECT_EQ(nullptr, av);
    }
    EXPECT_EQ(c.words, render_single(ac, av));
  }
}

TEST(StringSplit, StrsplitKeepsEmptyFields) {
  struct Case {
    const char *src;
    const char *seps;
    const char *fields;
  };
  // strsplit() keeps empty fields, trailing ones too. An empty string gives one empty field, and
  // an empty separator set gives the whole string.
  const Case cases[] = {
      {"a:b", ":", "[a][b]"},
      {"a::b:", ":", "[a][][b][]"},
      {"", ":", "[]"},
      {"a:b;c", ":;", "[a][b][c]"},
      {"abc", "", "[abc]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.src);
    int ac = 0;
    char **av = nullptr;
    ASSERT_EQ(1, strsplit(c.src, c.seps, &ac, &av));
    EXPECT_EQ(c.fields, render_single(ac, av));
  }
}

TEST(StringSplit, StrSepFields) {
  struct Case {
    const char *src;
    const char *fields;
  };
  // str_sep() drops a trailing empty field but keeps a leading one, and an empty string gives no
  // fields at all.
  const Case cases[] = {
      {"a,b", "[a][b]"}, {"a,,b", "[a][][b]"}, {"a,b,", "[a][b]"},
      {",a", "[][a]"},   {"", ""},             {",", "[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(c.fields, render_opts(str_sep(c.src, ',')));
    // The single-free variant yields the same fields in one block released by free().
    char **single = str_sep_single_free(c.src, ',');
    ASSERT_NE(nullptr, single);
    std::string out;
    for (char **p = single; *p; ++p) out += "[" + std::string(*p) + "]";
    std::free(single);
    EXPECT_EQ(c.fields, out);
  }
  captured_stream err(2);
  // A null string and a zero separator each return null with an allocation report.
  EXPECT_EQ(nullptr, str_sep(nullptr, ','));
  EXPECT_EQ(nullptr, str_sep("a,b", 0));
  EXPECT_EQ("# INTERNAL ERROR: str_sep: Can't allocate space for string\n"
            "# INTERNAL ERROR: str_sep: Can't allocate space for string\n",
            err.text());
  // free_opts() accepts a null list.
  free_opts(nullptr);
}

TEST(StringSplit, StrDecompose) {
  char a[16], b[16], c[16];
  ASSERT_EQ(A_OK, str_decompose("host:80:path", ':', a, b, c));
  EXPECT_STREQ("host", a);
  EXPECT_STREQ("80", b);
  EXPECT_STREQ("path", c);
  std::strcpy(b, "kept");
  // A null output buffer skips that field: b keeps "kept", and the empty middle field is not
  // written anywhere.
  ASSERT_EQ(A_OK, str_decompose("x::z", ':', a, static_cast<char *>(nullptr), c));
  EXPECT_STREQ("x", a);
  EXPECT_STREQ("kept", b);
  EXPECT_STREQ("z", c);
}

TEST(StringCompare, BackwardComparison) {
  struct Case {
    const char *key;
    const char *element;
    int want;
  };
  const Case cases[] = {
      {"www.example.com", "example.com", 0},  // key ends with the element, 2+ longer
      {"xexample.com", "example.com", -1},    // exactly one character longer
      {"example.com", "www.example.com", 0},  // key is a proper ending of the element
      {"example.com", "example.com", 0},
      {"a.org", "a.com", 'g' - 'm'},          // first difference from the end
      {"abd", "abc", 1},
      {"abc", "abd", -1},
      {"", "", 0},
      {"a", "", -1},
      {"", "a", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " vs " + c.element);
    EXPECT_EQ(c.want, strrcmp(c.key, c.element));
  }
  // A null key compares equal.
  EXPECT_EQ(0, strrcmp(nullptr, "a"));
  // Characters compare as signed: '\xe9' is -23, so the result is -23 - 101 = -124.
  EXPECT_EQ(static_cast<signed char>('\xe9') - 'e', strrcmp("caf\xe9", "cafe"));
}

TEST(StringCompare, SuffixComparisonOverASize) {
  const std::string suffix = ".excerpt";
  for (std::size_t take = 1; take <= suffix.size(); ++take) {
    const std::string name = suffix.substr(suffix.size() - take);
    SCOPED_TRACE(name);
    // Against the 8-character suffix, only the 7-character tail fails with -1, matching the
    // one-shorter rule of strrcmp().
    EXPECT_EQ(take == 7 ? -1 : 0, strrncmp(suffix.c_str(), name.c_str(), 8));
  }
  EXPECT_EQ(0, strrncmp(".excerpt", "site.excerpt", 8));
  EXPECT_NE(0, strrncmp(".excerpt", "site.update", 8));
  // A size of zero compares nothing and returns 0.
  EXPECT_EQ(0, strrncmp(".excerpt", "site.update", 0));
  // Only the last size characters are compared: "cX" matches, while "bcX" against "zcX" does not.
  EXPECT_EQ(0, strrncmp("abcX", "zzcX", 2));
  EXPECT_NE(0, strrncmp("abcX", "zzcX", 3));
}

TEST(StringEdit, CaseInsertDelete) {
  char text[32] = "MiXeD Case 123 \xc3\x89";
  // make_lcase() lowers ASCII letters in place and returns its argument; the two UTF-8 bytes are
  // left alone.
  EXPECT_EQ(text, make_lcase(text));
  EXPECT_STREQ("mixed case 123 \xc3\x89", text);
  EXPECT_EQ(nullptr, make_lcase(nullptr));

  char buf[16] = "abc";
  insert_char(buf, 'X', 0);
  EXPECT_STREQ("Xabc", buf);
  insert_char(buf, 'Y', 4);  // at the length: appended
  EXPECT_STREQ("XabcY", buf);
  insert_char(buf, 'Z', 2);
  EXPECT_STREQ("XaZbcY", buf);
  insert_char(buf, 'Q', 9);  // beyond the string: nothing
  insert_char(buf, 'Q', -1);
  EXPECT_STREQ("XaZbcY", buf);

  // delete_char() removes the character at the position given in its third argument.
  delete_char(buf, 0, 0);
  EXPECT_STREQ("aZbcY", buf);
  delete_char(buf, 0, 4);
  EXPECT_STREQ("aZbc", buf);
  delete_char(buf, 0, 4);  // the length: nothing
  delete_char(buf, 0, -2);
  EXPECT_STREQ("aZbc", buf);
  // Both functions accept a null string.
  insert_char(nullptr, 'x', 0);
  delete_char(nullptr, 'x', 0);
}

TEST(StringEdit, OwnStrndupAlwaysAllocatesNPlusOne) {
  char *s = zindle::strndup("abcdef", 3);
  ASSERT_NE(nullptr, s);
  EXPECT_STREQ("abc", s);
  std::free(s);
  char *padded = zindle::strndup("ab", 5);
  ASSERT_NE(nullptr, padded);
  // The result always has n+1 bytes: "ab" with n = 5 gives "ab" followed by four zero bytes.
  EXPECT_EQ(0, std::memcmp("ab\0\0\0\0", padded, 6));
  std::free(padded);
  // A negative length returns null.
  EXPECT_EQ(nullptr, zindle::strndup("ab", -1));
  // The C library's function stays reachable under its own name.
  char *libc = strndup("abcdef", 2);
  EXPECT_STREQ("ab", libc);
  std::free(libc);
}

TEST(StringCompare, CaseInsensitivePointerComparisonSorts) {
  std::vector<char *> names = {const_cast<char *>("beta"), const_cast<char *>("Alpha"), const_cast<char *>("GAMMA")};
  // qsort passes pointers to the array elements, which is the char ** form that cmp_strcase_ptr()
  // compares.
  std::qsort(names.data(), names.size(), sizeof(char *), [](const void *a, const void *b) {
    return cmp_strcase_ptr(static_cast<char *const *>(a), static_cast<char *const *>(b));
  });
  // Ordering ignores case: Alpha, beta, GAMMA.
  EXPECT_STREQ("Alpha", names[0]);
  EXPECT_STREQ("beta", names[1]);
  EXPECT_STREQ("GAMMA", names[2]);
}

TEST(InetConvert, SameFourBytes) {
  in_addr addr;
  ASSERT_EQ(1, ::inet_aton("192.0.2.1", &addr));
  const ip_addr_t ip = inet_to_ipaddr(&addr);
  const unsigned char expected[4] = {192, 0, 2, 1};
  // ip_addr_t holds the same four bytes, in the same order, as in_addr.
  EXPECT_EQ(0, std::memcmp(expected, &ip, 4));
  // ipaddr_to_inet() undoes the conversion, as the dotted text shows.
  EXPECT_STREQ("192.0.2.1", ::inet_ntoa(ipaddr_to_inet(ip)));
}
