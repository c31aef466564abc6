// Byte folds of the four case/accent modes, as 256-entry tables, for the library's own
// comparisons and for the infix stage.  Only NUL folds to NUL in every mode.
#ifndef PAGESIFT_MORVIT_FOLD_H
#define PAGESIFT_MORVIT_FOLD_H

#include <array>

// The fold of `mode` (0 CiAi, 1 CiAs, 2 CsAi; any other value folds nothing, like CsAs).
const std::array<unsigned char, 256> &_morvitFoldTable(int mode);

#endif  // PAGESIFT_MORVIT_FOLD_H
