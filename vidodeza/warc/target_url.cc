#include "target_url.h"

#include <cctype>
#include <cstdio>

namespace {

bool host_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == '_';
}

}  // namespace

bool split_target_url(std::string_view uri, target_url *out) {
  *out = target_url{};
  while (!uri.empty() && (uri.front() == ' ' || uri.front() == '\t')) uri.remove_prefix(1);
  while (!uri.empty() && (uri.back() == ' ' || uri.back() == '\t')) uri.remove_suffix(1);
  if (uri.size() >= 2 && uri.front() == '<' && uri.back() == '>') uri = uri.substr(1, uri.size() - 2);
  const size_t colon = uri.find("://");
  if (colon == std::string_view::npos) return false;
  for (char c : uri.substr(0, colon)) out->scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (out->scheme == "http") {
    out->port = 80;
  } else if (out->scheme == "https") {
    out->port = 443;
  } else {
    return false;
  }
  std::string_view rest = uri.substr(colon + 3);
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  const size_t port_colon = authority.rfind(':');
  std::string_view host = authority;
  if (port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    const std::string_view port = authority.substr(port_colon + 1);
    if (!port.empty()) {
      if (port.size() > 5) return false;
      int p = 0;
      for (char c : port) {
        if (c < '0' || c > '9') return false;
        p = p * 10 + (c - '0');
      }
      if (p < 1 || p > 65535) return false;
      out->port = p;
    }
  }
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    if (!host_char(c)) return false;
    out->host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  while (!out->host.empty() && out->host.back() == '.') out->host.pop_back();  // "example.org."
  if (out->host.empty() || out->host.front() == '.') return false;
  const size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (tail.empty() || tail.front() != '/') out->local.push_back('/');
  for (char c : tail) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", u);
      out->local += esc;
    } else {
      out->local += c;
    }
  }
  return true;
}
