#pragma once
#include <QString>

namespace quelmix {

// Where the program keeps its own files (the cache file, the temporary multi-game image,
// SRAM snapshots, the virtual card) and its settings.
//  - --data-dir DIR (SetDataDir): DIR for everything, settings included.
//  - otherwise the folder of the executable when it is writable (running from the build tree),
//    settings beside it too;
//  - otherwise (installed: the folder is not writable, or it is the bin folder of an install tree
//    with share/applications/quelmix.desktop beside it) ~/.local/share/Quelmix for data and
//    ~/.config/Quelmix for settings.
namespace AppPaths {

void setDataDir(const QString& dir);        // empty: back to the automatic choice
void setExecutableDir(const QString& dir);  // for tests; normally the running binary's folder

// The program's folder, with no trailing separator; created if missing.
QString dataDir();
// Full path of a file in DataDir().
QString dataFile(const QString& name);
// The settings file.
QString settingsFile();
// True for an installed binary (see above).
bool runningInstalled();

}  // namespace AppPaths
}  // namespace quelmix
