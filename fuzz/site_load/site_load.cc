// Update and excerpt files given to the loader: the update file's header and records are read
// and checked, and a file the loader accepts is loaded into a web-index database of its own.
//
// Input:
//   1 byte   options: bit 0 builds the string index after the load, bit 1 loads the same
//            files a second time (a reload of a stored site), bit 2 removes the site after
//            the loads
//   2 bytes  the length L of the update file (little-endian)
//   L bytes  the update file (shorter when the input ends first)
//   rest     the excerpt file
// Every run starts from an empty database in the process's scratch directory. A load either
// succeeds or refuses with a reason, and the whole database passes its check afterwards
// either way; so does a removal.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db_check.h"
#include "fuzz_util.h"
#include "generation_pin.h"
#include "host_db_dir.h"
#include "site_loader.h"
#include "start_db_dir.h"
#include "update_file.h"
#include "wfiles_db.h"
#include "zindle.h"

namespace {

std::string master;
std::string update_path;
std::string excerpt_path;

// An empty installation: the web-index directory with its start database directory, and the
// host database directory.
void reset_database() {
  std::error_code ec;
  std::filesystem::remove_all(master, ec);
  if (ec) fuzz::fail("cannot empty %s: %s", master.c_str(), ec.message().c_str());
  fuzz::make_dir("db/vidodeza_db/start_db");
  fuzz::make_dir("db/host_db");
}

// The directories of the database's generation that is current now: a load switches to a new
// generation, and the one that the directories named before may be gone.
void use_current_generation() {
  release_generation_pins();
  if (set_wfiles_db_dir("") == nullptr || set_start_db_dir("", const_cast<char *>("vidodeza")) == nullptr)
    fuzz::fail("cannot use the web-index directory below %s", master.c_str());
}

void check_database(const char *after) {
  use_current_generation();
  const std::vector<std::string> problems = check_web_index();
  if (!problems.empty()) fuzz::fail("database unsound after %s: %s", after, problems.front().c_str());
}

void check_outcome(const load_outcome &out, const char *what) {
  FUZZ_CHECK(out.status == 0 || out.status == 1);
  // A refusal always says why.
  if (out.status != 0 && out.errors.empty()) fuzz::fail("%s failed without a reason", what);
  check_database(what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  master = fuzz::scratch_dir() + "/db";
  update_path = fuzz::scratch_dir() + "/site.update";
  excerpt_path = fuzz::scratch_dir() + "/site.excerpt";
  reset_database();
  if (set_master_db_dir(master.c_str()) == nullptr) fuzz::fail("cannot use %s", master.c_str());
  use_current_generation();
  set_host_db_dir("");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned options = data[0];
  const std::size_t update_len = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
  const std::string_view update_bytes(reinterpret_cast<const char *>(data + 3), update_len);
  const std::string_view excerpt_bytes(reinterpret_cast<const char *>(data + 3 + update_len),
                                       size - 3 - update_len);
  reset_database();
  use_current_generation();
  fuzz::write_file("site.update", update_bytes);
  fuzz::write_file("site.excerpt", excerpt_bytes);

  // The reading and the tree check on their own: a refusal says why, and the record walk
  // stays inside the file.
  update_file uf;
  if (const outcome opened = uf.open(update_path); opened.ok()) {
    update_summary sum;
    const outcome tree = uf.check_tree(&sum);
    const bool tree_ok = tree.ok();
    FUZZ_CHECK(tree_ok || !tree.message().empty());
    std::size_t pos = 0;
    update_record r;
    long records = 0;
    outcome walk;
    while (uf.next(&pos, &r, &walk)) {
      FUZZ_CHECK(pos <= update_len);
      ++records;
    }
    if (tree_ok) {
      FUZZ_CHECK(walk.ok());
      FUZZ_CHECK(records == sum.records);
      FUZZ_CHECK(sum.pages + sum.keywords <= sum.records);
    }
  } else {
    FUZZ_CHECK(!opened.message().empty());
  }

  load_options opts;
  opts.update_path = update_path;
  opts.excerpt_path = excerpt_path;
  opts.build_index = (options & 1) != 0;
  const load_outcome first = load_site(opts);
  check_outcome(first, "a load");
  if (first.status != 0) return 0;
  if (options & 2) {
    const load_outcome again = load_site(opts);
    check_outcome(again, "a second load");
    // The files were accepted once; nothing in the database makes them unacceptable.
    if (again.status != 0) fuzz::fail("the second load of accepted files failed: %s", again.errors.front().c_str());
  }
  if (options & 4) {
    const header_t &h = uf.header();
    int port = 0;
    if (get_port((h.header_flags & HDR_ACCESS_COMMAND) ? h.access_command : "", "vidodeza", &port) == A_OK && port > 0)
      check_outcome(remove_site(h.primary_ipaddr, port), "a removal");
  }
  return 0;
}
