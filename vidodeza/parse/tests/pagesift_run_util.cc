/*
 * Test helpers that run the built siteraw and pagesift programs inside a throwaway directory tree
 * and read back what they wrote. scratch_home builds the tree, with a stoplist and a gzip options
 * file, when it is constructed and deletes it when it is destroyed. run_tool forks the named
 * binary with stdout and stderr captured in an unlinked temporary file; run_pagesift adds the
 * input, output and log arguments and appends the log to that captured output. split_header,
 * parse_records, render_tree and header_field take a result file apart: a header up to the
 * @header_end line, then records with a 28-byte head and a name padded to four bytes. site_header
 * and page build raw site input by hand, and only_result finds the single work file with a given
 * suffix.
 */
#include "pagesift_run_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace pagesift_test {

scratch_home::scratch_home() {
  std::string tmpl = fs::temp_directory_path().string() + "/pagesift-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so tmpl then holds the created path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  // Directories the programs use; write_file would create parents anyway, but db/tmp must exist
  // for the empty-directory checks.
  for (const char *dir : {"etc", "logs", "work", "db/tmp", "db/host_db", "db/vidodeza_db/start_db"}) {
    fs::create_directories(root_ + "/" + dir);
  }
  write_file("etc/stoplist", "the\nand\nof\na\nto\nin\nis\nfor\non\nwith\n");
  // Default options; tests that need others overwrite the file or remove it.
  write_options("COMPRESS GZIP /usr/bin/gzip\nUNCOMPRESS GZIP /usr/bin/gunzip\n");
}

