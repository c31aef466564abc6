# Sourced by the benchmark scripts: make_site SITE DIR PAGES writes site SITE's PAGES pages
# into DIR (DIR/index.html, then DIR/docs/page1.html ...): documentation-like pages of about
# 2,500 words from a 20,000-word vocabulary in which a few words are common and most are
# rare, with headings, links and a table. The same SITE always gives the same pages.
#
# The vocabulary: word i is 2 + i % 3 syllables of the 20 below; body words are drawn as
# vocab[int(20000 * rand() ^ 3)], so word 0 ("kaka") turns up about 90 times on every page
# and word k about 31 / k^(2/3) times a page (word 100 about 1.4 times).

make_site() {
  mkdir -p "$2/docs"
  awk -v site="$1" -v pages="$3" -v dir="$2" 'BEGIN {
    srand(site * 7919 + 17)
    split("ka lo mi ne ru sa ti vo xe za bra cli dro fen gal hul jor kim lun mor", syl, " ")
    for (i = 0; i < 20000; i++) {
      w = ""; n = 2 + i % 3; x = i
      for (j = 0; j < n; j++) { w = w syl[x % 20 + 1]; x = int(x / 20) + j * 7 }
      vocab[i] = w
    }
    for (p = 0; p < pages; p++) {
      f = (p == 0) ? dir "/index.html" : dir "/docs/page" p ".html"
      printf "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s %s reference</title></head><body>\n", vocab[p * 13 % 20000], vocab[site * 31 % 20000] > f
      printf "<nav><a href=\"/index.html\">Home</a> | <a href=\"/docs/page%d.html\">Next</a></nav>\n", p + 1 > f
      for (s = 0; s < 25; s++) {
        if (s % 5 == 0) printf "<h2>%s %s</h2>\n", vocab[int(20000 * rand() ^ 3)], vocab[int(20000 * rand() ^ 3)] > f
        printf "<p>" > f
        for (k = 0; k < 100; k++) printf "%s ", vocab[int(20000 * rand() ^ 3)] > f
        printf "</p>\n" > f
      }
      printf "<table><tr><td>%s</td><td>%d</td></tr></table>\n</body></html>\n", vocab[p], p > f
      close(f)
    }
  }'
}
