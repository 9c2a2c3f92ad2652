#pragma once
// ROM fixtures made in the test: a header with the logo, the title (any bytes), cartridge type,
// ROM and RAM size codes, colour / SGB / destination flags and correct checksums, and a fill
// pattern that differs per bank so that a misplaced bank shows. Header-only; never commit real ROMs.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/RomImage.h"
#include "support/TestFiles.h"

namespace quelmix::test {

class RomBuilder {
public:
  RomBuilder& title(const std::string& title) {
    spec_.title = title;
    return *this;
  }
  RomBuilder& cartType(std::uint8_t type) {
    spec_.cartType = type;
    return *this;
  }
  RomBuilder& romSizeCode(std::uint8_t code) {
    spec_.romSizeCode = code;
    return *this;
  }
  RomBuilder& ramSizeCode(std::uint8_t code) {
    spec_.ramSizeCode = code;
    return *this;
  }
  RomBuilder& colour(std::uint8_t flag) {
    spec_.colourFlag = flag;
    return *this;
  }
  RomBuilder& sgb(std::uint8_t flag) {
    spec_.sgbFlag = flag;
    return *this;
  }
  RomBuilder& destination(std::uint8_t d) {
    spec_.destination = d;
    return *this;
  }
  // The image's length in 16 KB banks, whatever the size code says.
  RomBuilder& banks(int banks) {
    spec_.banks = banks;
    return *this;
  }
  // The file's length in bytes, whatever the size code says: the banks that cover it, cut
  // there (a file shorter than its header, or of an odd size). Checksums are of the whole banks.
  RomBuilder& length(qsizetype bytes) {
    length_ = bytes;
    return *this;
  }
  RomBuilder& seed(std::uint8_t seed) {
    spec_.seed = seed;
    return *this;
  }
  // A byte set after the checksums were made (to break the header on purpose).
  RomBuilder& poke(std::size_t address, std::uint8_t value) {
    pokes_.push_back({address, value});
    return *this;
  }
  // Checksums made again after the pokes.
  RomBuilder& fixChecksums() {
    fix_ = true;
    return *this;
  }

  std::vector<std::uint8_t> bytes() const {
    RomImageSpec spec = spec_;
    if (length_ >= 0) spec.banks = int(std::max<qsizetype>(1, (length_ + kRomBankSize - 1) / kRomBankSize));
    auto rom = buildRomImage(spec);
    for (const auto& [address, value] : pokes_)
      if (address < rom.size()) rom[address] = value;
    if (fix_) fixRomChecksums(rom);
    if (length_ >= 0) rom.resize(std::size_t(length_));
    return rom;
  }
  QByteArray data() const {
    const auto rom = bytes();
    return QByteArray(reinterpret_cast<const char*>(rom.data()), qsizetype(rom.size()));
  }
  // Writes the image to dir/name and returns the full path.
  QString write(const QString& dir, const QString& name) const { return writeFile(QDir(dir).filePath(name), data()); }

  // WriteFile and ReadFile (support/TestFiles.h) under the names some tests still call.
  static QString writeBytes(const QString& dir, const QString& name, const QByteArray& data) {
    return writeFile(QDir(dir).filePath(name), data);
  }
  static QByteArray readAll(const QString& path) { return readFile(path); }

private:
  RomImageSpec spec_;
  std::vector<std::pair<std::size_t, std::uint8_t>> pokes_;
  bool fix_ = false;
  qsizetype length_ = -1;  // -1: whole banks
};

}  // namespace quelmix::test
