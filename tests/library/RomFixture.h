#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quelmix::test {

// A ROM image made in memory: bank 0 with the usual entry point and logo start at 0x100, the
// header fields the game list reads, padded to size bytes.
struct RomSpec {
  QByteArray title = "PUZZLE";  // up to 15 bytes, zero padded
  unsigned char colour = 0x00;  // 0x143
  unsigned char sgb = 0x00;     // 0x146
  unsigned char romSize = 1;    // 0x148
  unsigned char destination = 0x01;  // 0x14A: not Japan
  int size = 64 * 1024;
};

inline QByteArray MakeRom(const RomSpec& spec) {
  QByteArray rom(spec.size, '\0');
  const unsigned char entry[8] = {0x00, 0xC3, 0x50, 0x01, 0xCE, 0xED, 0x66, 0x66};
  if (rom.size() >= 0x108)
    for (int i = 0; i < 8; ++i) rom[0x100 + i] = static_cast<char>(entry[i]);
  auto put = [&rom](int at, unsigned char v) {
    if (at < rom.size()) rom[at] = static_cast<char>(v);
  };
  for (int i = 0; i < spec.title.size() && i < 15; ++i) put(0x134 + i, static_cast<unsigned char>(spec.title[i]));
  put(0x143, spec.colour);
  put(0x146, spec.sgb);
  put(0x148, spec.romSize);
  put(0x14A, spec.destination);
  return rom;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// A fresh folder per test.
class TempFolder {
public:
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }

private:
  QTemporaryDir dir_;
};

}  // namespace quelmix::test