scratch_home::~scratch_home() {
  std::error_code ec;
  // Directories a test made unwritable must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Adding owner_all to each directory lets remove_all delete what is inside; every error goes
    // into ec and is ignored, so the destructor never throws.
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

void scratch_home::write_file(const std::string &rel, const std::string &bytes) const {
  const fs::path p = fs::path(root_) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("can't write " + p.string());
}

std::vector<std::string> scratch_home::work_files() const {
  std::vector<std::string> names;
  // directory_iterator gives no fixed order, so the names are sorted.
  for (const auto &entry : fs::directory_iterator(work())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

run_result run_tool(const std::string &name, const std::vector<std::string> &args, const std::string &cwd,
                    const run_limits &limits) {
  // PAGESIFT_BINARY_DIR is fixed at build time, so tests always run the freshly built tools.
  const std::string bin = std::string(PAGESIFT_BINARY_DIR) + "/bin/" + name;
  char out_tmpl[] = "/tmp/pagesift-test-out-XXXXXX";
  const int out_fd = mkstemp(out_tmpl);
  if (out_fd < 0) throw std::runtime_error("mkstemp failed");
  // The file is unlinked at once: the descriptor stays usable by parent and child, and no file
  // name is left behind.
  unlink(out_tmpl);

  std::vector<std::string> words{bin};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // argv points into words, which stays alive until execv replaces the child.
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // 126 for a failed chdir and 127 for a failed exec reach the caller as r.status.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    dup2(out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
    setenv("ZIND_USER", kNoSuchUser, 1);
    if (limits.file_size >= 0) {
      // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing
      // the process.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limits.file_size);
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  // The kill comes after a fixed sleep even if the child has already exited; until waitpid reaps
  // it, its pid is not reused.
  if (limits.kill_after_us >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(limits.kill_after_us));
    kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run_result r;
  // A signal death is shown as 128 plus the signal, so SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child wrote through duplicates that share this file offset, so the offset sits at the end
  // and must be rewound before reading.
  lseek(out_fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(out_fd, buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
  close(out_fd);
  return r;
}

run_result run_pagesift(const scratch_home &home, const std::string &input, const run_limits &limits,
                        const std::vector<std::string> &extra) {
  std::vector<std::string> args{"-i", input, "-o", home.work() + "/site", "-L", home.path("logs/run.log")};
  args.insert(args.end(), extra.begin(), extra.end());
  run_result r = run_tool("pagesift", args, home.root(), limits);
  // The log holds the program's reports; tests look at both.
  if (exists(home.path("logs/run.log"))) r.output += read_file(home.path("logs/run.log"));
  return r;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The header includes the @header_end line and its newline; without the marker the header is empty
// and everything is body.
result_file split_header(const std::string &bytes) {
  result_file f;
  const size_t end = bytes.find("@header_end");
  if (end == std::string::npos) {
    f.body = bytes;
    return f;
  }
  const size_t eol = bytes.find('\n', end);
  const size_t cut = eol == std::string::npos ? bytes.size() : eol + 1;
  f.header = bytes.substr(0, cut);
  f.body = bytes.substr(cut);
  return f;
}

std::vector<record> parse_records(const std::string &body) {
  std::vector<record> recs;
  size_t pos = 0;
  // Record head: size 0-3, date 4-7, parent 8-11, child 12-15, perms 16-17, flags 18-19, rdate
  // 20-23, name length 24-25, then the name; values are read in host byte order.
  while (pos + 28 <= body.size()) {
    record r;
    const char *p = body.data() + pos;
    std::memcpy(&r.size, p, 4);
    std::memcpy(&r.date, p + 4, 4);
    std::memcpy(&r.parent, p + 8, 4);
    std::memcpy(&r.child, p + 12, 4);
    std::memcpy(&r.perms, p + 16, 2);
    std::memcpy(&r.flags, p + 18, 2);
    std::memcpy(&r.rdate, p + 20, 4);
    uint16_t slen = 0;
    std::memcpy(&slen, p + 24, 2);
    if (pos + 28 + slen > body.size()) throw std::runtime_error("record name cut short");
    r.name.assign(p + 28, slen);
    // The record is padded to a multiple of four: a 2-byte name gives 30 bytes plus 2 of padding,
    // so the next record starts 32 bytes on.
    pos += 28 + slen + (4 - (28 + slen) % 4) % 4;
    recs.push_back(r);
  }
  // Leftover bytes too short for a head, or padding that runs past the end, mean the body is not a
  // clean run of records.
  if (pos != body.size()) throw std::runtime_error("trailing bytes after the records");
  return recs;
}

std::string render_tree(const std::vector<record> &recs, bool skip_keywords) {
  std::ostringstream out;
  bool first = true;
  for (const record &r : recs) {
    if (skip_keywords && r.flags == 0x8) continue;
    if (!first) out << ' ';
    first = false;
    // Flags are printed in hex and parent in decimal, as in "80:41:0".
    out << r.name << ':' << std::hex << r.flags << std::dec << ':' << r.parent;
  }
  return out.str();
}

std::string header_field(const std::string &header, const std::string &name) {
  std::istringstream in(header);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line starting with the name and a space wins, with a trailing CR stripped; a
    // missing field and an empty value both give "".
    if (line.compare(0, name.size() + 1, name + " ") == 0) return line.substr(name.size() + 1);
  }
  return "";
}

// eol lets tests build headers with CR LF line ends.
std::string site_header(const std::string &format, const std::string &eol) {
  std::string h;
  for (const char *line : {"@header_begin", "generated_by retrieve", "primary_hostname host",
                           "primary_ipaddr 192.0.2.1", "access_method http", "access_command 80",
                           "retrieve_time 20261201000000"}) {
    h += std::string(line) + eol;
  }
  h += "format " + format + eol + "@header_end" + eol;
  return h;
}

std::string page(const std::string &url, const std::string &bytes, const std::string &state,
                 const std::string &server, int port, const std::string &extra) {
  // Only New pages carry bytes, with size, file_size and date lines; other states get just their
  // header lines.
  const bool has_bytes = state == "New";
  std::string s = "@sub_header_begin\nlocal_url " + url + "\nstate " + state + "\nserver " + server +
                  "\nport " + std::to_string(port) + "\n";
  if (has_bytes) {
    s += "size " + std::to_string(bytes.size()) + "\nfile_size " + std::to_string(bytes.size()) +
         "\ndate 20261115120000\n";
    // "format raw" is added unless extra already names a format.
    if (extra.find("format ") == std::string::npos) s += "format raw\n";
  }
  s += extra + "@sub_header_end\n";
  if (has_bytes) s += bytes;
  return s;
}

std::string only_result(const scratch_home &home, const std::string &suffix) {
  std::string found;
  for (const std::string &name : home.work_files()) {
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      // A second match returns "", the same as no match, so callers treat an unclear result as
      // missing.
      if (!found.empty()) return "";
      found = home.work() + "/" + name;
    }
  }
  return found;
}

}  // namespace pagesift_test
