#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace quelmix {

// One entry of the multi-game list, as the list file stores it: a caption, the picture's index
// and its sub-items (the program makes three: the size in KB, the ROM file's full path, and the
// file's size in KB when the game was added, which a build checks the file against; lists of
// older versions have the first two). A list file may hold any number of sub-items; they are
// kept as they stand.
struct MultiEntry {
  QString caption;
  int imageIndex = 0;
  QStringList subItems;

  QString sizeText() const { return subItems.value(0); }
  QString path() const { return subItems.value(1); }
  QString fileSizeText() const { return subItems.value(2); }
  bool operator==(const MultiEntry&) const = default;
};

using MultiEntries = std::vector<MultiEntry>;

// Reads a list file (count, then per entry: sub-item count, image index, caption, sub-items; one
// value a line). entries is emptied first. On a fault (unreadable file, a number that is not a
// decimal integer, fewer lines than the counts promise) throws QuelmixError and leaves in entries
// what was read so far, the last entry possibly incomplete.
void readGameList(const QString& fileName, MultiEntries& entries);

// Writes the list file whole (CR LF after every line) or, on failure, not at all; throws
// QuelmixError.
void writeGameList(const QString& fileName, const MultiEntries& entries);

// The size of an entry or slot in KB: a decimal number, 0 or more. Anything else throws
// QuelmixError naming `owner` (the game or file the size belongs to).
int parseSizeK(const QString& text, const QString& owner);

}  // namespace quelmix
