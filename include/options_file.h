// The options file: HOME/etc/options.cf, one "NAME TYPE PATH" line per option
// naming an external program (for example COMPRESS GZIP /bin/gzip). Lines whose
// first word starts with '#' are comments. The file is loaded on the first
// lookup and kept for the rest of the run.
#pragma once

#include <cstddef>
#include <type_traits>

#include "file_info.h"
#include "zindle_types.h"

// One option line. Each member is a copy of one word of the line, cut to fit.
struct option_t {
  char name[80];
  char type[80];
  pathname_t path;
};
static_assert(std::is_standard_layout_v<option_t> && sizeof(option_t) == 416);

// Name the handle HOME/etc/NAME.cf when its filename is empty, and open it for
// reading.
status_t open_option_file(file_info_t *option, const char *name);
// Append every option line of the open file to the growable array
// (*option_list, *num entries, *max capacity). Stops with ERROR at a line that
// does not have exactly three words; entries read before it stay.
status_t read_options(file_info_t *option, option_t **option_list, int *num, int *max);
// Close the options file.
status_t close_option_file(file_info_t *option);
// Copy into `path` (at least 256 bytes) the path of the first option with this
// name and type (compared without regard to case). ERROR when there is none.
status_t get_option_path(const char *name, const char *type, char *path);
// The number of options named `name` (compared without regard to case).
int get_option_list(const char *name);
