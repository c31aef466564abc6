// The trie search reads the paged file and the text through read-only mappings where it
// can (search.cc). Tests switch the mappings off to reach the other way of reading: pages
// with stdio into the page buffer, the text with pread.
#ifndef PAGESIFT_MORVIT_SEARCH_MAPPING_H
#define PAGESIFT_MORVIT_SEARCH_MAPPING_H

// on = 0: later look-ups of a configuration's files map nothing; on = 1 (the default):
// they map. Views already made are kept until their configuration's files change.
void _morvitSearchUseMappings(int on);

#endif  // PAGESIFT_MORVIT_SEARCH_MAPPING_H
