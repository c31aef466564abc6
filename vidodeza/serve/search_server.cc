// The search server's HTTP side: libmicrohttpd (loaded when the server starts) with a thread
// pool, the shared database, the access log and the signals that stop it.
#include "search_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "eintr.h"
#include "http_library.h"
#include "result_format.h"
#include "unique_fd.h"
#include "web_index.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The database the searches share, reopened when its link names another generation: one
// open copy for each search that may run at once. The copies are opened and reopened together,
// while no search runs (the directory settings, generation pins and host table they read are
// the process's); a search then takes an idle copy. A database without a keyword index is
// searched through the start database, whose library keeps one open database per process:
// then one copy serves every search, one at a time.
class shared_database {
 public:
  shared_database(std::string master, int parallel) : master_(std::move(master)), parallel_(parallel) {}

  // Opens the database now: the server refuses to start without one. The first open learns
  // the master directory (the installation's when none was given).
  outcome open() {
    std::unique_lock lock(gen_);
    {
      web_index probe;
      if (outcome o = probe.open(master_); !o.ok()) return o;
      master_ = probe.master_dir();
    }
    return reopen();
  }

  // Runs a search on the current generation. A failure (503) when no copy of the database is
  // free within the budget or it cannot be opened.
  outcome search(const search_query &q, const search_cursor *from, std::size_t limit, search_outcome *out,
                 std::chrono::milliseconds budget) {
    const clock_type::time_point until = clock_type::now() + budget;
    const outcome busy = outcome::failure("the server is busy; try again later");
    std::shared_lock shared(gen_, std::defer_lock);
    for (;;) {
      if (clock_type::now() >= until) return busy;
      // Once the link has moved, no search starts on the old generation, so that the reopen
      // gets its turn as soon as the searches running end.
      const std::string target = link_target();
      if (open_ && target == link()) {
        if (!shared.try_lock_until(until)) return busy;
        if (open_ && target == link()) break;
        shared.unlock();
        continue;
      }
      std::unique_lock exclusive(gen_, std::defer_lock);
      if (!exclusive.try_lock_until(until)) return busy;
      if (!open_ || link_target() != link()) {
        if (outcome o = reopen(); !o.ok()) return o;
      }
    }
    web_index *db = nullptr;
    {
      std::unique_lock lock(idle_m_);
      if (!idle_cv_.wait_until(lock, until, [this] { return !idle_.empty(); })) return busy;
      db = idle_.back();
      idle_.pop_back();
    }
    const outcome o = run_search(*db, q, from, limit, out, clock_type::now() + budget);
    {
      std::lock_guard lock(idle_m_);
      idle_.push_back(db);
    }
    idle_cv_.notify_one();
    return o;
  }

  // The generation that the last search read ("" without a database).
  std::string generation() {
    std::lock_guard lock(link_m_);
    return generation_;
  }

 private:
  // The link's target now ("" when the directory is no link).
  std::string link_target() const {
    const std::string dir = master_ + "/vidodeza_db";
    char buf[4096];
    const ssize_t n = ::readlink(dir.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }

  std::string link() {
    std::lock_guard lock(link_m_);
    return link_;
  }

  // With gen_ held exclusively (no search runs, every copy is idle): opens every copy on the
  // generation the link names now. The link is read before the opens, so that a switch in
  // between is seen by the next request. Each open lets go of the process's pins and pins the
  // current generation, so the old one is free for the loader to remove.
  outcome reopen() {
    const std::string target = link_target();
    open_ = false;
    {
      std::lock_guard lock(link_m_);
      generation_.clear();
    }
    {
      std::lock_guard lock(idle_m_);
      idle_.clear();
    }
    dbs_.clear();
    auto first = std::make_unique<web_index>();
    if (outcome o = first->open(master_); !o.ok()) return o;
    const int copies = first->keywords() != nullptr ? parallel_ : 1;
    const std::string generation = first->wfiles_dir();
    dbs_.push_back(std::move(first));
    while (static_cast<int>(dbs_.size()) < copies) {
      auto more = std::make_unique<web_index>();
      if (outcome o = more->open(master_); !o.ok()) {
        dbs_.clear();
        return o;
      }
      dbs_.push_back(std::move(more));
    }
    {
      std::lock_guard lock(idle_m_);
      for (const auto &db : dbs_) idle_.push_back(db.get());
    }
    {
      std::lock_guard lock(link_m_);
      link_ = target;
      generation_ = generation;
    }
    open_ = true;
    return outcome::success();
  }

  std::shared_timed_mutex gen_;  // shared by searches, exclusive to open and reopen
  std::string master_;
  int parallel_;
  std::vector<std::unique_ptr<web_index>> dbs_;
  std::atomic<bool> open_{false};
  std::mutex idle_m_;
  std::condition_variable idle_cv_;
  std::vector<web_index *> idle_;
  std::mutex link_m_;
  std::string link_;  // the link's target when the copies were opened
  std::string generation_;
};

// One line per request: client, time, request line, status, bytes, milliseconds.
class access_log {
 public:
  explicit access_log(int fd) : fd_(fd) {}
  void write(const std::string &line) {
    std::lock_guard lock(m_);
    (void)write_all(fd_, line.data(), line.size());
  }

