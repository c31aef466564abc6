// Update and excerpt files made by the parser: the site header is read with the suite's
// header reader, which also gives the offset of the first byte after it; the rest of the file
// is mapped and read in place.
#include "update_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "stored_entry.h"

namespace {

struct file_closer {
  void operator()(std::FILE *fp) const { std::fclose(fp); }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

// Reads the site header of `path`; *body receives the offset just after it.
bool read_site_header(const std::string &path, header_t *header, std::size_t *body, std::string *err) {
  unique_file fp(std::fopen(path.c_str(), "rb"));
  if (!fp) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  u32 offset = 0;
  if (read_header(fp.get(), header, &offset, 0, 0) != A_OK) {
    *err = path + ": no site header";
    return false;
  }
  *body = offset;
  return true;
}

std::string at(long n, const std::string &what) { return "record " + std::to_string(n) + ": " + what; }

bool storable_name(std::string_view name) {
  return name.find('\n') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

bool update_file::open(const std::string &path, std::string *err) {
  path_ = path;
  if (!read_site_header(path, &header_, &body_, err)) return false;
  if (!map_.open(path, err)) return false;
  if (body_ > map_.size()) {
    *err = path + ": the site header runs past the end of the file";
    return false;
  }
  return true;
}

bool update_file::next(std::size_t *pos, update_record *out, std::string *err) const {
  err->clear();
  const std::size_t at_byte = body_ + *pos;
  const std::size_t left = map_.size() - at_byte;
  if (left == 0) return false;
  parser_entry_t pent;
  if (left < sizeof pent) {
    *err = "a record is cut short at byte " + std::to_string(at_byte);
    return false;
  }
  std::memcpy(&pent, map_.data() + at_byte, sizeof pent);
  const std::size_t fill = (4 - (sizeof pent + pent.slen) % 4) % 4;
  const std::size_t whole = sizeof pent + pent.slen + fill;
  if (left < whole) {
    *err = "a record is cut short at byte " + std::to_string(at_byte);
    return false;
  }
  out->core = pent.core;
  out->name = std::string_view(map_.data() + at_byte + sizeof pent, pent.slen);
  *pos += whole;
  return true;
}

bool update_file::check_tree(update_summary *out, std::string *err) const {
  *out = update_summary{};
  std::vector<bool> is_entry;  // per record
  std::int32_t listing = -1;   // the entry whose listing the next entries belong to
  bool keyword_may_follow = false;
  std::size_t pos = 0;
  update_record r;
  long n = 0;
  constexpr std::size_t kDropEvery = 8u << 20;
  std::size_t dropped = 0;
  for (; next(&pos, &r, err); ++n) {
    if (pos - dropped > kDropEvery) {
      drop_before(pos);
      dropped = pos;
    }
    const core_site_entry_t &c = r.core;
    if (!storable_name(r.name)) {
      *err = at(n, "the name holds a newline or a zero byte");
      return false;
    }
    if (stored_kind_is_entry(c.flags)) {
      if (c.parent_idx != listing) {
        *err = at(n, "entry has parent " + std::to_string(c.parent_idx) + " in the listing of " +
                         std::to_string(listing));
        return false;
      }
      if (r.name.empty()) {
        *err = at(n, "entry without a name");
        return false;
      }
      keyword_may_follow = (c.flags & SITE_ENTRY_PAGE) != 0;
      if (keyword_may_follow) {
        if (c.perms != static_cast<std::uint16_t>(out->pages)) {
          *err = at(n, "page has excerpt number " + std::to_string(c.perms) + ", not " +
                           std::to_string(static_cast<std::uint16_t>(out->pages)));
          return false;
        }
        ++out->pages;
      }
      is_entry.push_back(true);
    } else if (stored_kind_is_listing(c.flags)) {
      if (c.parent_idx < 0 || c.parent_idx >= n || !is_entry[static_cast<std::size_t>(c.parent_idx)]) {
        *err = at(n, "listing start names " + std::to_string(c.parent_idx) + ", not an entry before it");
        return false;
      }
      listing = c.parent_idx;
      keyword_may_follow = false;
      is_entry.push_back(false);
    } else if (stored_kind_is_keyword(c.flags)) {
      if (!keyword_may_follow) {
        *err = at(n, "keyword record without a page entry before it");
        return false;
      }
      if (r.name.empty()) {
        *err = at(n, "empty keyword");
        return false;
      }
      ++out->keywords;
      is_entry.push_back(false);
    } else {
      *err = at(n, "unknown record kind " + std::to_string(c.flags));
      return false;
    }
  }
  drop_before(pos);
  if (!err->empty()) return false;
  out->records = n;
  if ((header_.header_flags & HDR_NO_RECS) == 0) {
    *err = "the header has no no_recs";
    return false;
  }
  if (header_.no_recs != n) {
    *err = "the header's no_recs is " + std::to_string(header_.no_recs) + " but the file holds " +
           std::to_string(n) + " records";
    return false;
  }
  return true;
}

bool excerpt_input::open(const std::string &path, std::string *err) {
  if (!read_site_header(path, &header_, &body_, err)) return false;
  if (!map_.open(path, err)) return false;
  if (body_ > map_.size()) {
    *err = path + ": the site header runs past the end of the file";
    return false;
  }
  return true;
}
