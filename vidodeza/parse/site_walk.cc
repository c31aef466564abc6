// The body of the parse: string index, stored site files, URL table, tree.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>

#include "keyword_weight.h"
#include "lang_parsers.h"
#include "parse_globals.h"
#include "site_entry.h"
#include "site_tree.h"
#include "url_table.h"
#include "wfiles_db.h"

namespace {

// The site's stored site file, mapped read-only, and its stored excerpt file. Either may
// be missing; a stored site file that cannot be opened or mapped counts as missing.
struct stored_site {
  file_info_t *site = nullptr;
  FILE *ex_in = nullptr;
  int max_recno = 0;

  stored_site() = default;
  stored_site(const stored_site &) = delete;
  stored_site &operator=(const stored_site &) = delete;
  ~stored_site() { release(); }

  void open(ip_addr_t ip, int port_no) {
    const struct in_addr addr = ipaddr_to_inet(ip);
    const char *name = wfiles_db_filename(inet_ntoa(addr), port_no);
    if (name == nullptr || access(name, F_OK) != 0) {
      error(A_INFO, "recurse", "%s", RECURSE_004);
      return;
    }
    site = create_finfo();
    if (site == nullptr) return;
    std::snprintf(site->filename, sizeof site->filename, "%s", name);
    if (open_file(site, 0) == ERROR) {
      error(A_ERR, "recurse", RECURSE_005, name);
      release();
      return;
    }
    if (mmap_file(site, 0) == ERROR) {
      error(A_WARN, "recurse", RECURSE_006, name);
      release();
      return;
    }
    max_recno = static_cast<int>(site->size / sizeof(full_site_entry_t));
    char ex_name[512];
    std::snprintf(ex_name, sizeof ex_name, "%s.excerpt", site->filename);
    ex_in = std::fopen(ex_name, "r");
  }

  void release() {
    if (site != nullptr) {
      close_file(site);
      destroy_finfo(site);
      site = nullptr;
    }
    max_recno = 0;
  }
};

// The stored excerpt stream stays open until the process ends.
stored_site the_stored_site;

}  // namespace

int recurse(FILE *infp, FILE *outfp, FILE *ex_out, int *no_recs, ip_addr_t ip, int port_no) {
  char empty[] = "";
  if (set_wfiles_db_dir(empty) == nullptr) {
    error(A_WARN, "recurse", "%s", RECURSE_001);
  }
  zind_stridx_handle *strhan = zindNewStrIdx();
  if (strhan == nullptr) {
    error(A_WARN, "recurse", "%s", RECURSE_002);
    return 1;
  }
  if (!zindOpenStrIdx(strhan, get_wfiles_db_dir(), STRIDX_SEARCH)) {
    error(A_WARN, "recurse", "%s", RECURSE_003);
  }

  stored_site &stored = the_stored_site;
  stored.open(ip, port_no);

  rec_no = 0;
  get_info(infp);
  if (urls::table_num == 0) {
    error(A_ERR, "recurse", "%s", RECURSE_007);
    zindCloseStrIdx(strhan);
    zindFreeStrIdx(&strhan);
    stored.release();
    return 1;
  }

  process_list(urls::table, 0, urls::table_num - 1, 1, infp, outfp, stored.ex_in, ex_out,
               stored.site, strhan, stored.max_recno, -1);

  *no_recs = rec_no;
  free_url_table();
  keyword_sites_forget();
  zindCloseStrIdx(strhan);
  zindFreeStrIdx(&strhan);
  stored.release();
  return 0;
}
