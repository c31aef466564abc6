// Domain groups: expanding the names of a domain order line through the domain
// database "domain-db", whose records (domain_struct, domain.h) define a group
// as a list of member names, each a domain name or another group.
//
// Expansion state (the recursion guard) is process-wide: single-threaded.
#pragma once

#include "zindle.h"

// The most names one line (or one group) yields; further names are dropped with
// one warning per line.
inline constexpr int kDomainListMax = 257;

// The most group expansions (less the plain names found at the top level) made
// for one line before the expansion is given up as self-referencing.
inline constexpr int kDomainSanityLimit = 20;

// Turn one line "name:name:..." into its list of names (group names replaced by
// their members), sorted with strrcmp(). The line "*" gives the one name "*".
// `domain_list` has room for kDomainListMax names. ERROR when an argument is null
// or the expansion ran away (a group that refers to itself).
status_t compile_domains(const char *domains, domain_t *domain_list, file_info_t *domaindb, int *count);

// Append one name to the list, or, when the domain database defines it as a
// group, its members (recursively). ERROR only for a null argument; a runaway
// expansion is signalled through compile_domains().
status_t domain_construct(const char *domain, domain_t *domain_list, file_info_t *domaindb, int *count);
