// Answering the search server's requests: the JSON search, the search page and the health check.
#include "search_request.h"

#include <cstdio>

#include "result_format.h"

namespace {

using nlohmann::ordered_json;

// Every answer forbids scripts, plugins, frames and any load from elsewhere; the page's one
// inline style sheet is all it needs.
const string_pairs kSafetyHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; form-action 'self'; base-uri 'none'; "
     "frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// What a search request asks for, read from its parameters.
struct search_params {
  bool given = false;  // q or continue present
  search_query query;
  // Filled only when a continue parameter decodes.
  search_cursor cursor;
  bool continued = false;
  // Starts at limits.default_results; n replaces it.
  std::size_t limit = 0;
  bool limit_given = false;  // n present: the page's form asks for as many again
  std::string q;  // the words as typed (for the page's query box)
};

// Returns the first value under the name, or null when absent; read_search_params refuses repeated
// names, so the first is the only one.
const std::string *param(const http_request &r, const std::string &name) {
  for (const auto &[k, v] : r.params)
    if (k == name) return &v;
  return nullptr;
}

// Accepts plain digits only, at most 9, so stoul can't overflow and signs, blanks or "1e3" are
// refused. Leading zeros pass ("007" is 7). The range is inclusive, and any refusal carries the
// same range message.
outcome parse_number(const std::string &text, std::size_t low, std::size_t high, const std::string &name,
                     std::size_t *out) {
  const std::string range = name + " takes a number from " + std::to_string(low) + " to " + std::to_string(high);
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return outcome::bad_input(range);
  const std::size_t v = std::stoul(text);
  if (v < low || v > high) return outcome::bad_input(range);
  *out = v;
  return outcome::success();
}

outcome read_search_params(const http_request &r, const serve_limits &limits, search_params *p) {
  // Any repeated name is refused, even one no request reads, before any value is looked at.
  for (std::size_t i = 0; i < r.params.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (r.params[i].first == r.params[j].first)
        return outcome::bad_input("parameter " + r.params[i].first + " is given more than once");
  p->limit = limits.default_results;
  if (const std::string *n = param(r, "n")) {
    if (outcome o = parse_number(*n, 1, limits.max_results, "n", &p->limit); !o.ok()) return o;
    p->limit_given = true;
  }
  if (const std::string *k = param(r, "kind")) {
    if (*k == "exact") p->query.kind = search_kind::exact;
    else if (*k == "substring") p->query.kind = search_kind::substring;
    else if (*k == "regex") p->query.kind = search_kind::regex;
    else return outcome::bad_input("kind is exact, substring or regex");
  }
  if (const std::string *c = param(r, "case")) {
    std::size_t mode = 0;
    if (outcome o = parse_number(*c, 0, 3, "case", &mode); !o.ok()) return o;
    p->query.case_mode = static_cast<int>(mode);
  }
  if (const std::string *o = param(r, "or")) {
    if (*o != "0" && *o != "1") return outcome::bad_input("or is 0 or 1");
    p->query.any = *o == "1";
  }
  if (const std::string *q = param(r, "q")) {
    // The byte limit is checked on the raw text before it is split.
    if (q->size() > limits.max_query_bytes)
      return outcome::bad_input("q holds more than " + std::to_string(limits.max_query_bytes) + " bytes");
    p->q = *q;
    std::size_t i = 0;
    const char *blanks = " \t\r\n\f\v";
    // Splits on ASCII blanks, so runs of them make no empty words: "  a \t b " gives ["a", "b"].
    // The count is checked as each word is added, so at kMaxQueryWords + 1 words it stops at once.
    while ((i = q->find_first_not_of(blanks, i)) != std::string::npos) {
      const std::size_t end = q->find_first_of(blanks, i);
      p->query.words.push_back(q->substr(i, end == std::string::npos ? std::string::npos : end - i));
      if (p->query.words.size() > kMaxQueryWords)
        return outcome::bad_input("at most " + std::to_string(kMaxQueryWords) + " search words");
      i = end;
    }
  }
  // An empty continue counts as none. This branch returns before check_query, since the search
  // runs on the cursor's query.
  if (const std::string *c = param(r, "continue"); c != nullptr && !c->empty()) {
    // The continuation string holds the query; q, kind, case and or only fill the page's form.
    if (c->size() > kMaxStateLength) return outcome::bad_input("continue is longer than any continuation string");
    if (outcome o = decode_search_state(*c, &p->cursor); !o.ok()) return o.with_context("bad continuation string");
    p->continued = true;
    p->given = true;
    // Rebuilt from the cursor's words with single spaces, so the page's query box and More link
    // still show the words when only continue was given.
    if (p->q.empty()) {
      for (const std::string &w : p->cursor.query.words) p->q += (p->q.empty() ? "" : " ") + w;
    }
    return outcome::success();
  }
  // Neither words nor continue: success with given false. The JSON search answers that 400, while
  // the page shows just the form.
  if (p->query.words.empty()) return outcome::success();
  p->given = true;
  // check_query sees the query through a pointer and may change it before the search.
  return check_query(&p->query);
}

// Runs the search the parameters ask for.
outcome run(const serve_backend &backend, search_params &p, search_outcome *out) {
  // A continued search runs the query stored in the cursor; the q, kind, case and or parameters
  // don't change it.
  if (p.continued) return backend.search(p.cursor.query, &p.cursor, p.limit, out);
  return backend.search(p.query, nullptr, p.limit, out);
}

// Only bad input is the client's fault (400); a busy server or a database failure is 503.
int status_of(const outcome &o) { return o.what() == outcome::kind::bad_input ? 400 : 503; }

http_response json_response(int status, const ordered_json &j) {
  http_response r;
  r.status = status;
  r.content_type = "application/json";
  r.headers = kSafetyHeaders;
  r.body = j.dump() + "\n";
  return r;
}

http_response json_error(int status, const std::string &message) {
  // nlohmann::json's dump throws on invalid UTF-8 by default, so every string from the search or
  // the database is passed through valid_utf8 first.
  return json_response(status, ordered_json{{"error", valid_utf8(message)}});
}

http_response answer_search(const serve_backend &backend, const http_request &r, const serve_limits &limits) {
  search_params p;
  if (outcome o = read_search_params(r, limits, &p); !o.ok()) return json_error(400, o.message());
  if (!p.given) return json_error(400, "q (the search words) or continue is needed");
  search_outcome out;
  if (outcome o = run(backend, p, &out); !o.ok()) return json_error(status_of(o), o.message());
  ordered_json results = ordered_json::array();
  for (std::size_t i = 0; i < out.hits.size(); ++i)
    results.push_back(hit_json(out.hits[i], i + 1 == out.hits.size() && !out.more));
  ordered_json j;
  j["results"] = std::move(results);
  j["total"] = out.total;
  j["more"] = out.more;
  // The top-level continue repeats the last hit's state when more results remain, and is null
  // otherwise.
  j["continue"] = out.more && !out.hits.empty() ? ordered_json(out.hits.back().state) : ordered_json(nullptr);
  return json_response(200, j);
}

// The search page.

const char kStyle[] =
    "body{margin:0;font-family:system-ui,-apple-system,'Segoe UI',sans-serif;line-height:1.45;color:#1d1d1f;"
    "background:#fff}"
    "main{max-width:46rem;margin:0 auto;padding:1rem}"
    "h1{font-size:1.3rem;margin:.2rem 0 .8rem}"
    "form{display:flex;flex-wrap:wrap;gap:.5rem;align-items:center}"
    "input[type=search]{flex:1 1 16rem;min-width:0;font-size:1rem;padding:.5rem;border:1px solid #888;"
    "border-radius:.3rem}"
    "select,button{font-size:1rem;padding:.45rem}"
    "button{border:1px solid #245;background:#245;color:#fff;border-radius:.3rem}"
    ".summary{color:#555;font-size:.9rem}"
    ".error{color:#a00;font-weight:600}"
    "ol{padding-left:1.4rem}"
    "li{margin:0 0 1.1rem}"
    "li a{font-size:1.1rem;color:#14c;overflow-wrap:anywhere}"
    ".url{color:#176b2c;font-size:.85rem;overflow-wrap:anywhere}"
    ".text{margin:.2rem 0;overflow-wrap:anywhere}"
    ".score{color:#666;font-size:.8rem}"
    ".more{display:inline-block;margin:.5rem 0 2rem;font-size:1rem}";

std::string option(const std::string &value, const std::string &label, bool selected) {
  // Neither value nor label is escaped; the callers pass only fixed strings and digits.
  return "<option value=\"" + value + "\"" + (selected ? " selected" : "") + ">" + label + "</option>";
}

std::string page_form(const search_params &p) {
  // A continued search shows the settings of the query it really runs, taken from the cursor, not
  // the parameters it ignored.
  const search_query &q = p.continued ? p.cursor.query : p.query;
  std::string f = "<form method=\"get\" action=\"/\" role=\"search\">";
  f += "<input type=\"search\" name=\"q\" aria-label=\"Search words\" value=\"" + html_escape(valid_utf8(p.q)) + "\">";
  f += "<select name=\"kind\" aria-label=\"Kind of match\">" + option("exact", "whole words", q.kind == search_kind::exact) +
       option("substring", "parts of words", q.kind == search_kind::substring) +
       option("regex", "regular expressions", q.kind == search_kind::regex) + "</select>";
  // Indexed by case_mode, the same 0 to 3 that parse_number allows for case.
  static const char *const kCase[] = {"ignore case and accents", "ignore case", "ignore accents", "exact"};
  f += "<select name=\"case\" aria-label=\"Case and accents\">";
  for (int m = 0; m < 4; ++m) f += option(std::to_string(m), kCase[m], q.case_mode == m);
  f += "</select>";
  f += "<label><input type=\"checkbox\" name=\"or\" value=\"1\"" + std::string(q.any ? " checked" : "") +
       "> any word</label>";
  // Only an explicit n is carried into the next search, so the default is never pinned into the
  // URL.
  if (p.limit_given) f += "<input type=\"hidden\" name=\"n\" value=\"" + std::to_string(p.limit) + "\">";
  f += "<button type=\"submit\">Search</button></form>";
  return f;
}

// REQUIRES: out.hits is non-empty, since back() is read; answer_page calls it only after finding
// hits. Any kind other than exact or substring is written as regex.
std::string more_link(const search_params &p, const search_outcome &out) {
  const search_query &q = p.continued ? p.cursor.query : p.query;
  static const char *const kKind[] = {"exact", "substring", "regex"};
  const int kind = q.kind == search_kind::exact ? 0 : q.kind == search_kind::substring ? 1 : 2;
  const std::string href = "/?q=" + url_encode(p.q) + "&kind=" + kKind[kind] + "&case=" + std::to_string(q.case_mode) +
                           (q.any ? "&or=1" : "") + "&n=" + std::to_string(p.limit) +
                           "&continue=" + url_encode(out.hits.back().state);
  // The whole href is escaped as an attribute, so its "&" separators become "&amp;", e.g.
  // "/?q=ab&kind=exact&case=0&n=10&continue=..." in the markup.
  return "<a class=\"more\" rel=\"next\" href=\"" + html_escape(href) + "\">More results</a>";
}

std::string hit_html(const search_hit &h) {
  const std::string url = html_escape(valid_utf8(h.url));
  // A hit without a title shows its URL in the title's place.
  const std::string title = html_escape(valid_utf8(h.title.empty() ? h.url : h.title));
  // The search builds every URL as http://HOST:PORT/PATH; anything else is shown, not linked.
  const bool linkable = h.url.rfind("http://", 0) == 0 || h.url.rfind("https://", 0) == 0;
  std::string li = "<li>";
  li += linkable ? "<a href=\"" + url + "\">" + title + "</a>" : "<span>" + title + "</span>";
  li += "<div class=\"url\">" + url + "</div>";
  if (!h.text.empty()) li += "<p class=\"text\">" + html_escape(valid_utf8(h.text)) + "</p>";
  li += "<div class=\"score\">score " + score_text(h) + "</div></li>";
  return li;
}

http_response answer_page(const serve_backend &backend, const http_request &r, const serve_limits &limits) {
  search_params p;
  std::string body;
  int status = 200;
  const outcome read = read_search_params(r, limits, &p);
  search_outcome out;
  outcome searched = outcome::success();
  // The search runs only when the parameters read well and ask for one; otherwise the page is the
  // form alone, 200 or 400.
  if (read.ok() && p.given) searched = run(backend, p, &out);
  if (!read.ok()) {
    status = 400;
    body = "<p class=\"error\">" + html_escape(valid_utf8(read.message())) + "</p>";
  } else if (!searched.ok()) {
    status = status_of(searched);
    body = "<p class=\"error\">" + html_escape(valid_utf8(searched.message())) + "</p>";
  } else if (p.given) {
    // Numbering comes from the hits, so later pages continue it: hits 11 to 20 of 53 show "Results
    // 11 to 20 of 53" and an ol starting at 11.
    const std::uint64_t first = out.hits.empty() ? 0 : out.hits.front().number;
    if (out.hits.empty()) {
      body = std::string("<p class=\"summary\">") + (p.continued ? "No more results." : "No results.") + "</p>";
    } else {
      body = "<p class=\"summary\">Results " + std::to_string(first) + " to " + std::to_string(out.hits.back().number) +
             " of " + std::to_string(out.total) + "</p><ol start=\"" + std::to_string(first) + "\">";
      for (const search_hit &h : out.hits) body += hit_html(h);
      body += "</ol>";
      if (out.more) body += more_link(p, out);
    }
  }
  http_response resp;
  resp.status = status;
  resp.content_type = "text/html; charset=utf-8";
  resp.headers = kSafetyHeaders;
  resp.body = std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">") +
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" +
              "<title>" + (p.q.empty() ? std::string("Search") : html_escape(valid_utf8(p.q)) + " - Search") +
              "</title><style>" + kStyle + "</style></head><body><main><h1>Search</h1>" + page_form(p) + body +
              "</main></body></html>\n";
  return resp;
}

http_response answer_health(const serve_backend &backend) {
  const std::string db = backend.database();
  // An empty generation from the backend means no database, answered 503.
  if (db.empty()) return json_response(503, ordered_json{{"status", "no database"}});
  return json_response(200, ordered_json{{"status", "ok"}, {"database", valid_utf8(db)}});
}

}  // namespace

