// Basic types shared by every library of the suite: fixed-width integers, the
// suite's time, size, index and address types, the fixed character arrays that
// appear inside records, the status result and the data format codes.
//
// Records are written to files as their in-memory structures, so every type that
// can appear in a record has a fixed width whatever the platform's `long` is.
#pragma once

#include <cstdint>

typedef std::uint32_t u32;
typedef std::int32_t s32;
typedef std::uint16_t u16;
typedef std::int16_t s16;

typedef u32 date_time_t;     // seconds since 1970-01-01 00:00:00 UTC
typedef u32 file_size_t;     // a file size in bytes
typedef s32 aindex_t;        // record counts and record indexes
typedef u32 ip_addr_t;       // an IPv4 address in network byte order
typedef s32 timezone_t;      // a site's time zone offset
typedef u16 flags_t;         // small flag sets stored in records
typedef u32 header_flags_t;  // the bit set of site header members present

// A plain integer truth value, as stored in records.
typedef int bool_t;
enum : int { FALSE = 0, TRUE = 1 };

// Fixed character arrays, always zero-terminated within their size.
typedef char pathname_t[256];
typedef char hostname_t[256];
typedef char comment_t[256];
typedef char access_methods_t[128];
typedef char access_comm_t[64];
typedef char domain_t[128];

// The result of nearly every function of the runtime, host and start libraries.
enum status_t : int { A_OK = 0, ERROR = 1 };

// Format of the data that follows a site header or a sub-header. Stored in files
// by value and named in the text headers: never renumber. 0 means "not given".
enum format_t : int {
  FRAW = 1,              // "raw"
  FXDR = 2,              // "fxdr"
  FCOMPRESS_LZ = 3,      // "compress_lz"
  FXDR_COMPRESS_LZ = 4,  // "xdr_compress_lz"
  FXDR_GZIP = 5,         // "xdr_compress_gzip"
  FCOMPRESS_GZIP = 6,    // "compress_gzip"
};

static_assert(sizeof(pathname_t) == 256 && sizeof(hostname_t) == 256 && sizeof(comment_t) == 256);
static_assert(sizeof(access_methods_t) == 128 && sizeof(access_comm_t) == 64 && sizeof(domain_t) == 128);
static_assert(sizeof(status_t) == 4 && sizeof(format_t) == 4);
