// The layout of a home of the suite, made and checked by siteinit.
//
//   HOME/README                       what lives where, and how to run the programs here
//   HOME/etc/stoplist                 words not to index (the default stop list)
//   HOME/etc/options.cf               the decompressors found on this machine, PAGE TEXT visible
//   HOME/logs/                        zindle.log
//   HOME/db/                          the master database directory
//   HOME/db/tmp/                      pagesift's temporary files
//   HOME/db/host_db/                  the host database directory
//   HOME/db/vidodeza_db/              the web-index directory (string index, stored sites)
//   HOME/db/vidodeza_db/start_db/     the start database
#ifndef PAGESIFT_TOOLS_SITEINIT_HOME_LAYOUT_H
#define PAGESIFT_TOOLS_SITEINIT_HOME_LAYOUT_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outcome.h"

// The program pagesift runs on pages stored with compress; its path is fixed.
inline constexpr const char *kUncompressPath = "/usr/bin/uncompress";

// The first executable regular file `name` in the directories of `path_list` (a PATH value),
// as an absolute path no longer than max_length; relative directories are passed over.
std::optional<std::string> find_program(const std::string &name, const std::string &path_list, size_t max_length);

// The options file for this machine: comment lines saying what each option is, COMPRESS GZIP
// and UNCOMPRESS GZIP with the programs found in path_list (left out, with a comment, when
// missing), and PAGE TEXT visible. Every line fits the options reader's 98 characters.
// `missing` receives the names of the programs not found.
std::string options_file_text(const std::string &path_list, std::vector<std::string> *missing);

// The README of a home laid out in dir.
std::string readme_text(const std::string &dir);

// Lays out a home in dir: makes dir (with the directories above it) and every directory of
// the layout that is missing, mode 0777 less the umask, and writes every file that is
// missing, mode 0666 less the umask; an existing file is never touched. `say` receives one
// line per directory or file made and per file kept. Fails at the first directory or file
// that cannot be made (a file where a directory belongs, no permission, a full disk).
outcome lay_out_home(const std::string &dir, const std::string &path_list,
                     const std::function<void(const std::string &)> &say);

// What keeps dir from serving as a home, one line each; empty when it is sound.
std::vector<std::string> check_home(const std::string &dir);

#endif  // PAGESIFT_TOOLS_SITEINIT_HOME_LAYOUT_H
