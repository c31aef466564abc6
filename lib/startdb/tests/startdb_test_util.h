// A scratch suite home for the start database tests: a scratch directory with
// etc/, start/ and host/ below it, made the current directory, with ZIND_USER
// naming no user so that the home directory is ".". The start and host database
// directories are set to start/ and host/. Every test runs in its own process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startdb.h"
#include "testsupport.h"

class SuiteHome : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes `text` into root/relative.
  void write_file(const std::string &relative, const std::string &text) const;
  void write_domain_order(const std::string &text) const { write_file("etc/domain.order", text); }

  testsupport::scratch_dir dir_;
  std::string root_;
  std::string start_dir_;
  std::string host_dir_;
};

// A fresh, closed DBM file handle with the given name (empty for the default).
file_info_t closed_handle(const std::string &name = "");

// Opens database `path` for reading and writing, creating it; asserts success.
void open_rw(file_info_t *db, const std::string &path);

// Stores a domain group record in the open domain database.
void put_group(file_info_t *domaindb, const std::string &name, const std::string &def);

// The raw bytes stored under the key in the open database; empty when absent.
std::vector<unsigned char> raw_record(file_info_t *db, const void *key, int keysize);

// Site indexes rendered as "1,2,3".
std::string render(const host_table_index_t *list, int count);
