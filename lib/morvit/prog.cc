// The program name that the trie library and the string index print before their diagnostics.
// The program replaces it with the last component of argv[0] at its start.
#include "morvit.h"

const char *prog = "pagesift";
