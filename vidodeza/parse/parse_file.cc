// The site header of the results and the parse of the site.
#include <strings.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "lang_parsers.h"
#include "parse_globals.h"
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

namespace {

// The options file's PAGE TEXT setting, looked up once before the first page, and only when
// the file exists: a run without an options file reports nothing about it here. "visible"
// reads only the text a reader sees; "all", no such line or an unknown value (reported)
// reads all of every page.
void page_text_setup() {
  page_text = page_text_mode::all;
  const std::string options = std::string(get_zindle_home()) + "/etc/options.cf";
  if (::access(options.c_str(), F_OK) != 0) return;
  pathname_t value = "";
  if (get_option_path("PAGE", "TEXT", value) == ERROR) return;
  if (::strcasecmp(value, "visible") == 0) {
    page_text = page_text_mode::visible;
  } else if (::strcasecmp(value, "all") != 0) {
    error(A_ERR, "parse_file", PARSE_FILE_001, value);
  }
}

}  // namespace

status_t parse_file(file_info_t *input_file, file_info_t *output_file, file_info_t *ex_file,
                    int *no_recs, ip_addr_t ip, int port) {
  (void)stoplist_setup();
  page_text_setup();
  if (recurse(input_file->fp_or_dbm.fp, output_file->fp_or_dbm.fp, ex_file->fp_or_dbm.fp, no_recs, ip,
              port) != 0) {
    error(A_ERR, "recurse", "%s", RECURSE_008);
    return ERROR;
  }
  return A_OK;
}
