// Loading a parsed site into the web-index database, and taking it out again.
//
// A load reads an update file and its excerpt file (the parser's results), appends every name
// and keyword to the string index of the web-index directory, writes the site's stored site
// file (one 24-byte record per parser record, stored_entry.h) and stored excerpt file (the
// excerpt records without their header), gives the site a slot in the start host table and
// brings the start database up to date: the site is added to the list of every keyword it
// holds and withdrawn from the lists of keywords its previous stored site held and the new one
// does not; its postings in the keyword index of the whole database (keyword_index_update.h)
// replace those of its previous version.
//
// A load or removal is one commit of the database (db_commit.h): the loader lock is taken, the
// next generation is laid out as links to the current one, the strings file and the start
// database get copies of their own before they change, the new stored files replace their
// links, and the switch to the new generation makes the whole change visible at once. The files
// a change writes reach the disk with the commit, which flushes the whole new generation before
// the switch, rather than each by itself. A run killed or failed before the switch leaves the
// database as it was; the next run removes what it left. A load refuses a database whose files
// do not have the sizes its last commit recorded.
//
// The keywords that the start database lists for the site before the load are those of its
// stored site file, and of an ADDRESS:PORT.incoming file that a loader of the earlier design
// left when it was killed; such a file goes with the load or removal.
//
// The master and host database directories are the process's settings (set_master_db_dir,
// set_host_db_dir) at the time of the call; the web-index and start database directories are
// set to the new generation's.
#ifndef PAGESIFT_LOAD_SITE_LOADER_H
#define PAGESIFT_LOAD_SITE_LOADER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "outcome.h"
#include "zindle.h"

// The name suffix of the new stored site file of an unfinished load of the earlier design.
inline constexpr const char *SITELOAD_INCOMING_SUFFIX = ".incoming";

struct load_options {
  std::string update_path;
  std::string excerpt_path;  // empty: the update file's name with ".update" replaced by
                             // ".excerpt", or with ".excerpt" appended
  bool build_index = false;  // build the string index in the same commit
  bool remove_inputs = false;  // remove the update and excerpt files after a load
};

// What a run did: its exit status (0 done, 1 refused or failed) and its messages, one line
// each, for the operator.
struct load_outcome {
  int status = 0;
  std::vector<std::string> notes;   // what was done (standard output)
  std::vector<std::string> errors;  // why it failed (standard error)
  std::size_t loaded = 0;           // update files taken (loaded, removed or parse failed)
  std::size_t refused = 0;          // update files refused
  std::uint64_t records = 0;        // parser records loaded
  std::size_t sort_runs = 0;        // sorted runs of list changes written to files
};

// The memory that bounds the list changes a batch holds before it sorts them into files (three
// quarters of it) and the start database's page cache while they are applied (a quarter).
inline constexpr std::size_t kDefaultSortMemory = std::size_t{128} << 20;

// One update file of a batch and its excerpt file (empty: as for load_options).
struct load_input {
  std::string update_path;
  std::string excerpt_path;
};

// How far a batch has come, after each of its files.
struct batch_progress {
  std::size_t total = 0;
  std::size_t done = 0;
  std::size_t refused = 0;
  std::uint64_t records = 0;
};

struct batch_options {
  std::vector<load_input> inputs;
  bool build_index = false;
  bool remove_inputs = false;  // after the commit, the files of every input that was taken
  std::size_t sort_memory = kDefaultSortMemory;
  std::function<void(const batch_progress &)> progress;  // called after each file, when set
};

// The excerpt file that goes with an update file.
std::string default_excerpt_path(const std::string &update_path);

// Loads one update file (or removes the site when its header says action_status delete).
load_outcome load_site(const load_options &opts);
// Loads many update files in one change of the database: one lock, one string index session,
// one commit. The start database's list changes are gathered for the whole batch (in at most
// three quarters of sort_memory, beyond that in sorted runs on files of the new generation) and
// applied once per keyword in the order of the database's hash table, through a page cache of
// the last quarter. Each file is checked before it is loaded; a refused file (wrong format, damaged
// tree, missing or mismatched excerpt file) is named in the errors with its reason and the
// others load (status 1). The files are taken in order, so two files of one site leave the later
// one, and the end state is that of loading them one after the other. A failure to write fails
// the whole batch and leaves the database as it was.
//
// Two threads share the work where the files they touch are apart: while one file loads, the
// next one is checked and its site's stored keywords are read (unless the file loading is of
// the same site); while the start database takes the list changes, the keyword index is
// written. The string index and the start database are changed by one thread only.
load_outcome load_batch(const batch_options &opts);
// Removes the site ADDRESS:PORT: its stored files, its place in every keyword list, its host
// table slot.
load_outcome remove_site(ip_addr_t ipaddr, int port);

// Writes the keyword index of the whole database anew from every stored site file, in one
// commit: for a database whose index is damaged. (A load into a database loaded before there
// was such an index writes it by itself.) Status 1 when a stored site could not be indexed.
load_outcome index_database();

// For the check: takes the loader lock, sweeps what earlier runs left and points the web-index
// and start database directories at the current generation; the lock is held until *held goes.
class load_lock;
outcome open_current_generation(load_lock *held);

#endif  // PAGESIFT_LOAD_SITE_LOADER_H
