/*
 * Keeps every stored start in order and the positions of the non-keyword records, so next can pair
 * entries one by one and then keywords within one entry's run; holds_key confirms a guessed start
 * against the mapped strings file.
 */
#include "stored_name_hints.h"

#include <cstring>

#include "stored_entry.h"

void stored_name_hints::add_stored(const full_site_entry_t &r) {
  if (!stored_kind_is_keyword(r.flags)) entries_.push_back(static_cast<std::uint32_t>(starts_.size()));
  starts_.push_back(r.strt_1);
}

void stored_name_hints::clear() {
  starts_.clear();
  entries_.clear();
  entry_ = keyword_ = keywords_end_ = 0;
}

std::int32_t stored_name_hints::next(bool keyword) {
  if (keyword) return keyword_ < keywords_end_ ? starts_[keyword_++] : -1;
  if (entry_ == entries_.size()) {
    keyword_ = keywords_end_ = 0;
    return -1;
  }
  // Stored records entry, keyword, keyword, entry give entries_ {0, 3}; pairing entry 0 allows
  // keywords 1 and 2, ending at 3.
  const std::size_t at = entries_[entry_++];
  keyword_ = at + 1;
  keywords_end_ = entry_ < entries_.size() ? entries_[entry_] : starts_.size();
  return starts_[at];
}

bool strings_file_view::holds_key(std::int32_t start, std::string_view name) const {
  if (start < 1 || name.empty() || static_cast<std::size_t>(start) + name.size() >= file_.size()) return false;
  const char *key = file_.data() + start;
  return key[-1] == '\n' && key[name.size()] == '\n' && std::memcmp(key, name.data(), name.size()) == 0;
}
