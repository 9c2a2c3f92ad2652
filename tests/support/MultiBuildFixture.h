#pragma once
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/multibuild/MultiGameList.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

namespace quelmix::testing {

using test::readFile;
using test::writeFile;

// ROM stand-ins whose every byte tells which file and which offset it came from, so a slot
// taken from the wrong file or the wrong place shows.
inline char romByte(int seed, qint64 offset) { return char((offset * 131 + offset / 977 + seed * 59) & 0xFF); }

inline QByteArray romBytes(int seed, qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = romByte(seed, i);
  return bytes;
}

class MultiBuildTest : public ::testing::Test {
protected:
  QString path(const QString& name) const { return dir_.filePath(name); }
  // A ROM file of sizeK KB made with seed.
  QString rom(const QString& name, int sizeK, int seed) {
    return writeFile(path(name), romBytes(seed, qint64(sizeK) * 1024));
  }
  MultiEntry game(const QString& caption, const QString& sizeK, const QString& path, int imageIndex = 0) {
    return MultiEntry{caption, imageIndex, {sizeK, path}};
  }
  QStringList dirEntries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }
  // The images of Build And Flash in a data folder, and their writers' temporaries.
  static QStringList flashImagesIn(const QString& folder) {
    return QDir(folder).entryList({"multirom*", ".multirom*"}, QDir::Files | QDir::Hidden);
  }

  QTemporaryDir dir_;
};

}  // namespace quelmix::testing
