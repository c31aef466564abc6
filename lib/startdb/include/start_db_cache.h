// Cached reading of a start database opened read-only.
//
// A process that asks the start database about many keywords (pagesift weighs every
// keyword of every page) reads, through the DBM handle alone, a page of the database file
// for nearly every keyword: the handle's page cache is small and cannot be enlarged. Once
// the database is open read-only, start_db_cache_reads() opens the same file a second time
// with a page cache of the given size; count_index_start_dbs() and get_index_start_dbs() on
// that handle then read through it and give the same answers. Opening or closing the
// handle's databases again drops the second handle.
#pragma once

#include <cstddef>

#include "zindle.h"

// Reads of `start_db` (opened read-only by open_start_dbs()) go through a page cache of
// `cache_bytes`. False when the second handle can't be opened or the database was not opened
// read-only; the reads then stay with the DBM handle.
bool start_db_cache_reads(file_info_t *start_db, std::size_t cache_bytes);

// The page cache that pagesift gives its start database: the size of the database file, at
// least 1 MiB and at most 16 MiB (the cache's pages are only allocated as they are read).
std::size_t start_db_cache_size(const file_info_t *start_db);
