// Process-wide settings and counters shared by the units of the page parser.
#include "parse_globals.h"

std::int32_t rec_no = 0;
int excerpt_recno = 0;
long excerpt_records = 0;
int verbose = 0;
char tmp_dir[256] = "";
std::uint32_t retrieve_time = 0;
int compress_flag = 0;
char compress_pgm[256] = "";
char uncompress_pgm[256] = "";
page_text_mode page_text = page_text_mode::all;
