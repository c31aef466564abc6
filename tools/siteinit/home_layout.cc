/*
 * Makes and checks the directory tree and the three starting files of a home. lay_out_home makes
 * each entry of kDirs through make_directories, then builds the stop list, the options text and
 * the README and hands each to write_new_file, which never replaces a name that already exists;
 * `say` gets one line per item made or kept. check_home goes over the same kDirs table with access
 * checks, then the log, the stop list, the options file (read with the suite's own options reader)
 * and the fixed uncompress path, collecting every problem instead of stopping at the first.
 * Because kDirs is shared, a directory added there is both made and checked.
 */
#include "home_layout.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "eintr.h"
#include "file_info.h"
#include "options_file.h"
#include "unique_fd.h"

// The default stop list as raw bytes with its length; it is copied with std::string(pointer,
// size), so the bytes need not end in a NUL.
extern const char kDefaultStoplist[];
extern const std::size_t kDefaultStoplistSize;

namespace {

// The directories of a home, parents first; `writable`: the programs write into it.
struct layout_dir {
  const char *rel;
  bool writable;
};
// Parents come before children, so the "made directory" lines and check_home's problems follow the
// tree. make_directories would make a missing parent anyway. `writable` makes check_home ask for
// W_OK as well as R_OK and X_OK.
constexpr layout_dir kDirs[] = {
    {"etc", false},    {"logs", true},           {"db", true}, {"db/tmp", true}, {"db/host_db", true},
    {"db/vidodeza_db", true}, {"db/vidodeza_db/start_db", true},
};

// The options reader takes a line in pieces of 98 characters, the newline included.
constexpr size_t kOptionLineMax = 97;

bool is_directory(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// access() tests the real user and group, so this asks whether the caller could run the file, not
// only whether some execute bit is set.
bool is_program(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Makes path and the directories above it that are missing, saying so for each.
outcome make_directories(const std::string &path, const std::function<void(const std::string &)> &say) {
  // Recursion stops at the first ancestor that exists. For /s/a/b/home with only /s present it
  // makes /s/a, then /s/a/b, then home, and says each in that order.
  if (is_directory(path)) return outcome::success();
  const size_t slash = path.find_last_of('/');
  // slash > 0 keeps "/x" from recursing into an empty parent. A path with no slash is made in the
  // working directory.
  if (slash != std::string::npos && slash > 0) {
    if (outcome o = make_directories(path.substr(0, slash), say); !o.ok()) return o;
  }
  // Mode 0777 is cut down by the umask: under umask 027 the directory gets 0750.
  if (::mkdir(path.c_str(), 0777) != 0) {
    // EEXIST here means something was made after the stat. A directory is taken as success; any
    // other kind of file is reported, which is the case of a file standing at db.
    if (errno == EEXIST && is_directory(path)) return outcome::success();
    if (errno == EEXIST) return outcome::failure(path + " is not a directory");
    return outcome::system_failure("can't make directory " + path);
  }
  say("made directory " + path);
  return outcome::success();
}

// Writes `bytes` to `path` unless something is there already: into a fresh file beside it
// first, flushed to the disk, which then takes the name by link(2), so that a name is never
// taken over and never left on half a file. `made` tells whether the file was written.
outcome write_new_file(const std::string &path, const std::string &bytes, bool *made) {
  *made = false;
  struct stat st;
  // lstat counts any entry as present, a dangling symlink too, so it is kept and `made` stays
  // false; the caller then says "kept".
  if (::lstat(path.c_str(), &st) == 0) return outcome::success();
  // The pid in the work name keeps two runs on one home apart; O_EXCL refuses a leftover with the
  // same name instead of writing through it.
  const std::string work = path + ".siteinit-" + std::to_string(::getpid());
  unique_fd fd(::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return outcome::system_failure("can't make " + work);
  // The bytes are on the disk before link gives them the real name. close is checked because a
  // write error can first show there.
  if (!write_all(fd.get(), bytes.data(), bytes.size()) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
    const outcome o = outcome::system_failure("can't write " + work);
    ::unlink(work.c_str());
    return o;
  }
  const int linked = ::link(work.c_str(), path.c_str());
  // errno is saved because the unlink below may overwrite it.
  const int err = errno;
  ::unlink(work.c_str());
  if (linked == 0) {
    *made = true;
    return outcome::success();
  }
  // Something took the name between the lstat and the link: it is kept as it is, and `made` stays
  // false.
  if (err == EEXIST) return outcome::success();
  return outcome::system_failure("can't make " + path, err);
}

void append_line(std::string *text, const std::string &line) { text->append(line).append("\n"); }

}  // namespace

// The loop runs while start <= size, so the last entry is seen even when it is empty. Empty and
// relative entries are skipped. With "tools:/s/tools:/usr/bin" the first match is /s/tools/NAME.
std::optional<std::string> find_program(const std::string &name, const std::string &path_list, size_t max_length) {
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    std::string dir = path_list.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string path = (dir == "/" ? "" : dir) + "/" + name;
    // A path that is too long is passed over, and the search goes on in the later directories.
    if (path.size() <= max_length && is_program(path)) return path;
  }
  return std::nullopt;
}

std::string options_file_text(const std::string &path_list, std::vector<std::string> *missing) {
  std::string text;
  append_line(&text, "# Options of the suite's programs: NAME TYPE VALUE, one a line; # starts a comment.");
  append_line(&text, "# siteinit wrote the programs it found in PATH on this machine.");
  const struct {
    const char *program, *name, *comment;
  } programs[] = {
      {"gzip", "COMPRESS GZIP", "# COMPRESS GZIP: the gzip compressor (looked up by pagesift, not run)."},
      {"gunzip", "UNCOMPRESS GZIP", "# UNCOMPRESS GZIP: run with -f -n FILE.gz on every gzip-compressed page."},
  };
  for (const auto &p : programs) {
    append_line(&text, p.comment);
    // The room is what is left of a line once "NAME " is written. For "UNCOMPRESS GZIP" (15
    // characters) it is 97 - 15 - 1 = 81, so the whole line plus its newline fits in 98.
    const size_t room = kOptionLineMax - std::strlen(p.name) - 1;
    if (const auto path = find_program(p.program, path_list, room)) {
      append_line(&text, std::string(p.name) + " " + *path);
    } else {
      // No option line is written, so check_home later reports that no UNCOMPRESS GZIP program is
      // named; siteinit prints that as a warning.
      append_line(&text, std::string("# (no ") + p.program + " in PATH: " + p.name + " left out)");
      missing->push_back(p.program);
    }
  }
  append_line(&text, std::string("# Pages stored with compress are decompressed by ") + kUncompressPath + ".");
  append_line(&text, "# PAGE TEXT visible: the text of script, style and template elements is not indexed.");
  append_line(&text, "PAGE TEXT visible");
  return text;
}

std::string readme_text(const std::string &dir) {
  std::string t;
  t += "A home of the pagesift suite, laid out by siteinit.\n\n";
  t += "  etc/stoplist              words not to index, one a line\n";
  t += "  etc/options.cf            the programs for compressed pages (NAME TYPE PATH)\n";
  t += "  logs/                     zindle.log, the log of pagesift -l\n";
  t += "  db/                       the master database directory (-M)\n";
  t += "  db/tmp/                   pagesift's temporary files\n";
  t += "  db/host_db/               the host database directory (-h)\n";
  t += "  db/vidodeza_db/           the web-index database: string index, stored sites\n";
  t += "  db/vidodeza_db/start_db/  the start database: the sites of every keyword\n";
  t += "  db/siteindex/             siteindex's work directory\n\n";
  t += "The programs find their home through the environment variable ZIND_USER: the home\n";
  t += "directory of the account of that name (default zindle), or else the directory they\n";
  t += "run in. Where no account is named zindle, run them inside this directory:\n\n";
  t += "  cd " + dir + "\n";
  t += "  siteindex crawl-*.warc.gz     # web archives into the searchable database\n";
  t += "  sitesearch WORD...\n\n";
  t += "Where an account zindle exists, set ZIND_USER to a name no account has (and cd here),\n";
  t += "or to the account whose home directory this is.\n";
  t += "siteinit --check " + dir + " tells what is missing or unusable.\n";
  return t;
}

// Stops at the first failure and leaves in place whatever was already made.
outcome lay_out_home(const std::string &dir, const std::string &path_list,
                     const std::function<void(const std::string &)> &say) {
  if (outcome o = make_directories(dir, say); !o.ok()) return o;
  for (const layout_dir &d : kDirs) {
    if (outcome o = make_directories(dir + "/" + d.rel, say); !o.ok()) return o;
  }
  std::vector<std::string> missing;
  const struct {
    const char *rel;
    std::string bytes;
  } files[] = {
      {"etc/stoplist", std::string(kDefaultStoplist, kDefaultStoplistSize)},
      {"etc/options.cf", options_file_text(path_list, &missing)},
      {"README", readme_text(dir)},
  };
  for (const auto &f : files) {
    const std::string path = dir + "/" + f.rel;
    bool made = false;
    if (outcome o = write_new_file(path, f.bytes, &made); !o.ok()) return o;
    say((made ? "made file " : "kept ") + path);
  }
  return outcome::success();
}

std::vector<std::string> check_home(const std::string &dir) {
  std::vector<std::string> problems;
  if (!is_directory(dir)) {
    problems.push_back("missing directory " + dir);
    return problems;
  }
  for (const layout_dir &d : kDirs) {
    const std::string path = dir + "/" + d.rel;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      problems.push_back("missing directory " + path);
    } else if (!S_ISDIR(st.st_mode)) {
      problems.push_back(path + " is not a directory");
    } else if (::access(path.c_str(), (d.writable ? W_OK : 0) | R_OK | X_OK) != 0) {
      problems.push_back(std::string("directory ") + path + (d.writable ? " is not writable" : " is not readable"));
    }
  }
  const std::string log = dir + "/logs/zindle.log";
  // A log that does not exist yet is no problem: only an existing log that cannot be written is.
  if (::access(log.c_str(), F_OK) == 0 && ::access(log.c_str(), W_OK) != 0) {
    problems.push_back("the log " + log + " is not writable");
  }

  const std::string stoplist = dir + "/etc/stoplist";
  if (::access(stoplist.c_str(), F_OK) != 0) {
    problems.push_back("missing stop list " + stoplist);
  } else if (::access(stoplist.c_str(), R_OK) != 0) {
    problems.push_back("the stop list " + stoplist + " is not readable");
  }

  const std::string options = dir + "/etc/options.cf";
  file_info_t *info = create_finfo();
  if (info == nullptr) {
    problems.push_back("out of memory reading " + options);
    return problems;
  }
  if (::access(options.c_str(), F_OK) != 0) {
    problems.push_back("missing options file " + options);
  } else if (options.size() >= sizeof info->filename) {
    problems.push_back("the options file's name is too long: " + options);
  } else {
    std::memcpy(info->filename, options.c_str(), options.size() + 1);
    option_t *list = nullptr;
    int num = 0, max = 0;
    if (open_option_file(info, "options") != A_OK) {
      problems.push_back("the options file " + options + " is not readable");
    } else {
      // The loop below uses list and num as read_options left them, also when it reported an
      // error.
      if (read_options(info, &list, &num, &max) != A_OK) {
        problems.push_back("the options file " + options + " has a line that is not NAME TYPE PATH");
      }
      close_option_file(info);
    }
    // Only UNCOMPRESS GZIP has to be there; a missing COMPRESS GZIP is no problem.
    bool uncompress = false;
    for (int i = 0; i < num; ++i) {
      const option_t &o = list[i];
      const bool gzip = ::strcasecmp(o.type, "GZIP") == 0;
      const bool compress = ::strcasecmp(o.name, "COMPRESS") == 0;
      // Names and types are compared without regard to case. Lines such as PAGE TEXT visible are
      // skipped.
      if (!gzip || (!compress && ::strcasecmp(o.name, "UNCOMPRESS") != 0)) continue;
      if (!compress) uncompress = true;
      if (!is_program(o.path)) {
        problems.push_back(std::string(o.name) + " " + o.type + " in " + options + " names " + o.path +
                           ", which is no executable program");
      }
    }
    if (!uncompress) {
      problems.push_back(options + " names no UNCOMPRESS GZIP program: gzip-compressed pages fail");
    }
    std::free(list);
  }
  destroy_finfo(info);

  // Checked apart from the options file, because pagesift runs this path as it is, with no lookup.
  if (!is_program(kUncompressPath)) {
    problems.push_back(std::string("no ") + kUncompressPath + ": pages stored with compress fail (Debian package ncompress)");
  }
  return problems;
}
