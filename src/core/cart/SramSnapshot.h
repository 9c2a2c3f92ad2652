#pragma once
#include <QDateTime>
#include <QString>

namespace quelmix {

// Copies of the whole card SRAM taken before anything overwrites or erases it, so that a
// wrong file or a wrong bank choice never loses a saved game.
namespace SramSnapshot {

inline constexpr int kKeep = 50;

// A new file name in dir ("sram-20261222-014501-123.sav"), unique even within one millisecond.
QString newPath(const QString& dir, const QDateTime& now = QDateTime::currentDateTime());
// The snapshot in dir written last; empty when there is none.
QString newest(const QString& dir);
// Deletes all but the keep snapshots in dir written last; justTaken (when given) is never deleted
// and counts among them.
void prune(const QString& dir, const QString& justTaken = {}, int keep = kKeep);

}  // namespace SramSnapshot
}  // namespace quelmix
