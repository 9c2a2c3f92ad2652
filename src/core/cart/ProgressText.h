#pragma once
#include <QString>
#include <QtGlobal>

namespace quelmix {

// What the cartridge pane's progress bar says: the share done ("42%") and, once enough of the
// pass is done for its rate to mean something, the time left at that rate
// ("42%, 1:05 left"). elapsedMs is the time since the pass began; none (0 or less) gives the
// share alone. Empty when there is no pass (no maximum).
QString progressText(int value, int maximum, qint64 elapsedMs);

}  // namespace quelmix
