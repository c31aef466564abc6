// Update and excerpt files made by the parser: the site header is read with the suite's
// header reader, which also gives the offset of the first byte after it; the rest of the file
// is mapped and read in place.
#include "update_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "stored_entry.h"
#include "unique_file.h"

namespace {

// Reads the site header of `path`; *body receives the offset just after it.
outcome read_site_header(const std::string &path, header_t *header, std::size_t *body) {
  unique_file fp(std::fopen(path.c_str(), "rb"));
  if (!fp) return outcome::system_failure(path);
  u32 offset = 0;
  if (read_header(fp.get(), header, &offset, 0, 0) != A_OK) return outcome::failure(path + ": no site header");
  *body = offset;
  return outcome::success();
}

// Maps `path` after its site header was read: a failure when the header runs past the end.
outcome map_after_header(const std::string &path, std::size_t body, mapped_file *map) {
  if (outcome o = map->open(path); !o.ok()) return o;
  if (body > map->size()) return outcome::failure(path + ": the site header runs past the end of the file");
  return outcome::success();
}

std::string at(long n, const std::string &what) { return "record " + std::to_string(n) + ": " + what; }

// Names are short: one pass over the bytes beats a search for each of the two.
bool storable_name(std::string_view name) {
  bool bad = false;
  for (char c : name) bad |= c == '\n' || c == '\0';
  return !bad;
}

}  // namespace

outcome update_file::open(const std::string &path) {
  path_ = path;
  if (outcome o = read_site_header(path, &header_, &body_); !o.ok()) return o;
  return map_after_header(path, body_, &map_);
}

bool update_file::next(std::size_t *pos, update_record *out, outcome *fault) const {
  const std::size_t at_byte = body_ + *pos;
  const std::size_t left = map_.size() - at_byte;
  if (left == 0) {
    *fault = outcome::success();
    return false;
  }
  parser_entry_t pent;
  if (left < sizeof pent) {
    *fault = outcome::failure("a record is cut short at byte " + std::to_string(at_byte));
    return false;
  }
  std::memcpy(&pent, map_.data() + at_byte, sizeof pent);
  const std::size_t fill = (4 - (sizeof pent + pent.slen) % 4) % 4;
  const std::size_t whole = sizeof pent + pent.slen + fill;
  if (left < whole) {
    *fault = outcome::failure("a record is cut short at byte " + std::to_string(at_byte));
    return false;
  }
  out->core = pent.core;
  out->name = std::string_view(map_.data() + at_byte + sizeof pent, pent.slen);
  *pos += whole;
  return true;
}

outcome update_file::check_tree(update_summary *out) const {
  *out = update_summary{};
  std::vector<bool> is_entry;  // per record
  std::int32_t listing = -1;   // the entry whose listing the next entries belong to
  bool keyword_may_follow = false;
  std::size_t pos = 0;
  update_record r;
  outcome fault;
  long n = 0;
  constexpr std::size_t kDropEvery = 8u << 20;
  std::size_t dropped = 0;
  populate(0, kDropEvery);
  for (; next(&pos, &r, &fault); ++n) {
    if (pos - dropped > kDropEvery) {
      drop_before(pos);
      dropped = pos;
      populate(pos, kDropEvery);
    }
    const core_site_entry_t &c = r.core;
    if (!storable_name(r.name)) {
      return outcome::failure(at(n, "the name holds a newline or a zero byte"));
    }
    if (stored_kind_is_entry(c.flags)) {
      if (c.parent_idx != listing) {
        return outcome::failure(at(n, "entry has parent " + std::to_string(c.parent_idx) + " in the listing of " +
                                          std::to_string(listing)));
      }
      if (r.name.empty()) {
        return outcome::failure(at(n, "entry without a name"));
      }
      keyword_may_follow = (c.flags & SITE_ENTRY_PAGE) != 0;
      if (keyword_may_follow) {
        if (c.perms != static_cast<std::uint16_t>(out->pages)) {
          return outcome::failure(at(n, "page has excerpt number " + std::to_string(c.perms) + ", not " +
                                            std::to_string(static_cast<std::uint16_t>(out->pages))));
        }
        ++out->pages;
      }
      is_entry.push_back(true);
    } else if (stored_kind_is_listing(c.flags)) {
      if (c.parent_idx < 0 || c.parent_idx >= n || !is_entry[static_cast<std::size_t>(c.parent_idx)]) {
        return outcome::failure(
            at(n, "listing start names " + std::to_string(c.parent_idx) + ", not an entry before it"));
      }
      listing = c.parent_idx;
      keyword_may_follow = false;
      is_entry.push_back(false);
    } else if (stored_kind_is_keyword(c.flags)) {
      if (!keyword_may_follow) {
        return outcome::failure(at(n, "keyword record without a page entry before it"));
      }
      if (r.name.empty()) {
        return outcome::failure(at(n, "empty keyword"));
      }
      ++out->keywords;
      is_entry.push_back(false);
    } else {
      return outcome::failure(at(n, "unknown record kind " + std::to_string(c.flags)));
    }
  }
  // The last pages read stay: the load reads the file again from its start, and drops them as
  // it passes.
  if (!fault.ok()) return fault;
  out->records = n;
  if ((header_.header_flags & HDR_NO_RECS) == 0) {
    return outcome::failure("the header has no no_recs");
  }
  if (header_.no_recs != n) {
    return outcome::failure("the header's no_recs is " + std::to_string(header_.no_recs) +
                            " but the file holds " + std::to_string(n) + " records");
  }
  return outcome::success();
}

outcome excerpt_input::open(const std::string &path) {
  if (outcome o = read_site_header(path, &header_, &body_); !o.ok()) return o;
  return map_after_header(path, body_, &map_);
}
