#include "core/cart/SampleRoms.h"

#include <QDir>
#include <QFileInfo>

#include "core/cart/RomImage.h"
#include "core/common/WholeFile.h"

namespace quelmix {

namespace {
struct Sample {
  const char* file;
  RomImageSpec spec;
};

RomImageSpec spec(const char* title, std::uint8_t type, std::uint8_t rom, std::uint8_t ram, std::uint8_t colour,
                  std::uint8_t sgb, std::uint8_t destination, std::uint8_t seed) {
  RomImageSpec s;
  s.title = title;
  s.cartType = type;
  s.romSizeCode = rom;
  s.ramSizeCode = ram;
  s.colourFlag = colour;
  s.sgbFlag = sgb;
  s.destination = destination;
  s.seed = seed;
  return s;
}
}  // namespace

QStringList makeSampleRoms(const QString& dir) {
  const Sample samples[] = {
      {"Quelmix Demo.gb", spec("QUELMIX DEMO", 0x00, 0, 0, 0x00, 0x00, 0x01, 1)},
      {"Super Puzzle.gb", spec("SUPER PUZZLE", 0x03, 1, 2, 0x00, 0x03, 0x01, 2)},
      {"Colour Quest.gbc", spec("COLOUR QUEST", 0x1B, 2, 3, 0x80, 0x00, 0x01, 3)},
      {"Colour Only.gbc", spec("COLOUR ONLY", 0x19, 3, 0, 0xC0, 0x00, 0x00, 4)},
      {"Big Adventure.gb", spec("BIG ADVENTURE", 0x01, 5, 0, 0x00, 0x03, 0x01, 5)},
  };
  if (!QDir().mkpath(dir)) return {};
  QStringList paths;
  for (const Sample& sample : samples) {
    const QString path = QDir(dir).filePath(sample.file);
    if (!QFileInfo::exists(path)) {
      const auto rom = buildRomImage(sample.spec);
      WholeFile file(path);
      if (!file.open() || !file.write(rom.data(), qint64(rom.size())) || !file.commit()) return {};
    }
    paths << path;
  }
  return paths;
}

}  // namespace quelmix
