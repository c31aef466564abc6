// libmicrohttpd, loaded when a server starts rather than with the program. sitesearch answers
// most searches as a short process of its own; linked in, the HTTP library and the TLS
// libraries it needs would be loaded and set up by every one of them, which costs more than
// the search itself. The functions the server calls are looked up once.
#ifndef PAGESIFT_SERVE_HTTP_LIBRARY_H
#define PAGESIFT_SERVE_HTTP_LIBRARY_H

#include <microhttpd.h>

#include "outcome.h"

struct http_library {
  decltype(&::MHD_start_daemon) start_daemon;
  decltype(&::MHD_stop_daemon) stop_daemon;
  decltype(&::MHD_get_daemon_info) get_daemon_info;
  decltype(&::MHD_get_connection_info) get_connection_info;
  decltype(&::MHD_get_connection_values_n) get_connection_values_n;
  decltype(&::MHD_create_response_from_buffer) create_response_from_buffer;
  decltype(&::MHD_add_response_header) add_response_header;
  decltype(&::MHD_queue_response) queue_response;
  decltype(&::MHD_destroy_response) destroy_response;
};

// Loads the library (once per process) and fills the table: a failure names what is missing.
outcome load_http_library();
// The table. REQUIRES: load_http_library() succeeded.
const http_library &http();

#endif  // PAGESIFT_SERVE_HTTP_LIBRARY_H