 private:
  std::mutex m_;
  int fd_;
};

// Bytes of outside text fit for one log line: controls, blanks, '"', '\\', '%' and bytes
// 0x7F and up as %XX.
std::string log_text(const std::string &s) { return percent_escaped(s, "\"\\"); }

std::string client_text(MHD_Connection *c) {
  const MHD_ConnectionInfo *info = http().get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "-";
  char buf[INET6_ADDRSTRLEN] = "-";
  const sockaddr *a = info->client_addr;
  if (a->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a)->sin_addr, buf, sizeof buf);
  } else if (a->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

struct server_state {
  const server_options *options;
  shared_database *db;
  access_log *log;
  serve_backend backend;
};

// What libmicrohttpd keeps for a request between calls: the request target as it came.
struct request_state {
  std::string uri;
  clock_type::time_point start = clock_type::now();
  bool answered = false;
};

void *note_uri(void *, const char *uri, MHD_Connection *) {
  auto *r = new request_state;
  if (uri != nullptr) r->uri = uri;
  return r;
}

void request_done(void *, MHD_Connection *, void **con_cls, MHD_RequestTerminationCode) {
  delete static_cast<request_state *>(*con_cls);
  *con_cls = nullptr;
}

MHD_Result collect_pair(void *cls, MHD_ValueKind, const char *key, size_t key_size, const char *value,
                        size_t value_size) {
  auto *pairs = static_cast<string_pairs *>(cls);
  pairs->emplace_back(std::string(key, key_size), value != nullptr ? std::string(value, value_size) : "");
  return MHD_YES;
}

MHD_Result send(MHD_Connection *c, const server_state &s, request_state &r, const std::string &method,
                const http_response &resp) {
  MHD_Response *m = http().create_response_from_buffer(resp.body.size(), const_cast<char *>(resp.body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (m == nullptr) return MHD_NO;
  http().add_response_header(m, "Content-Type", resp.content_type.c_str());
  for (const auto &[k, v] : resp.headers) http().add_response_header(m, k.c_str(), v.c_str());
  const MHD_Result ok = http().queue_response(c, static_cast<unsigned>(resp.status), m);
  http().destroy_response(m);
  r.answered = true;
  // The time in UTC, ISO 8601.
  char when[32] = "-";
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (gmtime_r(&now, &tm) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - r.start).count();
  char tail[96];
  std::snprintf(tail, sizeof tail, " %d %zu %.1fms\n", resp.status, resp.body.size(), ms);
  s.log->write(client_text(c) + " " + when + " \"" + log_text(method) + " " + log_text(r.uri) + "\"" + tail);
  return ok;
}

MHD_Result answer(void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
                  const char *, size_t *upload_data_size, void **con_cls) {
  const server_state &s = *static_cast<const server_state *>(cls);
  auto *r = static_cast<request_state *>(*con_cls);
  if (r == nullptr) return MHD_NO;  // libmicrohttpd always sets it through note_uri
  if (r->answered) {
    *upload_data_size = 0;  // a body after the answer is read and dropped
    return MHD_YES;
  }
  if (*upload_data_size != 0) {
    http_response resp;
    resp.status = 413;
    resp.content_type = "application/json";
    resp.body = "{\"error\":\"requests carry no body\"}\n";
    resp.headers.emplace_back("Connection", "close");
    *upload_data_size = 0;
    return send(c, s, *r, method, resp);
  }
  http_request req;
  req.method = method != nullptr ? method : "";
  req.path = url != nullptr ? url : "";
  req.url_size = r->uri.size();
  http().get_connection_values_n(c, MHD_GET_ARGUMENT_KIND, collect_pair, &req.params);
  http().get_connection_values_n(c, MHD_HEADER_KIND, collect_pair, &req.headers);
  return send(c, s, *r, req.method, answer_request(s.backend, req, s.options->limits));
}

outcome socket_address(const std::string &address, int port, sockaddr_storage *out, bool *v6) {
  *out = {};
  auto *a4 = reinterpret_cast<sockaddr_in *>(out);
  auto *a6 = reinterpret_cast<sockaddr_in6 *>(out);
  if (inet_pton(AF_INET, address.c_str(), &a4->sin_addr) == 1) {
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<std::uint16_t>(port));
    *v6 = false;
    return outcome::success();
  }
  if (inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr) == 1) {
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<std::uint16_t>(port));
    *v6 = true;
    return outcome::success();
  }
  return outcome::bad_input("not a numeric IP address: " + address);
}

}  // namespace

