// Time conversions. The suite keeps times as date_time_t (seconds since
// 1970-01-01 00:00:00 UTC) and writes them into its text headers as 14-digit UTC
// stamps "YYYYMMDDHHMMSS".
#pragma once

#include <ctime>

#include "zindle_types.h"

// "HH:MM:SS DD Mon YYYY ZONE" for people, local time when `tiz` is non-zero
// (ZONE is the local daylight-saving zone name), UTC ("GMT") otherwise. Static
// buffer; null on failure.
char *cvt_to_usertime(date_time_t internal_time, int tiz);
// The time of a stamp "YYYYMMDDHHMMSS": UTC when `islocal` is zero (independent of
// the host's zone), local standard time otherwise. 0 on failure.
time_t cvt_to_inttime(const char *datestring, int islocal);
// The 14-digit UTC stamp of a time, in a static buffer; null on failure.
char *cvt_from_inttime(date_time_t internal_time);
// -1 when the local clock is behind the UTC clock (by hour, then minute), else +1.
int timezone_sign(void);
