#include "core/cart/SampleRoms.h"

#include <QDir>
#include <QFileInfo>

#include "core/cart/RomChecks.h"
#include "core/cart/RomImage.h"
#include "core/common/QuelmixError.h"
#include "core/common/WholeFile.h"
#include "core/multibuild/MultiGameList.h"

namespace quelmix {

namespace {
struct Sample {
  const char* file;
  const char* game;  // as a list of known dumps names it
  RomImageSpec shape;
  int imageIndex;  // the builder's picture: 0 ordinary, 1 colour, 2 Super Game Boy
};

RomImageSpec shape(const char* title, std::uint8_t type, std::uint8_t rom, std::uint8_t ram, std::uint8_t colour,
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

QByteArray bytesOf(const std::vector<std::uint8_t>& rom) {
  return QByteArray(reinterpret_cast<const char*>(rom.data()), qsizetype(rom.size()));
}

// A file there already is the user's (or an earlier start's) and stays; anything else in its
// place is a failure.
bool keptOrWritten(const QString& path, const QByteArray& bytes) {
  if (const QFileInfo there(path); there.exists()) return there.isFile();
  WholeFile file(path);
  return file.open() && file.write(bytes.constData(), bytes.size()) && file.commit();
}

QString xmlText(const QString& text) { return text.toHtmlEscaped(); }

// A valid header whose program disables interrupts and jumps to itself, the rest erased flash:
// a build with it runs nothing of the games.
QByteArray menuPlaceholder() {
  std::vector<std::uint8_t> rom = buildRomImage(shape("NOT A MENU", 0x00, 0, 0, 0x00, 0x00, 0x01, 0));
  std::fill(rom.begin() + 0x150, rom.end(), std::uint8_t(0xFF));
  rom[0x150] = 0xF3;  // di
  rom[0x151] = 0x18;  // jr -2
  rom[0x152] = 0xFE;
  fixRomChecksums(rom);
  return bytesOf(rom);
}
}  // namespace

QStringList makeSampleRoms(const QString& dir) {
  const Sample samples[] = {
      {"Quelmix Demo.gb", "Quelmix Demo (Sample)", shape("QUELMIX DEMO", 0x00, 0, 0, 0x00, 0x00, 0x01, 1), 0},
      {"Super Puzzle.gb", "Super Puzzle (Sample)", shape("SUPER PUZZLE", 0x03, 1, 2, 0x00, 0x03, 0x01, 2), 2},
      {"Colour Quest.gbc", "Colour Quest (Sample)", shape("COLOUR QUEST", 0x1B, 2, 3, 0x80, 0x00, 0x01, 3), 1},
      {"Colour Only.gbc", "Colour Only (Sample)", shape("COLOUR ONLY", 0x19, 3, 0, 0xC0, 0x00, 0x00, 4), 1},
      {"Big Adventure.gb", "Big Adventure (Sample)", shape("BIG ADVENTURE", 0x01, 5, 0, 0x00, 0x03, 0x01, 5), 2},
  };
  if (!QDir().mkpath(dir)) return {};
  const QDir folder(QDir(dir).absolutePath());
  const QString beside = QFileInfo(folder.absolutePath()).absolutePath() + "/";
  const QString name = folder.dirName();

  QStringList paths;
  QString dat =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile>\n"
      "\t<header>\n\t\t<name>Quelmix sample ROMs</name>\n"
      "\t\t<description>The ROMs Quelmix generates for trying it out</description>\n\t</header>\n";
  MultiEntries list;
  for (const Sample& sample : samples) {
    const QString path = folder.filePath(sample.file);
    const QByteArray rom = bytesOf(buildRomImage(sample.shape));
    if (!keptOrWritten(path, rom)) return {};
    paths << path;
    const RomChecks checks = checkRom(rom);
    dat += QString(
               "\t<game name=\"%1\">\n\t\t<description>%1</description>\n"
               "\t\t<rom name=\"%2\" size=\"%3\" crc=\"%4\" md5=\"%5\" sha1=\"%6\"/>\n\t</game>\n")
               .arg(xmlText(sample.game), xmlText(sample.file))
               .arg(rom.size())
               .arg(crc32Text(checks.crc32), checks.md5, checks.sha1);
    // The two smallest, as the builder adds them: size in KB, full path, the file's KB.
    if (list.size() < 2) {
      const QString kb = QString::number(rom.size() / 1024);
      list.push_back(MultiEntry{QString::fromStdString(sample.shape.title), sample.imageIndex, {kb, path, kb}});
    }
  }
  dat += "</datafile>\n";
  if (!keptOrWritten(beside + name + ".dat", dat.toUtf8()) ||
      !keptOrWritten(beside + kMenuPlaceholderName, menuPlaceholder()))
    return {};
  const QString listFile = beside + name + ".gls";
  if (const QFileInfo there(listFile); there.exists()) {
    if (!there.isFile()) return {};
  } else {
    try {
      writeGameList(listFile, list);
    } catch (const QuelmixError&) {
      return {};
    }
  }
  return paths;
}

}  // namespace quelmix
