// The sample site's parser output (testdata/load/site.update and site.excerpt) loaded into an
// empty web-index database below the process's scratch directory, with its string index
// built: the database that the targets reading loaded sites work on. Only targets that link
// the loader include this header.
#ifndef PAGESIFT_FUZZ_FIXTURE_SITE_H
#define PAGESIFT_FUZZ_FIXTURE_SITE_H

#include <string>

#include "fuzz_util.h"
#include "host_db_dir.h"
#include "site_loader.h"
#include "start_db_dir.h"
#include "wfiles_db.h"
#include "zindle.h"

namespace fuzz {

// Loads the site once and returns the master database directory; ends the process when the
// database cannot be made.
inline std::string load_fixture_site() {
  const std::string master = scratch_dir() + "/db";
  make_dir("db/vidodeza_db/start_db");
  make_dir("db/host_db");
  if (set_master_db_dir(master.c_str()) == nullptr || set_wfiles_db_dir("") == nullptr ||
      set_start_db_dir("", const_cast<char *>("vidodeza")) == nullptr)
    fail("cannot use the database below %s", master.c_str());
  set_host_db_dir("");
  load_options opts;
  opts.update_path = PAGESIFT_TESTDATA_DIR "/load/site.update";
  opts.excerpt_path = PAGESIFT_TESTDATA_DIR "/load/site.excerpt";
  opts.build_index = true;
  const load_outcome out = load_site(opts);
  if (out.status != 0)
    fail("cannot load %s: %s", opts.update_path.c_str(), out.errors.empty() ? "" : out.errors.front().c_str());
  return master;
}

}  // namespace fuzz

#endif  // PAGESIFT_FUZZ_FIXTURE_SITE_H
