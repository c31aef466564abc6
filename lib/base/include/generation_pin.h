// Database directories that a loader replaces as a whole. Such a directory NAME is a symbolic
// link to one generation, NAME.gen/N, a complete directory of the database's files; the loader
// writes the next generation beside it and switches the link by one rename. A reader resolves
// the link once (pin_generation) and opens every file of the database below the generation it
// found, so that a switch while it runs never shows it a mix of two generations.
//
// While a process holds a pin it holds a shared flock(2) lock on the generation's directory;
// the loader removes an old generation only when it can lock it exclusively, so the files of a
// pinned generation stay until its readers are done.
//
//   const std::string dir = pin_generation(master + "/vidodeza_db");
//   open(dir + "/Stridx.Strings") ...   // and every other file of the database below dir
#ifndef PAGESIFT_BASE_GENERATION_PIN_H
#define PAGESIFT_BASE_GENERATION_PIN_H

#include <string>

// The directory to read the database `dir` from: the generation that `dir` links to, resolved
// the first time the process asks for `dir` and the same on every later call until the pins are
// released; `dir` itself when it is no symbolic link (a database that no loader switched yet) or
// cannot be resolved (the caller's open then reports the problem).
std::string pin_generation(const std::string &dir);

// Lets go of every pin of the process: the next pin_generation resolves the links again. For
// long-lived processes that open the database anew (a search service, tests).
void release_generation_pins();

#endif  // PAGESIFT_BASE_GENERATION_PIN_H