http_response answer_request(const serve_backend &backend, const http_request &request, const serve_limits &limits) {
  // The checks run in this order: URL length (414), then method (405 with Allow), then an exact
  // path match, so "/search/" gets 404.
  if (request.url_size > limits.max_url)
    return json_error(414, "the request's URL is longer than " + std::to_string(limits.max_url) + " bytes");
  if (request.method != "GET" && request.method != "HEAD") {
    http_response r = json_error(405, "only GET and HEAD are answered");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  if (request.path == "/") return answer_page(backend, request, limits);
  if (request.path == "/search") return answer_search(backend, request, limits);
  if (request.path == "/health") return answer_health(backend);
  return json_error(404, "no such page; try / or /search?q=WORDS");
}

nlohmann::ordered_json hit_json(const search_hit &hit, bool last_of_all) {
  // ordered_json keeps insertion order, so the keys come out in exactly this order.
  ordered_json j;
  j["number"] = hit.number;
  j["url"] = valid_utf8(hit.url);
  j["score"] = hit.rank.finite;
  j["infinite"] = hit.rank.infinite;
  ordered_json keywords = ordered_json::array();
  for (const std::string &k : hit.keywords) keywords.push_back(valid_utf8(k));
  j["keywords"] = std::move(keywords);
  j["title"] = valid_utf8(hit.title);
  j["text"] = valid_utf8(hit.text);
  j["continue"] = last_of_all ? ordered_json(nullptr) : ordered_json(hit.state);
  return j;
}

// Works byte by byte: bytes of multibyte UTF-8 never equal these ASCII characters, so they pass
// unchanged. The callers run valid_utf8 first.
std::string html_escape(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string url_encode(const std::string &s) {
  // percent_escaped keeps every printable byte but '%'; these are the printable bytes that are
  // not unreserved (letters, digits, "-._~").
  return percent_escaped(s, "!\"#$&'()*+,/:;<=>?@[\\]^`{|}");
}