outcome parse_listen_address(const std::string &text, std::string *address, int *port) {
  std::string host = "127.0.0.1";
  std::string digits = text;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return outcome::bad_input("an IPv6 address is written [ADDRESS]:PORT");
    host = text.substr(1, close - 1);
    digits = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    digits = text.substr(colon + 1);
  }
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(digits) > 65535)
    return outcome::bad_input("the port is a number from 0 to 65535: " + text);
  sockaddr_storage ss;
  bool v6 = false;
  if (outcome o = socket_address(host, 0, &ss, &v6); !o.ok()) return o;
  *address = host;
  *port = std::stoi(digits);
  return outcome::success();
}

outcome serve_searches(const server_options &options) {
  unique_fd log_fd;
  int log_target = STDERR_FILENO;
  if (!options.access_log.empty()) {
    log_fd.reset(::open(options.access_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!log_fd) return outcome::system_failure("can't open the access log " + options.access_log);
    log_target = log_fd.get();
  }
  if (outcome o = load_http_library(); !o.ok()) return o;
  int parallel = options.parallel > 0 ? options.parallel : static_cast<int>(std::thread::hardware_concurrency());
  parallel = std::clamp(parallel, 1, std::max(1, options.threads));
  shared_database db(options.master, parallel);
  if (outcome o = db.open(); !o.ok()) return o;
  access_log log(log_target);
  const std::chrono::milliseconds budget(options.budget_ms);
  server_state state{&options, &db, &log, {}};
  state.backend.search = [&db, budget](const search_query &q, const search_cursor *from, std::size_t limit,
                                       search_outcome *out) { return db.search(q, from, limit, out, budget); };
  state.backend.database = [&db] { return db.generation(); };

  sockaddr_storage addr;
  bool v6 = false;
  if (outcome o = socket_address(options.address, options.port, &addr, &v6); !o.ok()) return o;

  // The pool's threads inherit a mask that holds SIGTERM and SIGINT back; this thread takes
  // them with sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &stop, &old);
  ::signal(SIGPIPE, SIG_IGN);

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
  if (v6) flags |= MHD_USE_IPv6;
  MHD_Daemon *d = http().start_daemon(
      flags, static_cast<std::uint16_t>(options.port), nullptr, nullptr, answer, &state, MHD_OPTION_SOCK_ADDR,
      reinterpret_cast<sockaddr *>(&addr), MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(options.threads),
      MHD_OPTION_CONNECTION_LIMIT, 512u, MHD_OPTION_PER_IP_CONNECTION_LIMIT, 128u, MHD_OPTION_CONNECTION_TIMEOUT,
      15u, MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(options.limits.max_url + 16384),
      MHD_OPTION_URI_LOG_CALLBACK, note_uri, nullptr, MHD_OPTION_NOTIFY_COMPLETED, request_done, nullptr,
      MHD_OPTION_END);
  if (d == nullptr) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return outcome::failure("can't listen on " + options.address + " port " + std::to_string(options.port));
  }
  const MHD_DaemonInfo *info = http().get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
  const int port = info != nullptr ? info->port : options.port;
  std::printf("serving http://%s%s%s:%d/\n", v6 ? "[" : "", options.address.c_str(), v6 ? "]" : "", port);
  std::fflush(stdout);
  int sig = 0;
  while (sigwait(&stop, &sig) != 0) {
  }
  http().stop_daemon(d);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return outcome::success();
}
