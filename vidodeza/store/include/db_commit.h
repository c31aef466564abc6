// The loader's atomic commit of the web-index database.
//
// The web-index directory MASTER/vidodeza_db is a symbolic link to one generation,
// MASTER/vidodeza_db.gen/N: a directory holding every file of the database (the string index,
// the stored site and excerpt files, the keyword index Keywords/, start_db/ with the start
// database and the start host table). A commit builds generation N+1 beside it: every file of N is hard-linked
// into N+1, the files that the commit changes in place (the strings file, the start database)
// are copied first, and new files are written under their names in N+1. The new generation is
// flushed to the disk, its sums file (siteload.sums: size and hash of the strings file, the
// start host table and the start database) is written last, and the link is switched to N+1 by
// one rename. Until that rename every reader sees N, after it N+1; a run killed before it leaves
// an unfinished generation that the next loader run removes; one that fails keeps N as it was.
//
// Readers pin the generation they opened (generation_pin.h) and hold a shared lock on it; an
// old generation is removed only when no reader holds it.
//
// Layout of the generation container MASTER/vidodeza_db.gen:
//   N             generation directories (decimal numbers); the link names one of them
//   siteload.lock the loader lock (load_lock.h)
//   link.new      the next link while it is made, or a directory being retired
#ifndef PAGESIFT_STORE_DB_COMMIT_H
#define PAGESIFT_STORE_DB_COMMIT_H

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "outcome.h"

inline constexpr const char *GENERATION_SUFFIX = ".gen";
inline constexpr const char *GENERATION_SUMS_FILE = "siteload.sums";

// The files whose sums a commit records, relative to the generation's directory.
inline constexpr const char *SUMMED_FILES[] = {"Stridx.Strings", "start_db/start-table", "start_db/start-db.db"};

// Size and hash of one file as a commit recorded it (present false: the file did not exist).
struct file_sum {
  std::string name;
  bool present = false;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

// The 64-bit hash recorded in a sums file: 8-byte words (host order) mixed in one by one, the
// length last; fed in pieces of any size.
class content_hash {
 public:
  void add(const void *data, std::size_t size);
  std::uint64_t value() const;

 private:
  std::uint64_t h_ = 0x9e3779b97f4a7c15ULL;
  std::uint64_t total_ = 0;
  unsigned char tail_[8] = {};
  std::size_t tail_size_ = 0;
};

// Sums of a file now; present false when it does not exist.
outcome sum_file(const std::string &path, file_sum *out);

// The current generation of the database `link` (its directory), "" when there is none yet. A
// link is plain directory before the first commit: then that directory.
outcome current_generation(const std::string &link, std::string *dir);

// What killed and finished runs left in the container: unfinished generations, old generations
// no reader holds, a half-made link. Call under the loader lock.
void sweep_generations(const std::string &link);

// Differences between the files of generation `dir` and the sums its commit recorded, one line
// each; empty when they match or the generation has no sums file (made before sums were kept).
std::vector<std::string> check_generation_sums(const std::string &dir);

// A cheap test that generation `dir` is sound where a load touches it: the sizes recorded at its
// commit (or, without sums, a strings file that begins and ends with a separator and a host table
// of whole records). The failure says to run the check.
outcome check_generation_sizes(const std::string &dir);

class db_commit {
 public:
  db_commit() = default;
  ~db_commit();  // abandons a generation that was not committed
  db_commit(const db_commit &) = delete;
  db_commit &operator=(const db_commit &) = delete;

  // Under the loader lock: sweeps what earlier runs left, checks the current generation
  // (check_generation_sizes) and lays out the next one as hard links to its files.
  outcome begin(const std::string &link);
  // The directory of the generation being written, and of the current one ("" when none).
  const std::string &dir() const { return next_; }
  const std::string &current() const { return current_; }

  // Replaces the link `name` (relative to dir()) by a copy of its own, to be changed in place;
  // nothing when the file does not exist or was made private before in this commit (so that
  // the loads of a batch share one copy). The copy's hash must match the current generation's
  // sums, otherwise the database is refused as damaged.
  outcome make_private(const std::string &name);

  // Starts a flush of the new generation's directory in a thread of its own. It commits the
  // file system's journal and has the disk make durable what reached it before, while the
  // caller goes on with the rest of the change; the flush of the commit, which has to wait for
  // all of that, then waits less. commit() waits for it and fails when it failed.
  void flush_ahead();

  // Flushes the new generation to the disk, writes its sums file and switches the link to it.
  // A failure (or a run killed before) leaves the current generation in place.
  outcome commit();

 private:
  outcome link_tree(const std::string &from, const std::string &to, int depth);
  outcome switch_link(const std::string &target_name, const std::string &link);
  void switch_back();
  void abandon();

  std::string link_;
  std::string container_;
  std::string current_;
  std::string next_;
  std::string next_name_;
  std::vector<file_sum> sums_;         // the current generation's recorded sums
  std::vector<std::string> private_;  // names copied by make_private
  bool have_sums_ = false;
  bool committed_ = false;
  std::future<outcome> flushing_;  // of flush_ahead()
};

#endif  // PAGESIFT_STORE_DB_COMMIT_H
