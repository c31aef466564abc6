// warcraw: makes raw site files, the input of pagesift, from web archives.
//
//   warcraw [-H HOSTS_FILE] [-M master_db_dir] OUTDIR FILE.warc[.gz]...
//
// Reads every archive (plain, one gzip member per record, or one gzip stream) and writes
// one raw site file per site (host and port) into OUTDIR, named HOST_PORT.raw; then
// prints a summary on standard output. -H names "address name..." lines for sites whose
// records carry no address. -M names the master database directory whose web-index holds
// the stored sites that unchanged pages are copied from.
//
// Exit status: 0 when every archive was read to its end and every site was written (damaged
// records are skipped with a warning); 1 when an archive could not be read or ends inside a
// record (the sites read so far are written), or a site file could not be written; 2 for a
// bad command line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "warc_convert.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: warcraw [-H HOSTS_FILE] [-M master_db_dir] OUTDIR FILE.warc[.gz]...\n"
               "  writes one raw site file per site (OUTDIR/HOST_PORT.raw) from the archives\n"
               "  -H HOSTS_FILE   \"address name...\" lines for sites without an address in the archives\n"
               "  -M dir          master database directory: unchanged pages are looked up in its web-index\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    usage();
    return 0;
  }
  warc_convert_options options;
  int c;
  while ((c = getopt(argc, argv, "H:M:")) != -1) {
    switch (c) {
      case 'H': options.hosts_file = optarg; break;
      case 'M': options.master_dir = optarg; break;
      default: usage(); return 2;
    }
  }
  if (argc - optind < 2) {
    usage();
    return 2;
  }
  options.outdir = argv[optind];
  warc_converter converter(options);
  if (!converter.start()) return 1;
  bool ok = true;
  for (int i = optind + 1; i < argc; ++i) ok = converter.add_archive(argv[i]) && ok;
  ok = converter.write_sites() && ok;
  converter.print_summary(stdout);
  return ok ? 0 : 1;
}
