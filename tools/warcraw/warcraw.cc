// warcraw: makes raw site files, the input of pagesift, from web archives.
//
//   warcraw [-H HOSTS_FILE] [-M master_db_dir] OUTDIR FILE.warc[.gz]...
//
// Reads every archive (plain, one gzip member per record, or one gzip stream) and writes
// one raw site file per site (host and port) into OUTDIR, named HOST_PORT.raw; then
// prints a summary on standard output. OUTDIR is made when it is missing (with the
// directories above it), and "made directory OUTDIR" printed first. -H names "address
// name..." lines for sites whose records carry no address. -M names the master database
// directory whose web-index holds the stored sites that unchanged pages are copied from.
//
// Exit status: 0 when every archive was read to its end and every site was written (damaged
// records are skipped with a warning); 1 when an archive could not be read or ends inside a
// record (the sites read so far are written), or a site file could not be written; 2 for a
// bad command line.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tool_main.h"
#include "warc_convert.h"

namespace {

const char kUsage[] =
    "usage: warcraw [-H HOSTS_FILE] [-M master_db_dir] OUTDIR FILE.warc[.gz]...\n"
    "  writes one raw site file per site (OUTDIR/HOST_PORT.raw) from the archives\n"
    "  -H HOSTS_FILE   \"address name...\" lines for sites without an address in the archives\n"
    "  -M dir          master database directory: unchanged pages are looked up in its web-index\n";

}  // namespace

int main(int argc, char **argv) {
  tool_start(argc, argv, kUsage);
  warc_convert_options options;
  int c;
  while ((c = getopt(argc, argv, "H:M:")) != -1) {
    switch (c) {
      case 'H': options.hosts_file = optarg; break;
      case 'M': options.master_dir = optarg; break;
      default: return usage_error();
    }
  }
  if (argc - optind < 2) return usage_error();
  options.outdir = argv[optind];
  options.report = [](const std::string &message) { tool_message("%s", message.c_str()); };
  bool made = false;
  if (outcome o = make_output_directory(options.outdir, &made); !o.ok()) return exit_with(o);
  if (made) std::printf("made directory %s\n", options.outdir.c_str());
  warc_converter converter(options);
  if (outcome o = converter.start(); !o.ok()) {
    const int status = exit_with(o);
    if (!options.master_dir.empty()) hint_missing_home({options.master_dir, options.master_dir + "/vidodeza_db"});
    return status;
  }
  int status = kExitOk;
  for (int i = optind + 1; i < argc; ++i) status = std::max(status, exit_with(converter.add_archive(argv[i])));
  status = std::max(status, exit_with(converter.write_sites()));
  if (converter.counts().sites_failed > 0) status = kExitFail;
  std::fputs(summary_text(converter.counts()).c_str(), stdout);
  return status;
}
