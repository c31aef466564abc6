// Domain groups: a record of the domain database names a group of domains.
// Stored in the DBM database "domain-db" under the group name (with its zero
// byte), 512 bytes, host byte order:
//   OFFSET SIZE FIELD
//      0   128  domain_name   the group name
//    128   128  domain_def    member names separated by single ':', ' ' or '\t'
//    256   256  domain_desc   a description
#pragma once

#include <cstddef>
#include <type_traits>

#include "zindle_types.h"

struct domain_struct {
  domain_t domain_name;
  char domain_def[128];
  char domain_desc[256];
};
static_assert(std::is_standard_layout_v<domain_struct> && sizeof(domain_struct) == 512);
static_assert(offsetof(domain_struct, domain_def) == 128 && offsetof(domain_struct, domain_desc) == 256);
