#include "parse_globals.h"

int verbose = 0;
char tmp_dir[256] = "";
date_time_t retrieve_time = 0;
int rec_no = 0;
int excerpt_recno = 0;
int compress_flag = 0;
char compress_pgm[256] = "";
char uncompress_pgm[256] = "";
