// The body of the parse: string index, stored site files, URL table, tree.
#include <arpa/inet.h>

#include <cstring>

#include "keyword_weight.h"
#include "lang_parsers.h"
#include "parse_globals.h"
#include "site_entry.h"
#include "site_tree.h"
#include "stored_page.h"
#include "stridx_handle.h"
#include "url_table.h"
#include "wfiles_db.h"

int recurse(FILE *infp, FILE *outfp, FILE *ex_out, int *no_recs, ip_addr_t ip, int port_no) {
  char empty[] = "";
  if (set_wfiles_db_dir(empty) == nullptr) {
    error(A_WARN, "recurse", "%s", RECURSE_001);
  }
  // Created, opened, closed and freed within this parse.
  const unique_stridx owned(zindNewStrIdx());
  zind_stridx_handle *strhan = owned.get();
  if (strhan == nullptr) {
    error(A_WARN, "recurse", "%s", RECURSE_002);
    return 1;
  }
  if (!zindOpenStrIdx(strhan, get_wfiles_db_dir(), STRIDX_SEARCH)) {
    error(A_WARN, "recurse", "%s", RECURSE_003);
  }

  stored_source stored;  // mapped for this parse only
  const struct in_addr addr = ipaddr_to_inet(ip);
  open_stored_source(wfiles_db_filename(inet_ntoa(addr), port_no), &stored);

  rec_no = 0;
  get_info(infp);
  if (urls::table_num == 0) {
    error(A_ERR, "recurse", "%s", RECURSE_007);
    return 1;
  }

  process_list(urls::table, 0, urls::table_num - 1, 1, infp, outfp, ex_out, stored, strhan, -1);

  *no_recs = rec_no;
  free_url_table();
  keyword_sites_forget();
  return 0;
}
