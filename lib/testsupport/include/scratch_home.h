// A scratch installation of the suite for the end-to-end tests (a home with etc/, logs/,
// work/ and the database directories), running the built programs in it, and reading the
// files they write.
//
// The programs find their home through ZIND_USER: a user name that no account has gives the
// home ".", so a run started inside the scratch home with such a name uses that home and
// nothing of the real system.
#ifndef PAGESIFT_TESTSUPPORT_SCRATCH_HOME_H
#define PAGESIFT_TESTSUPPORT_SCRATCH_HOME_H

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport.h"

namespace testsupport {

inline constexpr const char *kNoSuchUser = "pagesift-test-no-such-user";

// A scratch installation in a fresh scratch directory, removed at destruction: etc/ with the
// options file and a stop list, logs/, work/, db/tmp, db/host_db and db/vidodeza_db/start_db.
class scratch_home {
 public:
  scratch_home();

  const std::string &root() const { return dir_.path(); }  // the home directory
  std::string path(const std::string &rel) const { return dir_.file(rel); }
  std::string work() const { return path("work"); }  // where raw files and results go
  std::string wfiles_dir() const { return path("db/vidodeza_db"); }

  // Writes root/rel (making the directories above it); throws when that fails.
  void write_file(const std::string &rel, const std::string &bytes) const { dir_.write(rel, bytes); }
  void write_options(const std::string &text) const { write_file("etc/options.cf", text); }
  // The names in work/, sorted.
  std::vector<std::string> work_files() const;

 private:
  scratch_dir dir_;
};

// Runs the built program `name` with args, in cwd, with ZIND_USER set to kNoSuchUser.
run_result run_tool(const std::string &name, const std::vector<std::string> &args, const std::string &cwd,
                    const run_limits &limits = {});

// Runs pagesift on input with the prefix work/site, inside the home, logging to logs/run.log;
// the output is followed by the log.
run_result run_pagesift(const scratch_home &home, const std::string &input, const run_limits &limits = {},
                        const std::vector<std::string> &extra = {});

// One parser record of an update file.
struct record {
  uint32_t size = 0, date = 0;
  int32_t parent = 0, child = 0;
  uint16_t perms = 0, flags = 0;
  uint32_t rdate = 0;
  std::string name;
};

// An update or excerpt file split into its header text and what follows it.
struct result_file {
  std::string header;  // from "@header_begin" to the end of the "@header_end" line
  std::string body;
};
result_file split_header(const std::string &bytes);
std::vector<record> parse_records(const std::string &body);
// The records as "name:flags:parent" words ("host:1:-1 host:20:0 ..."), keyword records
// left out when skip_keywords.
std::string render_tree(const std::vector<record> &recs, bool skip_keywords = true);
// The value of one header field, empty when absent.
std::string header_field(const std::string &header, const std::string &name);

// Raw site file pieces. The site header names the server "host" at 192.0.2.1, port 80,
// retrieved at 2026-12-01 00:00:00 UTC, in the given format; eol ends every line.
std::string site_header(const std::string &format = "raw", const std::string &eol = "\n");
// A sub-header for url with its bytes (size and file_size their length, format raw) for
// state "New"; other states get no bytes. extra lines go before the end line.
std::string page(const std::string &url, const std::string &bytes, const std::string &state = "New",
                 const std::string &server = "host", int port = 80, const std::string &extra = "");
// A page without words: it yields an entry and an excerpt, and no keyword records.
inline constexpr const char *kWordless = "<html><body><br></body></html>\n";

// The single file of work/ whose name ends in suffix, or "" when there is none or several.
std::string only_result(const scratch_home &home, const std::string &suffix);

}  // namespace testsupport

#endif  // PAGESIFT_TESTSUPPORT_SCRATCH_HOME_H
