// The start database's list changes of a batch, gathered while its files load and applied at
// the end once per keyword, in the order of the keywords' records in the start database's hash
// table (start_db_key_order), so that the application goes through the table a page after the
// other: one fetch and one store for each keyword the batch touches, instead of one for each
// site and keyword, and each page of the table read and written once.
//
// A change is a 16-byte record: the keyword's place in the table, keyword start, step (the
// number of the file in the batch), host table slot, add or remove. Records are kept in memory
// up to a bound; beyond it the records in memory are sorted by place, keyword and step and
// written as a run to a file in the spill directory. While changes come, each eighth of the
// bound that fills is sorted in a second thread. The application merges the sorted pieces in
// memory (a second thread merging the next range of places while the caller takes the one
// before), or the runs (what is in memory written as the last), and hands each keyword's changes
// in step order to the caller, so that a list ends as loading the files one after the other
// leaves it. Merging reads each run through a buffer of an equal share of the bound.
#ifndef PAGESIFT_LOAD_LIST_CHANGES_H
#define PAGESIFT_LOAD_LIST_CHANGES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "huge_page_memory.h"

#include "outcome.h"
#include "startdb.h"

class list_changes {
 public:
  struct record {
    std::uint32_t order;  // start_db_key_order(start)
    std::int32_t start;
    std::uint32_t step;
    host_table_index_t slot;
    std::int16_t what;  // 1 add, 2 remove
  };
  static_assert(sizeof(record) == 16);

  // Runs go to spill_dir (made when needed, removed with its runs); `memory` bytes bound the
  // records held in memory (at least 16 records).
  list_changes(std::string spill_dir, std::size_t memory);
  ~list_changes();
  list_changes(const list_changes &) = delete;
  list_changes &operator=(const list_changes &) = delete;

  // Starts the changes of the next file.
  void next_step() { ++step_; }
  // A change of the current step: `slot` a host table slot, `what` 1 (add) or 2 (remove); a
  // failure for others.
  outcome add(std::int32_t start, int slot, int what);

  using apply_fn = std::function<outcome(std::int32_t start, const std::vector<start_db_change> &changes)>;
  // Calls `fn` for every keyword changed, in ascending order of start_db_key_order(start) (of
  // start among equal ones), with its changes in step order; then holds nothing. Stops at the
  // first failure.
  outcome apply(const apply_fn &fn);

  bool empty() const { return buffer_.empty() && runs_.empty(); }
  // The changes added since the last apply.
  std::uint64_t count() const { return count_; }
  std::size_t runs_written() const { return runs_written_; }

 private:
  outcome spill();
  void remove_runs();
  // Sorts the records after the last sorted piece in a thread of its own (after the sort of the
  // piece before has ended), while more changes come.
  void sort_piece_behind();
  // Waits for the sorting thread and sorts what is left unsorted: the buffer is then pieces
  // sorted on their own, ending at piece_ends_.
  void sort_pieces();

  // Records in a range of the merge in memory.
  static constexpr std::size_t kMergeRange = std::size_t{1} << 16;

  std::string dir_;
  std::size_t capacity_;  // records in memory
  std::size_t piece_;     // records in a piece sorted while the changes come
  std::uint32_t step_ = 0;
  // Reserved whole at the first change and filled as changes come (huge_page_memory.h); never
  // enlarged, so that a thread may sort a piece of it while records are added after the piece.
  std::vector<record, huge_page_allocator<record>> buffer_;
  std::vector<std::size_t> piece_ends_;  // ends of the pieces handed to the sorting thread
  std::future<void> sorting_;            // the sort of the last of them
  std::vector<std::string> runs_;
  std::size_t runs_written_ = 0;
  std::uint64_t count_ = 0;
};

#endif  // PAGESIFT_LOAD_LIST_CHANGES_H
