// A throw-away suite installation for the keyword tests.
#include "content_db_util.h"

#include "host_db_dir.h"
#include "keyword_extract.h"
#include "keyword_weight.h"
#include "start_db_dir.h"
#include "startdb.h"
#include "zindstridx.h"

#include <fcntl.h>
#include "wfiles_db.h"

// The host, start and web-index directories are made inside the master directory before the
// setters point the suite at them; a setter that returns null fails the test, and gtest then skips
// the test body.
void content_db::SetUp() {
  const std::string master = dir_.mkdir("db");
  dir_.mkdir("db/host_db");
  dir_.mkdir("db/vidodeza_db/start_db");
  wfiles_ = dir_.mkdir("db/vidodeza_db");
  ASSERT_NE(nullptr, set_master_db_dir(master.c_str()));
  ASSERT_NE(nullptr, set_host_db_dir(""));
  ASSERT_NE(nullptr, set_start_db_dir("", "vidodeza"));
  ASSERT_NE(nullptr, set_wfiles_db_dir(""));
}

void content_db::add_sites(int n) {
  for (int i = 0; i < n; ++i) {
    dir_.write("db/vidodeza_db/10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200) +
                   ":80.excerpt",
               "");
  }
}

void content_db::build_index(const std::vector<held_key> &keys) {
  const unique_stridx owned(zindNewStrIdx());
  zind_stridx_handle *h = owned.get();
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, zindCreateStrIdx(h, wfiles_.c_str(), STRIDX_WORDS));
  // starts[i] is the offset that zindAppendKey gave keys[i], and the start database records below
  // are keyed by it.
  std::vector<unsigned long> starts;
  for (const held_key &k : keys) {
    unsigned long start = 0;
    ASSERT_EQ(1, zindAppendKey(h, k.key.c_str(), &start)) << k.key;
    starts.push_back(start);
  }
  zindCloseStrIdx(h);
  // The keys are appended in one opening and the trie is built in a second one, and each opening
  // is closed before the next.
  ASSERT_EQ(1, zindOpenStrIdx(h, wfiles_.c_str(), STRIDX_BUILD));
  ASSERT_EQ(1, zindBuildStrIdx(h));
  zindCloseStrIdx(h);

  file_info_t *start_db = create_finfo();
  ASSERT_EQ(A_OK, open_start_dbs(start_db, nullptr, O_RDWR));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (int site = 0; site < keys[i].holders; ++site) {
      ASSERT_EQ(A_OK, update_start_dbs(start_db, static_cast<int>(starts[i]), site, 1));
    }
  }
  ASSERT_EQ(A_OK, close_start_dbs(start_db, nullptr));
  destroy_finfo(start_db);

  // The previous search handle and the remembered keyword sites are dropped first, so a test can
  // build the index more than once.
  TearDown();  // a handle opened by an earlier build
  strhan_.reset(zindNewStrIdx());
  ASSERT_NE(nullptr, strhan_);
  ASSERT_EQ(1, zindOpenStrIdx(strhan_.get(), wfiles_.c_str(), STRIDX_SEARCH));
}

void content_db::TearDown() {
  keyword_sites_forget();  // as the parser does when it closes the string index
  strhan_.reset();
}

keyword_run run_keywords(const std::string &page, zind_stridx_handle *strhan) {
  unique_file in = temp_stream(page);
  unique_file out(std::tmpfile());
  keyword_run run;
  // The status is kept even when extraction fails, and the records are read from whatever it
  // wrote.
  run.status = keyword_extract(in.get(), out.get(), strhan);
  run.records = read_records(stream_bytes(out.get()));
  return run;
}

std::string render(const std::vector<keyword_record> &records) {
  std::string out;
  for (const keyword_record &r : records) {
    if (!out.empty()) out += ' ';
    out += r.key + "=" + std::to_string(r.size);
  }
  return out;
}

// The weight is multiplied by 2147483647 and truncated, so 0.5 gives 1073741823 and 1.0 gives
// 2147483647.
unsigned scaled(double w) { return static_cast<unsigned>(static_cast<int>(w * 2147483647.0)); }
