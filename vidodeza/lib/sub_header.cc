// Reader and writer of the sub-header text block (see sub_header.h for the layout).
//
// Every line is read with a 256-byte buffer and split into its first two blank-separated
// tokens, so a value is one token of at most 255 characters; a longer line is read in
// pieces, each piece taken as a line of its own. Field names match case-insensitively on
// the length of the table's name, so "sizeX" sets size and "filesize" sets nothing.
#include "sub_header.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "lang_sub_header.h"

ascii_header_fields_t sub_header_fields[] = {
    {0, "@sub_header_begin", 0}, {1, "local_url", 0}, {2, "state", 0},
    {3, "size", 0},              {4, "port", 0},      {5, "server", 0},
    {6, "type", 0},              {7, "recno", 0},     {8, "date", 0},
    {9, "format", 0},            {10, "file_size", 0}, {-1, "@sub_header_end", 0},
};

namespace {

constexpr int kLineSize = 256;
constexpr const char *kBegin = "@sub_header_begin";
constexpr const char *kEnd = "@sub_header_end";

// Format names, indexed by format_t value. Stored in files: never renumber.
constexpr const char *kFormatNames[] = {
    nullptr, "raw", "fxdr", "compress_lz", "xdr_compress_lz", "xdr_compress_gzip", "compress_gzip",
};
constexpr int kFormatCount = 7;

bool starts_with_nocase(const char *text, const char *prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// A decimal value as the retriever writes it: optional sign and digits, anything after
// them ignored, no digits giving 0. Values beyond 32 bits keep their low 32 bits, so the
// unsigned form of a negative number reads back as that number.
u32 decimal_value(const char *text) {
  errno = 0;
  long long v = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE) v = text[0] == '-' ? 0 : -1;
  return static_cast<u32>(static_cast<unsigned long long>(v));
}

// Values come from a 256-byte line, so they always fit the 256-byte members.
void copy_token(char *dst, const char *src) {
  const size_t len = strnlen(src, 255);
  std::memcpy(dst, src, len);
  dst[len] = '\0';
}

// Stores one value into the member of table entry index. Returns false when the value is
// not acceptable (an unknown format name).
bool store_field(sub_header_t *rec, int index, const char *value) {
  switch (index) {
    case 1: copy_token(rec->local_url, value); return true;
    case 2: copy_token(rec->state, value); return true;
    case 3: rec->size = decimal_value(value); return true;
    case 4: rec->port = static_cast<s32>(decimal_value(value)); return true;
    case 5: copy_token(rec->server, value); return true;
    case 6: copy_token(rec->type, value); return true;
    case 7: rec->recno = static_cast<s32>(decimal_value(value)); return true;
    case 8: rec->date = static_cast<date_time_t>(cvt_to_inttime(const_cast<char *>(value), 0)); return true;
    case 9:
      for (int f = 1; f < kFormatCount; ++f) {
        if (strcasecmp(value, kFormatNames[f]) == 0) {
          rec->format = static_cast<format_t>(f);
          return true;
        }
      }
      error(A_INTERR, "read_sub_header", READ_SUB_HEADER_005, "format", value);
      return false;
    case 10: rec->fsize = decimal_value(value); return true;
    default: return false;
  }
}

void handle_field_line(sub_header_t *rec, const char *name, const char *value) {
  if (value[0] == '\0') return;
  for (int i = 1; sub_header_fields[i].index != -1; ++i) {
    ascii_header_fields_t &entry = sub_header_fields[i];
    if (!starts_with_nocase(name, entry.field)) continue;
    if (entry.set) {
      error(A_WARN, "read_sub_header", READ_SUB_HEADER_004, entry.field);
      continue;
    }
    if (store_field(rec, entry.index, value)) {
      entry.set = 1;
      rec->sub_header_flags |= 1u << (entry.index - 1);
    } else {
      entry.set = 0;
      rec->sub_header_flags &= ~(1u << (entry.index - 1));
    }
  }
}

}  // namespace

void init_sub_header(void) {
  for (int i = 0;; ++i) {
    sub_header_fields[i].set = 0;
    if (sub_header_fields[i].index == -1) break;
  }
}

