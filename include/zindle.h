// Everything the common runtime library offers, in one include.
#pragma once

#include "dbm_access.h"
#include "domain.h"
#include "file_info.h"
#include "lang_libzindle.h"
#include "options_file.h"
#include "site_header.h"
#include "string_utils.h"
#include "time_convert.h"
#include "zindle_dirs.h"
#include "zindle_error.h"
#include "zindle_types.h"
