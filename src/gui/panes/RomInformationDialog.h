#pragma once
#include <QString>

class QWidget;

namespace quelmix {

// The text of the ROM information window: the game's header fields, both checksums judged, the
// hashes and, with a known-good list, whether the file is in it.
QString romInformationText(const QString& path, const QString& datFile);

// Shows it in a window of its own (not modal: several games may be compared side by side).
void showRomInformation(QWidget* parent, const QString& caption, const QString& path, const QString& datFile);

}  // namespace quelmix
