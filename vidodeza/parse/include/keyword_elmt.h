// One element of the keyword table: an accepted word occurrence of a page, and after
// weighting one distinct keyword with its count, stem, site count and weight. (Keyword
// extraction merges a page's occurrences as it meets them: its elements are distinct keywords
// with their counts from the start.)
#ifndef PAGESIFT_VIDODEZA_KEYWORD_ELMT_H
#define PAGESIFT_VIDODEZA_KEYWORD_ELMT_H

struct keyword_elmt_t {
  int num;       // occurrences of this keyword in the page (set by weighting or by merging)
  char *key;     // the word as written in the page, entities decoded; owned by the keyword table (lives for one page)
  char *stem;    // the word's stem (set by weighting, null until then): `key` itself when
                 // stemming leaves the word as it is, else a string of its own (malloc)
  int in_sites;  // number of indexed sites that hold the word (set by weighting)
  double w;      // the weight (set by weighting)
};

#endif  // PAGESIFT_VIDODEZA_KEYWORD_ELMT_H
