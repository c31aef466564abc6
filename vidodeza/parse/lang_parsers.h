// Message table of the page parser (see lang_libzindle.h for the naming). The texts are part
// of the suite's log format: keep them as they stand.
#pragma once

// Page content analysis: keyword extraction, weighting and the stop list.
inline constexpr const char *KEYWORD_EXTRACT_001 = "Can't stat start/host database";
inline constexpr const char *KEYWORD_EXTRACT_002 = "Can't open start/host database";
inline constexpr const char *ADD_KEYWORD_001 = "Unable to malloc memory";
inline constexpr const char *ADD_KEYWORD_002 = "Unable to realloc memory";
inline constexpr const char *COMPUTE_WEIGHT_001 = "Cannot allocate memory";
inline constexpr const char *COMPUTE_WEIGHT_002 = "Unable to stem keyword %s";
inline constexpr const char *COMPUTE_WEIGHT_003 = "Could not perform exact search successfully.";
inline constexpr const char *COMPUTE_WEIGHT_004 = "Error in counting the number of sites for keywords %s";
inline constexpr const char *ADD_TABLE_001 = "Unable to malloc memory";
