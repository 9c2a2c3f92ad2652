#pragma once
// The generated game libraries the library and window figures share: a folder of ROM files and
// a cache file for the same files, made once per run in the scratch folder.
#include <QString>
#include <array>
#include <string>

namespace quelmix::bench {

struct GeneratedLibrary {
  int games = 0;
  QString folder;     // GAME00000.GB ... : real headers, sparse files of 32 KB to 2 MB
  QString cacheFile;  // gbcache.ini for every file as the program writes it (keys in order,
                      // each record with its file's time and size), First Read spread over
                      // three years, comments
  QString filterHit;  // typed into the filter, it matches one game in ten
};

// The two sizes every library figure is measured at.
inline constexpr std::array<int, 2> kLibrarySizes = {20000, 100000};

const GeneratedLibrary& library(int games);

// "20,000"
std::string gamesText(int games);

}  // namespace quelmix::bench
