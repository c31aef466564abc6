// The site header of the results and the parse of the site.
#include <ctime>

#include "lang_parsers.h"
#include "run_control.h"
#include "site_tree.h"
#include "stoplist.h"

int output_header(FILE *ofp, int ignore_header, header_t *header_rec, int parse_failed) {
  if (ofp == nullptr) {
    error(A_INTERR, "output_header", "argument ofp to output_header is a null pointer");
    return 0;
  }
  if (header_rec == nullptr) {
    error(A_INTERR, "output_header", "argument header_rec to output_header is a null pointer");
    return 0;
  }
  if (ignore_header) return 1;
  header_rec->generated_by = PARSER;
  header_rec->update_status = parse_failed ? FAIL : SUCCEED;
  header_rec->parse_time = static_cast<date_time_t>(time(nullptr));
  header_rec->header_flags |= 0x1 | 0x400 | 0x4000;
  // A header that did not reach the stream is a failure, whatever write_header says.
  if (write_header(ofp, header_rec, nullptr, 0, 0) == ERROR || std::fflush(ofp) != 0 || std::ferror(ofp)) {
    error(A_ERR, "parser_output", "%s", OUTPUT_HEADER_001);
    return 0;
  }
  return 1;
}

status_t parse_file(file_info_t *input_file, file_info_t *output_file, file_info_t *ex_file,
                    int *no_recs, ip_addr_t ip, int port) {
  (void)stoplist_setup();
  if (recurse(input_file->fp_or_dbm.fp, output_file->fp_or_dbm.fp, ex_file->fp_or_dbm.fp, no_recs, ip,
              port) != 0) {
    error(A_ERR, "recurse", "%s", RECURSE_008);
    return ERROR;
  }
  return A_OK;
}
