#pragma once
#include <QString>
#include <QStringList>

namespace quelmix {

// A folder of generated sample ROMs for trying the program without games of one's own: valid
// headers (logo, checksums) of a few sizes and kinds (plain, MBC1, MBC5, colour, Super Game Boy).
// Beside the folder, where they neither show as games nor are verified as ones, go the files
// that the other commands want:
//  - DIR.dat: the samples as a list of known good dumps (the XML layout --dat reads);
//  - DIR.gls: a game list of the two smallest samples, as the Multi-Rom builder saves one;
//  - menu-placeholder.gb: 32 KB that stand where the GBPack menu program goes, so that a build
//    can be tried. It is no menu: a Game Boy shows the logo and then stops.
// Existing files are left alone. Returns the full paths of the ROMs, smallest first; empty when
// a file cannot be written.
QStringList makeSampleRoms(const QString& dir);

// The placeholder's file name, beside the sample folder.
inline constexpr const char* kMenuPlaceholderName = "menu-placeholder.gb";

}  // namespace quelmix
