// The requests of the search server, answered without any network: a request (method, path,
// query parameters, headers) in, a response (status, content type, headers, body) out. The
// HTTP server (search_server.h) and the fuzz target both call answer_request.
//
//   GET /search?q=WORDS&kind=exact|substring|regex&case=N&or=1&n=N&continue=STATE
//       JSON: {"results":[HIT...],"total":N,"more":B,"continue":STATE|null}, each HIT the
//       object that sitesearch --json prints for a result
//   GET /?...   the search page, the same parameters, rendered here (no scripts)
//   GET /health JSON: {"status":"ok","database":GENERATION} or 503 without a database
//
// Everything from the database (titles, texts, URLs, keywords) is escaped for its place: HTML
// text, HTML attributes, JSON strings. Bad input answers 400 with a message.
#ifndef PAGESIFT_SERVE_SEARCH_REQUEST_H
#define PAGESIFT_SERVE_SEARCH_REQUEST_H

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "outcome.h"
#include "search_query.h"
#include "search_state.h"
#include "site_search.h"

using string_pairs = std::vector<std::pair<std::string, std::string>>;

struct http_request {
  std::string method;
  std::string path;     // without the query string
  string_pairs params;  // query parameters, decoded, in request order
  string_pairs headers;
  std::size_t url_size = 0;  // bytes of the whole request target, query string included
};

struct http_response {
  int status = 200;
  std::string content_type;
  string_pairs headers;  // beside Content-Type
  std::string body;
};

struct serve_limits {
  std::size_t max_url = 16384;        // request target, query string included
  std::size_t max_query_bytes = kMaxQueryBytes;  // the q parameter: its words fit any query
  std::size_t max_results = 100;       // n
  std::size_t default_results = 10;
};

// What the requests need from the server: a search (run with the server's time budget, on
// the database's current generation) and the database's state for /health ("" when there
// is none).
struct serve_backend {
  std::function<outcome(const search_query &, const search_cursor *, std::size_t, search_outcome *)> search;
  std::function<std::string()> database;
};

http_response answer_request(const serve_backend &backend, const http_request &request,
                             const serve_limits &limits = {});

// The JSON object of a result, with the fields and values of sitesearch --json.
nlohmann::ordered_json hit_json(const search_hit &hit, bool last_of_all);

// `s` fit for HTML text and quoted attribute values (& < > " ' written as references).
std::string html_escape(const std::string &s);
// `s` with every byte but A-Z a-z 0-9 - . _ ~ written as %XX: a query parameter value.
std::string url_encode(const std::string &s);

#endif  // PAGESIFT_SERVE_SEARCH_REQUEST_H
