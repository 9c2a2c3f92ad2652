#pragma once
// ROM fixtures made in the test: a header with the logo, the title, cartridge type, ROM and RAM
// size codes, colour / SGB / destination flags and correct checksums, and a fill pattern that
// differs per bank so that a misplaced bank shows. Header-only; never commit real ROMs.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "cart/RomImage.h"

namespace quelmix::test {

class RomBuilder {
public:
  RomBuilder& Title(const std::string& title) { spec_.title = title; return *this; }
  RomBuilder& CartType(std::uint8_t type) { spec_.cartType = type; return *this; }
  RomBuilder& RomSizeCode(std::uint8_t code) { spec_.romSizeCode = code; return *this; }
  RomBuilder& RamSizeCode(std::uint8_t code) { spec_.ramSizeCode = code; return *this; }
  RomBuilder& Colour(std::uint8_t flag) { spec_.colourFlag = flag; return *this; }
  RomBuilder& Sgb(std::uint8_t flag) { spec_.sgbFlag = flag; return *this; }
  RomBuilder& Destination(std::uint8_t d) { spec_.destination = d; return *this; }
  // The image's length in 16 KB banks, whatever the size code says.
  RomBuilder& Banks(int banks) { spec_.banks = banks; return *this; }
  RomBuilder& Seed(std::uint8_t seed) { spec_.seed = seed; return *this; }
  // A byte set after the checksums were made (to break the header on purpose).
  RomBuilder& Poke(std::size_t address, std::uint8_t value) { pokes_.push_back({address, value}); return *this; }
  // Checksums made again after the pokes.
  RomBuilder& FixChecksums() { fix_ = true; return *this; }

  std::vector<std::uint8_t> Bytes() const {
    auto rom = BuildRomImage(spec_);
    for (const auto& [address, value] : pokes_)
      if (address < rom.size()) rom[address] = value;
    if (fix_) FixRomChecksums(rom);
    return rom;
  }
  QByteArray Data() const {
    const auto rom = Bytes();
    return QByteArray(reinterpret_cast<const char*>(rom.data()), qsizetype(rom.size()));
  }
  // Writes the image to dir/name and returns the full path.
  QString Write(const QString& dir, const QString& name) const { return WriteBytes(dir, name, Data()); }

  static QString WriteBytes(const QString& dir, const QString& name, const QByteArray& data) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return QString();
    return path;
  }
  static QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

private:
  RomImageSpec spec_;
  std::vector<std::pair<std::size_t, std::uint8_t>> pokes_;
  bool fix_ = false;
};

}  // namespace quelmix::test
