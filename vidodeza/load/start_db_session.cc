// The loader's start database session. The library's own closing writes the host table in
// place (truncate, then write); the loader closes the DBM handle itself and replaces the table
// file by rename instead.
#include "start_db_session.h"

#include <fcntl.h>

#include "dbm_handle.h"
#include "durable_file.h"
#include "start_db_dir.h"

outcome start_db_session::open(bool writing, bool *exists, std::size_t cache_bytes) {
  close();
  start_ = file_info_t{};
  domain_ = file_info_t{};
  start_.offset = -1;
  domain_.offset = -1;
  int s_exist = 0;
  int d_exist = 0;
  if (exist_start_dbs(&start_, &domain_, &s_exist, &d_exist) != A_OK)
    return outcome::failure("can't tell whether the start database exists");
  path_ = start_.filename;
  if (exists != nullptr) *exists = writing || s_exist != 0;
  if (!writing && s_exist == 0) {
    // No start database: the host table may still exist; load it for the checks.
    if (read_host_table() != A_OK) return outcome::failure("can't read the start host table");
    return outcome::success();
  }
  if (open_start_dbs_cached(&start_, d_exist ? &domain_ : nullptr, writing ? O_RDWR : 0, cache_bytes) != A_OK)
    return outcome::failure("can't open the start database " + path_);
  if (!d_exist) {
    // Without a domain database the domain order file alone ranks the hosts.
    if (read_domain_table(&domain_) != A_OK) return outcome::failure("can't read the domain order file");
    host_table_priority();
  }
  return outcome::success();
}

void start_db_session::close() {
  hostdb::dbm_close_handle(start_.fp_or_dbm.dbm);
  start_.fp_or_dbm.dbm = nullptr;
  hostdb::dbm_close_handle(domain_.fp_or_dbm.dbm);
  domain_.fp_or_dbm.dbm = nullptr;
}

outcome start_db_session::close_written() {
  const bool start_written = hostdb::dbm_close_written(start_.fp_or_dbm.dbm);
  start_.fp_or_dbm.dbm = nullptr;
  close();
  if (!start_written) return outcome::failure("can't write the start database " + path_);
  return outcome::success();
}

outcome start_db_session::open_for_host_table() {
  bool exists = false;
  if (outcome o = open(false, &exists); !o.ok()) return o;
  created_ = !exists;
  return created_ ? open(true) : outcome::success();
}

outcome start_db_session::close_for_host_table() {
  if (created_) {
    created_ = false;
    return close_written();
  }
  close();
  return outcome::success();
}

outcome start_db_session::write_host_table() {
  const char *name = start_db_filename("./start-table");
  if (name == nullptr) return outcome::failure("the name of the start host table is too long");
  durable_file out;
  outcome o = out.create(name, flush_mode::with_generation);
  for (int i = 0; o.ok() && i < host_table_count(); ++i) o = out.write(host_table_entry(i), sizeof(host_table_t));
  if (o.ok()) o = out.finish();
  if (o.ok()) o = out.commit();
  return o;
}
