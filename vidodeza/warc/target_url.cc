#include "target_url.h"

#include <cctype>
#include <cstring>

namespace {

bool host_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == '_';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters that stand for themselves and need no escape: letters, digits, "-._~".
bool unreserved(unsigned char u) {
  return (u < 0x80 && std::isalnum(u)) || u == '-' || u == '.' || u == '_' || u == '~';
}

// Bytes that can't stand in a URL as they are: bytes of 0x80 and above (UTF-8 written
// raw), blanks and other controls, and the printable characters that are never part of a
// URL: " < > \ ^ ` { | }.
bool needs_escape(unsigned char u) {
  return u <= 0x20 || u >= 0x7f || std::strchr("\"<>\\^`{|}", u) != nullptr;
}

void append_escape(std::string *out, unsigned char u) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += '%';
  *out += kHex[u >> 4];
  *out += kHex[u & 0xf];
}

// The path and query written one way whatever the writer of the archive did: bytes that
// can't stand in a URL escaped, the hex digits of every escape in upper case, and escapes
// of the characters that need none decoded (so "/caf\xc3\xa9", "/caf%c3%a9" and "/caf%C3%A9"
// are one page, and "/%7Euser" is "/~user"). Escapes of the other characters stay, since
// "%2F" is not "/"; a "%" without two hex digits after it is left as it is.
std::string normalized_local(std::string_view tail) {
  std::string out;
  out.reserve(tail.size() + 1);
  if (tail.empty() || tail.front() != '/') out.push_back('/');
  for (size_t i = 0; i < tail.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(tail[i]);
    if (u == '%' && i + 2 < tail.size() && hex_value(tail[i + 1]) >= 0 && hex_value(tail[i + 2]) >= 0) {
      const unsigned char decoded = static_cast<unsigned char>(hex_value(tail[i + 1]) * 16 + hex_value(tail[i + 2]));
      if (unreserved(decoded)) {
        out += static_cast<char>(decoded);
      } else {
        append_escape(&out, decoded);
      }
      i += 2;
    } else if (needs_escape(u)) {
      append_escape(&out, u);
    } else {
      out += static_cast<char>(u);
    }
  }
  return out;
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
  out->local = normalized_local(tail);
  return true;
}
