#pragma once
#include <QString>
#include <QStringList>

namespace quelmix {

// A folder of generated sample ROMs for trying the program without games of one's own: valid
// headers (logo, checksums) of a few sizes and kinds (plain, MBC1, MBC5, colour, Super Game Boy).
// Existing files are left alone. Returns the full paths, smallest first; empty when the folder
// cannot be written.
QStringList makeSampleRoms(const QString& dir);

}  // namespace quelmix
