// Requests of the search server answered by answer_request, on a database into which the site
// of testdata/load was loaded once per process.
//
// Input, first byte: bits 0-1 the method (GET, HEAD, POST, PUT). The rest, split at newlines:
// the path first, then one parameter "KEY=VALUE" or header "KEY:VALUE" per line (whichever of
// '=' and ':' comes first), with %XX in keys and values written as the byte XX (so that values
// may hold newlines and zero bytes, as decoded query parameters can).
//
// Every request is answered with a known status, a content type and the headers that forbid
// scripts; JSON answers parse, and refusals say why; a page holds no element that the input
// could have put there (no script, no img element); a search answer holds at most n results whose
// continuation strings decode.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture_site.h"
#include "fuzz_util.h"
#include "search_request.h"
#include "search_state.h"
#include "site_search.h"
#include "web_index.h"

namespace {

web_index *db = nullptr;

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(const std::string &s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::size_t requested_results(const http_request &r) {
  for (const auto &[k, v] : r.params)
    if (k == "n") return static_cast<std::size_t>(std::stoul(v));
  return serve_limits{}.default_results;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const std::string master = fuzz::load_fixture_site();
  db = new web_index;
  if (outcome o = db->open(master); !o.ok()) fuzz::fail("cannot open the database: %s", o.message().c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 8192) return 0;
  static const char *const kMethods[] = {"GET", "HEAD", "POST", "PUT"};
  http_request req;
  req.method = kMethods[data[0] & 3];
  const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  req.url_size = rest.size();
  std::size_t at = 0;
  bool first = true;
  while (at <= rest.size()) {
    const std::size_t nl = rest.find('\n', at);
    const std::string line = rest.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? rest.size() + 1 : nl + 1;
    if (first) {
      req.path = unescape(line);
      first = false;
      continue;
    }
    const std::size_t cut = line.find_first_of("=:");
    if (cut == std::string::npos) continue;
    auto &list = line[cut] == '=' ? req.params : req.headers;
    list.emplace_back(unescape(line.substr(0, cut)), unescape(line.substr(cut + 1)));
  }

  serve_backend backend;
  backend.search = [](const search_query &q, const search_cursor *from, std::size_t limit, search_outcome *out) {
    return run_search(*db, q, from, limit, out, search_clock::now() + std::chrono::seconds(5));
  };
  backend.database = [] { return db->wfiles_dir(); };
  const http_response r = answer_request(backend, req);

  static const int kStatuses[] = {200, 400, 404, 405, 414, 503};
  FUZZ_CHECK(std::find(std::begin(kStatuses), std::end(kStatuses), r.status) != std::end(kStatuses));
  FUZZ_CHECK(!r.body.empty());
  bool csp = false;
  for (const auto &[k, v] : r.headers)
    if (k == "Content-Security-Policy") csp = v.find("default-src 'none'") != std::string::npos;
  FUZZ_CHECK(csp);
  if (r.status == 503) fuzz::fail("the database could not be read: %s", r.body.c_str());
  if (r.content_type == "application/json") {
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(r.body);
    } catch (const nlohmann::json::exception &e) {
      fuzz::fail("the answer is no JSON (%s): %s", e.what(), r.body.c_str());
    }
    if (r.status != 200) {
      FUZZ_CHECK(j.contains("error") && j["error"].is_string() && !j["error"].get<std::string>().empty());
    } else if (req.path == "/search") {
      FUZZ_CHECK(j["results"].size() <= requested_results(req));
      for (const nlohmann::json &h : j["results"]) {
        if (h["continue"].is_null()) continue;
        search_cursor c;
        FUZZ_CHECK(decode_search_state(h["continue"].get<std::string>(), &c).ok());
      }
    }
  } else {
    FUZZ_CHECK(r.content_type == "text/html; charset=utf-8");
    const std::string page = lower(r.body);
    FUZZ_CHECK(page.find("<script") == std::string::npos);
    FUZZ_CHECK(page.find("<img") == std::string::npos);
  }
  return 0;
}
