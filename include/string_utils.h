// String helpers shared by all libraries: splitting lines into words or fields,
// comparing strings from their ends (domain names and file name suffixes),
// changing case, and converting between ip_addr_t and struct in_addr.
//
// Word lists of splitwhite() and strsplit() are one allocation each (pointers,
// then the words) and are released with one free(); they have no terminating
// null pointer. Lists of str_sep() are null-terminated arrays of separately
// allocated strings, released with free_opts().
#pragma once

#include <netinet/in.h>

#include "zindle_types.h"

// Split at runs of blanks and tabs. 1 on success (no words: count 0, null list),
// 0 when the list cannot be allocated.
int splitwhite(const char *src, int *ac, char ***av);
// Split at every character of `splchs`: n separators give n + 1 fields, empty
// fields included. 1 on success, 0 when allocation fails.
int strsplit(const char *src, const char *splchs, int *ac, char ***av);
// Compare backwards from the last characters: the first difference (key's char
// minus element's char); when one runs out, -1 if the key is exactly one
// character longer, else 0. Null arguments give 0.
int strrcmp(const char *key, const char *element);
// As strrcmp(), over at most `size` characters (all equal: 0).
int strrncmp(const char *key, const char *element, int size);
// Lower-case the ASCII letters in place; returns `string` (null for null).
char *make_lcase(char *string);
// Split a copy of `input` at each `delim` and copy the fields in order into the
// destination buffers that follow (a null destination skips its field). The
// caller passes one destination per field, each large enough for its field.
status_t str_decompose(const char *input, char delim, char *dest1, ...);

namespace zindle {
// Allocate n + 1 bytes, copy at most n characters of `s`, zero-fill the rest.
// Unlike the C library's strndup, always n + 1 bytes. Null on failure or n < 0.
char *strndup(const char *s, int n);
}  // namespace zindle

// Split at every `delim` into separately allocated strings, null-terminated;
// a field after the last delimiter only when not empty. Null on failure.
char **str_sep(const char *src, int delim);
// As str_sep(), in a single allocation released with one free().
char **str_sep_single_free(const char *src, int delim);
// Free every string of a null-terminated list, then the list. Null is ignored.
void free_opts(char **restricts);
// Insert `inchar` at `position` (0..length), moving the rest one place on.
// The array must have room for one more character.
void insert_char(char *array, int inchar, int position);
// Remove the character at `position`, moving the rest one place back.
void delete_char(char *array, int inchar, int position);
// Compare the pointed-to strings without regard to case (for sorting char* arrays).
int cmp_strcase_ptr(char *const *a, char *const *b);
// The address structure with the same four bytes, and back.
struct in_addr ipaddr_to_inet(ip_addr_t ipaddr);
ip_addr_t inet_to_ipaddr(const struct in_addr *addr);
