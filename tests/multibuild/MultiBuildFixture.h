#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "multibuild/MultiGameList.h"
#include "support/QtPrinters.h"

namespace quelmix::testing {

// ROM stand-ins whose every byte tells which file and which offset it came from, so a slot
// taken from the wrong file or the wrong place shows.
inline char RomByte(int seed, qint64 offset) { return char((offset * 131 + offset / 977 + seed * 59) & 0xFF); }

inline QByteArray RomBytes(int seed, qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = RomByte(seed, i);
  return bytes;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

class MultiBuildTest : public ::testing::Test {
protected:
  QString Path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
  // A ROM file of sizeK KB made with seed.
  QString Rom(const QString& name, int sizeK, int seed) {
    const QString path = Path(name);
    WriteBytes(path, RomBytes(seed, qint64(sizeK) * 1024));
    return path;
  }
  MultiEntry Game(const QString& caption, const QString& sizeK, const QString& path, int imageIndex = 0) {
    return MultiEntry{caption, imageIndex, {sizeK, path}};
  }
  QStringList DirEntries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir dir_;
};

}  // namespace quelmix::testing
