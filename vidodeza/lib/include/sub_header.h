// The per-URL sub-header of a raw site file.
//
// After its site header a raw site file holds one sub-header per URL that the retriever
// handled: a text block between "@sub_header_begin" and "@sub_header_end", one field per
// line (the field name, blanks, one blank-free value). For a URL whose state is "New" the
// page bytes (file_size of them) follow the end line directly.
//
//   @sub_header_begin
//   local_url /docs/a.html
//   state New
//   size 1234
//   file_size 1234
//   date 20261215053000
//   port 80
//   server www.example.org
//   type text/html
//   format raw
//   @sub_header_end
//   <1234 page bytes>
#ifndef VIDODEZA_SUB_HEADER_H
#define VIDODEZA_SUB_HEADER_H

#include <cstdio>

#include "zindle.h"

// Presence bits of sub_header_t::sub_header_flags: field index i of the field table has
// the bit 1 << (i - 1). Stored in no file, but kept stable.
inline constexpr u32 SUB_HDR_LOCAL_URL = 0x1;
inline constexpr u32 SUB_HDR_STATE = 0x2;
inline constexpr u32 SUB_HDR_SIZE = 0x4;
inline constexpr u32 SUB_HDR_PORT = 0x8;
inline constexpr u32 SUB_HDR_SERVER = 0x10;
inline constexpr u32 SUB_HDR_TYPE = 0x20;
inline constexpr u32 SUB_HDR_RECNO = 0x40;
inline constexpr u32 SUB_HDR_DATE = 0x80;
inline constexpr u32 SUB_HDR_FORMAT = 0x100;
inline constexpr u32 SUB_HDR_FILE_SIZE = 0x200;

// One sub-header as read. Absent fields read as empty strings and 0.
struct sub_header_t {
  char local_url[256];   // the URL path on its server, beginning with "/"
  char state[256];       // "New", "Old", "extern" or anything else the retriever wrote
  char server[256];      // host name of the URL's server
  char type[256];        // content type, carried and not interpreted
  file_size_t size;      // size of the document
  u32 fsize;             // number of page bytes that follow the block ("file_size")
  aindex_t recno;        // record number of the page in the stored site file
  s32 port;              // server port
  date_time_t date;      // document date, seconds since 1970
  format_t format;       // encoding of the page bytes that follow
  u32 sub_header_flags;  // presence bit per field (SUB_HDR_*)
};

// The field table of the reader: index 0 is the begin line, index -1 the end line.
extern ascii_header_fields_t sub_header_fields[];

// Clears the seen-marker of every entry of the field table.
void init_sub_header(void);

// Reads one block from ifp into *sub_header_rec. Returns A_OK when a whole block was read;
// ERROR at end of file, on a read error, and when an end line comes before a begin line.
// offset (may be null) receives the stream position just after the end line; netcomm cuts
// values at a carriage return; turn_off makes the stream unbuffered before reading.
status_t read_sub_header(FILE *ifp, sub_header_t *sub_header_rec, long *offset, int netcomm,
                         int turn_off);

// Writes the present fields of *sub_header_rec as a block; lines end in "\r\n" when netcomm
// is set. offset and turn_off are not used. Returns A_OK, or ERROR when the stream reports
// a write error.
status_t write_sub_header(FILE *ofp, sub_header_t *sub_header_rec, long *offset, int netcomm,
                          int turn_off);

#endif
