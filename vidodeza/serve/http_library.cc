// Loading libmicrohttpd by its shared object name; see http_library.h.
#include "http_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace {

// Filled by load(); a name that dlsym can't find leaves its entry null.
http_library table;

// The library's functions, or the reason they can't be had.
std::string load() {
  // RTLD_NOW resolves every symbol at once, so a broken library fails here rather than at a first
  // call; RTLD_LOCAL keeps its symbols out of the global lookup.
  void *h = ::dlopen(PAGESIFT_MICROHTTPD_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char *why = ::dlerror();
    return why != nullptr ? why : PAGESIFT_MICROHTTPD_SONAME " can't be loaded";
  }
  std::string missing;
  // Keeps going past a missing symbol so that one message lists all of them, e.g. "lacks
  // MHD_stop_daemon, MHD_queue_response".
  auto find = [&](auto *slot, const char *name) {
    void *f = ::dlsym(h, name);
    if (f == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(f);
  };
  find(&table.start_daemon, "MHD_start_daemon");
  find(&table.stop_daemon, "MHD_stop_daemon");
  find(&table.get_daemon_info, "MHD_get_daemon_info");
  find(&table.get_connection_info, "MHD_get_connection_info");
  find(&table.get_connection_values_n, "MHD_get_connection_values_n");
  find(&table.create_response_from_buffer, "MHD_create_response_from_buffer");
  find(&table.add_response_header, "MHD_add_response_header");
  find(&table.queue_response, "MHD_queue_response");
  find(&table.destroy_response, "MHD_destroy_response");
  if (!missing.empty()) return std::string(PAGESIFT_MICROHTTPD_SONAME) + " lacks " + missing;
  return "";
}

}  // namespace

outcome load_http_library() {
  // The first call loads; every later one gets its answer.
  static const std::string why = load();
  if (!why.empty()) return outcome::failure("can't load the HTTP server library: " + why);
  return outcome::success();
}

const http_library &http() { return table; }