status_t read_sub_header(FILE *ifp, sub_header_t *sub_header_rec, long *offset, int netcomm,
                         int turn_off) {
  if (ifp == nullptr) {
    error(A_INTERR, "read_sub_header", "argument ifp to read_sub_header is a null pointer");
    return ERROR;
  }
  if (sub_header_rec == nullptr) {
    error(A_INTERR, "read_sub_header",
          "argument sub_header_rec to read_sub_header is a null pointer");
    return ERROR;
  }
  init_sub_header();
  std::memset(sub_header_rec, 0, sizeof *sub_header_rec);
  if (turn_off) setbuf(ifp, nullptr);

  char line[kLineSize];
  char name[kLineSize];
  char value[kLineSize];
  while (std::fgets(line, sizeof line, ifp) != nullptr) {
    name[0] = value[0] = '\0';
    if (std::sscanf(line, "%255s %255s", name, value) < 1) continue;
    if (netcomm) {
      if (char *cr = std::strchr(value, '\r')) *cr = '\0';
    }
    if (!sub_header_fields[0].set) {
      if (starts_with_nocase(name, kBegin)) {
        sub_header_fields[0].set = 1;
        continue;
      }
      if (starts_with_nocase(name, kEnd)) {
        error(A_ERR, "read_sub_header", READ_SUB_HEADER_003, kEnd, kBegin);
        return ERROR;
      }
    } else {
      if (starts_with_nocase(name, kBegin)) {
        error(A_ERR, "read_sub_header", READ_SUB_HEADER_004, kBegin);
        continue;
      }
      if (starts_with_nocase(name, kEnd)) {
        if (offset != nullptr) *offset = std::ftell(ifp);
        return A_OK;
      }
    }
    handle_field_line(sub_header_rec, name, value);
  }
  return ERROR;
}

status_t write_sub_header(FILE *ofp, sub_header_t *sub_header_rec, long * /*offset*/, int netcomm,
                          int /*turn_off*/) {
  if (ofp == nullptr) {
    error(A_INTERR, "write_sub_header", "argument ofp to write_sub_header is a null pointer");
    return ERROR;
  }
  if (sub_header_rec == nullptr) {
    error(A_INTERR, "write_sub_header",
          "argument sub_header_rec to write_sub_header is a null pointer");
    return ERROR;
  }
  const sub_header_t &r = *sub_header_rec;
  const char *eol = netcomm ? "\r\n" : "\n";
  const u32 flags = r.sub_header_flags;
  auto num = [&](const char *field, u32 v) { std::fprintf(ofp, "%s %lu%s", field, static_cast<unsigned long>(v), eol); };
  auto str = [&](const char *field, const char *v) { std::fprintf(ofp, "%s %s%s", field, v, eol); };

  std::fprintf(ofp, "%s%s", kBegin, eol);
  if (flags & SUB_HDR_LOCAL_URL) str("local_url", r.local_url);
  if (flags & SUB_HDR_STATE) str("state", r.state);
  if (flags & SUB_HDR_SIZE) num("size", r.size);
  if (flags & SUB_HDR_FILE_SIZE) num("file_size", r.fsize);
  if (flags & SUB_HDR_DATE) {
    const char *stamp = cvt_from_inttime(r.date);
    str("date", stamp != nullptr ? stamp : "");
  }
  if (flags & SUB_HDR_RECNO) num("recno", static_cast<u32>(r.recno));
  if (flags & SUB_HDR_PORT) num("port", static_cast<u32>(r.port));
  if (flags & SUB_HDR_SERVER) str("server", r.server);
  if (flags & SUB_HDR_TYPE) str("type", r.type);
  if (flags & SUB_HDR_FORMAT) {
    const int f = static_cast<int>(r.format);
    str("format", f > 0 && f < kFormatCount ? kFormatNames[f] : "");
  }
  std::fprintf(ofp, "%s%s", kEnd, eol);
  std::fflush(ofp);
  return std::ferror(ofp) ? ERROR : A_OK;
}
