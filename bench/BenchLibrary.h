#pragma once
// The generated game library the library figures share: a folder of ROM files and a cache file
// for the same files, made once per run in the scratch folder.
#include <QString>

namespace quelmix::bench {

struct GeneratedLibrary {
  int games = 0;
  QString folder;     // GAME00000.GB ... : real headers, sparse files of 32 KB to 2 MB
  QString cacheFile;  // gbcache.ini for every file, First Read spread over three years, comments
  QString filterHit;  // typed into the filter, it matches one game in ten
};

inline constexpr int kLibraryGames = 20000;

const GeneratedLibrary& Library();

}  // namespace quelmix::bench
