// Conversions between the suite's 32-bit address type and struct in_addr: the
// same four bytes in network byte order.
#include <cstring>

#include "string_utils.h"

static_assert(sizeof(struct in_addr) == sizeof(ip_addr_t));

struct in_addr ipaddr_to_inet(ip_addr_t ipaddr) {
  struct in_addr addr;
  std::memcpy(&addr, &ipaddr, sizeof addr);
  return addr;
}

ip_addr_t inet_to_ipaddr(const struct in_addr *addr) {
  ip_addr_t ipaddr = 0;
  if (addr) std::memcpy(&ipaddr, addr, sizeof ipaddr);
  return ipaddr;
}
