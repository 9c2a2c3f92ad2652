#pragma once
#include <QString>
#include <QStringList>
#include <memory>

#include "core/common/WholeFile.h"

#include "core/multibuild/MultiGameList.h"

namespace quelmix {

// The GBPack menu program takes the first 32 KB of an image that holds more than one game.
inline constexpr int kMenuSlotK = 32;

inline constexpr const char* kGBPackNotSet = "GBPack location not set. Please set it in the options menu.";

// The largest flash chip a card has: a larger image fits no card.
inline constexpr int kLargestChipK = 2048;
// "The image would be 4160 KB, more than the largest flash chip takes (2048 KB); nothing was
// built.": why a build of totalK is refused before a byte of it is written.
QString imageTooLargeText(qint64 totalK);

// Flash size choice to capacity: "4Mb" holds 512 KB, anything else 2048 KB.
int capacityK(const QString& flashSize);

// What the list fills of the chosen flash.
struct MultiTotals {
  int count = 0;
  qint64 totalK = 0;  // menu share included
  int capacityK = 0;
  QString summary;  // "Menu + 2 roms. 416K."
  QString text;     // summary and what is left: "Menu + 2 roms. 416K. 96K left."
  bool overCapacity() const { return capacityK < totalK; }
};
// Throws QuelmixError when an entry's size is not a whole number of KB.
MultiTotals countTotals(const MultiEntries& entries, int capacityK);

// The image's slots in order: the menu (only for more than one entry), then every entry.
struct ImageSlots {
  QStringList files;
  QStringList sizesK;
};
// Throws QuelmixError, before anything is built, for an entry whose file is no longer the size
// it had when the game was added (another game under the same name): its slot was sized for
// the game that was there.
ImageSlots makeImageSlots(const QString& gbpackFile, const MultiEntries& entries);

// Writes the image: the first sizesK[i] KB of files[i], one slot after another, a slot that its
// file does not fill padded with 0xFF (erased flash). Written whole or not at all: on a fault the
// file named fileName stays as it was. Throws QuelmixError with the failure's text.
void writeImage(const QString& fileName, const QStringList& files, const QStringList& sizesK);

// Where a build straight into the flash puts its image while it is flashed: a new file of its
// own in folder ("multirom-XXXXXX.tmp"), so that two programs flashing at once never flash each
// other's image; removed when the returned file goes, and by an interrupt. Throws QuelmixError
// when no file can be made there.
std::unique_ptr<ScratchFile> newFlashImageFile(const QString& folder);

}  // namespace quelmix
