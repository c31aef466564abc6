# Sourced by the benchmark scripts. make_raw_sites below turns such sites into raw site files.
#
# make_site SITE DIR PAGES writes site SITE's PAGES pages into DIR (DIR/index.html, then
# DIR/docs/page1.html ...): documentation-like pages of about 2,500 words from a 20,000-word
# vocabulary in which a few words are common and most are rare, with headings, links and a
# table. The same SITE always gives the same pages.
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

# make_raw_sites SITERAW N PAGES_DIR RAW_DIR LABEL: the raw site files RAW_DIR/siteI.raw of
# sites 1 to N whose pages lie in PAGES_DIR/siteI, made by the siteraw program SITERAW, each
# site with its own host name (www.siteI.bench.example) and address; LABEL names the bench in
# a failure's message (then the script exits).
make_raw_sites() {
  mkdir -p "$4"
  raw_i=1
  while [ "$raw_i" -le "$2" ]; do
    "$1" -o "$4/site$raw_i.raw" -s "www.site$raw_i.bench.example" \
      -a "198.51.$((raw_i / 250)).$((raw_i % 250 + 1))" -p 80 -t 20261201080000 -R "$3/site$raw_i" \
      2> "$4/siteraw.err" || {
      echo "bench $5: siteraw failed: $(cat "$4/siteraw.err")" >&2
      exit 1
    }
    raw_i=$((raw_i + 1))
  done
  rm -f "$4/siteraw.err"
}
