// The search server: answer_request (search_request.h) behind libmicrohttpd's HTTP server,
// with a pool of threads.
//
// Searches share the open database: one copy of it for each search that may run at once
// (--parallel), kept open between searches. Before each search the server reads the database
// directory's link; when it names another generation (a load finished), no new search starts
// until every copy has let go of its pins and opened the new generation, so that the server
// sees each finished load whole and never half of one.
//
// A request that cannot start its search within the time budget (every copy is busy) is
// answered 503; a search that runs past the budget is bad input (400). Every request gives one
// line in the access log.
#ifndef PAGESIFT_SERVE_SEARCH_SERVER_H
#define PAGESIFT_SERVE_SEARCH_SERVER_H

#include <string>

#include "outcome.h"
#include "search_request.h"

struct server_options {
  std::string master;               // master database directory ("": the installation's)
  std::string address = "127.0.0.1";  // numeric IPv4 or IPv6 address to listen on
  int port = 0;                     // 0: any free port (printed on standard output)
  int threads = 4;
  int parallel = 0;                 // searches that run at once (copies of the open database);
                                    // 0: the number of processors; never more than threads
  int budget_ms = 2000;             // time a request's search may take, and wait to start
  std::string access_log;           // "": standard error
  serve_limits limits;
};

// Reads "[ADDRESS:]PORT" ("8080", "127.0.0.1:8080", "[::1]:8080").
outcome parse_listen_address(const std::string &text, std::string *address, int *port);

// Serves until SIGTERM or SIGINT: success then. Fails when the database cannot be opened at
// the start or the server cannot listen. Prints "serving http://ADDRESS:PORT/" on standard
// output once it listens.
outcome serve_searches(const server_options &options);

#endif  // PAGESIFT_SERVE_SEARCH_SERVER_H
