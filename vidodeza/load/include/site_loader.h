// Loading a parsed site into the web-index database, and taking it out again.
//
// A load reads an update file and its excerpt file (the parser's results), appends every name
// and keyword to the string index of the web-index directory, writes the site's stored site
// file (one 24-byte record per parser record, stored_entry.h) and stored excerpt file (the
// excerpt records without their header), gives the site a slot in the start host table and
// brings the start database up to date: the site is added to the list of every keyword it
// holds and withdrawn from the lists of keywords its previous stored site held and the new one
// does not.
//
// Order of the steps, so that a load killed at any moment can simply be run again:
//   1. the keywords that the start database may list for the site are read: those of its
//      stored site file and of an incoming file (below) left by a load that did not finish;
//   2. the new stored site file is written under a temporary name, flushed, and renamed to
//      ADDRESS:PORT.incoming, the new stored excerpt file under a temporary name;
//   3. the host table gets the site (replaced by rename);
//   4. the start database lists are brought up to date: the site is added for every keyword
//      it holds and withdrawn from those of step 1 that the new file lacks; adding a listed
//      site and removing an unlisted one change nothing;
//   5. the excerpt file and then the incoming file are renamed to their final names.
// A load killed before step 5 leaves the old stored files in place and the incoming file as
// a record of what step 4 may have added; the next load of the site (or its removal) takes
// that into account, so no list keeps a keyword the site no longer holds.
//
// The directories are the process's settings (set_master_db_dir, set_start_db_dir,
// set_host_db_dir, set_wfiles_db_dir) at the time of the call.
#ifndef PAGESIFT_LOAD_SITE_LOADER_H
#define PAGESIFT_LOAD_SITE_LOADER_H

#include <string>
#include <vector>

#include "zindle.h"

// The name suffix of the new stored site file of a load in progress (see above).
inline constexpr const char *SITELOAD_INCOMING_SUFFIX = ".incoming";

struct load_options {
  std::string update_path;
  std::string excerpt_path;  // empty: the update file's name with ".update" replaced by
                             // ".excerpt", or with ".excerpt" appended
  bool build_index = false;  // build the string index afterwards
  bool remove_inputs = false;  // remove the update and excerpt files after a load
};

// What a run did: its exit status (0 done, 1 refused or failed) and its messages, one line
// each, for the operator.
struct load_outcome {
  int status = 0;
  std::vector<std::string> notes;   // what was done (standard output)
  std::vector<std::string> errors;  // why it failed (standard error)
};

// The excerpt file that goes with an update file.
std::string default_excerpt_path(const std::string &update_path);

// Loads one update file (or removes the site when its header says action_status delete).
load_outcome load_site(const load_options &opts);
// Removes the site ADDRESS:PORT: its stored files, its place in every keyword list, its host
// table slot.
load_outcome remove_site(ip_addr_t ipaddr, int port);

#endif  // PAGESIFT_LOAD_SITE_LOADER_H
