// Directory reading over any file: ReadRomHeader takes exactly the files with a whole header and
// the entry point, the directory read lists exactly those with the record made from the header,
// a second read takes it from the cache, and the cache file brings it back unchanged.
//
// Input: one byte n, then n & 0x1F bytes of file name (none: "game.gb"; '/' and NUL become '_',
// bytes that are not UTF-8 U+FFFD),
// one byte k (the file is made k KB long when that is longer than its contents, the rest a hole),
// then the file's contents.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "FuzzQt.h"
#include "FuzzSupport.h"
#include "core/cart/CartHeader.h"
#include "core/cart/RomImage.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameCache.h"

namespace quelmix::fuzz {
namespace {

constexpr unsigned char kEntryBytes[8] = {0x00, 0xC3, 0x50, 0x01, 0xCE, 0xED, 0x66, 0x66};
const QString kFirstRead = QStringLiteral("01/02/2003 04:05:06");

// A name the file system takes and Qt can name: bytes that are not UTF-8 have no QString that
// opens them (a limit of Qt's file names on Linux, not of the directory read).
std::string fileName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty()) return "game.gb";
  if (name == "." || name == "..") return "_";
  return QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(name))).toStdString();
}

bool isGameHeader(const std::string& start) {
  return start.size() >= kRomHeaderLength && std::memcmp(start.data() + 0x100, kEntryBytes, 8) == 0;
}

void checkRecord(const GameRecord& r, const QString& name, qint64 size) {
  FUZZ_CHECK(!r.stamp.has_value());
  FUZZ_CHECK(r.fileName == name);
  FUZZ_CHECK(r.fileSize == QString::number(size / 1024));
  for (const QString* yesNo : {&r.colour, &r.sgb, &r.japanese}) FUZZ_CHECK(*yesNo == "Yes" || *yesNo == "No");
  FUZZ_CHECK(r.firstRead == kFirstRead);
  static const QStringList sizes = {"32", "64", "128", "256", "512", "1024", "2048", "0"};
  FUZZ_CHECK(sizes.contains(r.gameSize));
  FUZZ_CHECK(r.comment.isEmpty());
  for (QChar c : r.gameName) FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() <= 0x7E);
}

std::vector<std::uint8_t> input(const std::string& name, std::uint8_t kilobytes,
                                const std::vector<std::uint8_t>& contents) {
  std::vector<std::uint8_t> input{static_cast<std::uint8_t>(name.size())};
  input.insert(input.end(), name.begin(), name.end());
  input.push_back(kilobytes);
  input.insert(input.end(), contents.begin(), contents.end());
  return input;
}

}  // namespace

void writeSeeds(SeedWriter& seeds) {
  // Headers as games have them (logo, checksums right); only the header bytes travel, the size
  // comes from k.
  struct Game {
    const char* name;
    RomImageSpec spec;
  };
  RomImageSpec tetris;
  tetris.title = "TETRIS";
  tetris.destination = 0x00;
  RomImageSpec colour;
  colour.title = "ZELDA DX";
  colour.colourFlag = 0x80;
  colour.cartType = 0x1B;
  colour.romSizeCode = 5;
  RomImageSpec sgb;
  sgb.title = "  SPACED  TITLE ";
  sgb.sgbFlag = 0x03;
  sgb.cartType = 0x03;
  sgb.romSizeCode = 6;
  for (const Game& g : {Game{"TETRIS.GB", tetris}, Game{"zelda dx.gbc", colour}, Game{"sgb.gb", sgb}}) {
    std::vector<std::uint8_t> rom = buildRomImage(g.spec);
    rom.resize(0x150);
    const int kb = 32 << g.spec.romSizeCode;
    seeds.add(g.name, input(g.name, static_cast<std::uint8_t>(kb > 255 ? 255 : kb), rom));
  }
  std::vector<std::uint8_t> shortRom = buildRomImage(tetris);
  shortRom.resize(kRomHeaderLength - 1);
  seeds.add("one-byte-short", input("short.gb", 0, shortRom));
  seeds.add("not-a-game", input("readme.txt", 0, std::vector<std::uint8_t>(400, 'x')));
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix;
  using namespace quelmix::fuzz;
  startQt(false);
  ByteReader in(data, size);
  const std::string name = fileName(in.bytes(in.byte() & 0x1F));
  const std::uint8_t kilobytes = in.byte();
  const std::string contents = in.rest();

  const std::string dir = scratchPath("dir");
  std::filesystem::create_directory(dir);
  const std::string path = dir + "/" + name;
  writeFileOrDie(path, contents);
  qint64 fileSize = static_cast<qint64>(contents.size());
  if (kilobytes * 1024 > fileSize) {
    fileSize = kilobytes * 1024;
    FUZZ_CHECK(::truncate(path.c_str(), fileSize) == 0);
  }
  // What the file starts with: its contents, then the hole's zeros.
  std::string start = contents.substr(0, kRomHeaderLength);
  start.resize(static_cast<size_t>(std::min<qint64>(fileSize, kRomHeaderLength)), '\0');
  const QString qname = QFile::decodeName(QByteArray::fromStdString(name));
  const QString qdir = QFile::decodeName(QByteArray::fromStdString(dir));

  QByteArray header;
  qint64 readSize = -1;
  const bool game = readRomHeader(QFile::decodeName(QByteArray::fromStdString(path)), &header, &readSize);
  FUZZ_CHECK(game == isGameHeader(start));
  if (game) {
    FUZZ_CHECK(header == QByteArray(start.data(), kRomHeaderLength));
    FUZZ_CHECK(readSize == fileSize);
  }

  // Any 332 bytes make a record of a game.
  QByteArray anyHeader = QByteArray::fromStdString(start);
  anyHeader.resize(kRomHeaderLength, '\0');
  checkRecord(makeGameRecord(anyHeader, qname, fileSize, kFirstRead), qname, fileSize);

  GameCache cache;
  const auto firstRead = [] { return kFirstRead; };
  const DirectoryRead first = scanDirectory(qdir, cache, firstRead);
  FUZZ_CHECK(first.games.size() == (game ? 1u : 0u));
  FUZZ_CHECK(first.newCount == (game ? 1 : 0) && first.cachedCount == 0);
  if (game) {
    checkRecord(first.games[0].record, qname, fileSize);
    FUZZ_CHECK(first.games[0].record == makeGameRecord(header, qname, fileSize, kFirstRead));
    FUZZ_CHECK(first.games[0].diskName == qname);
  }
  const DirectoryRead second = scanDirectory(qdir, cache, firstRead);
  FUZZ_CHECK(second.games.size() == first.games.size());
  FUZZ_CHECK(second.cachedCount == (game ? 1 : 0) && second.newCount == 0);
  if (game) FUZZ_CHECK(second.games[0].record == first.games[0].record);

  // Through the cache file and back, as from one run of the program to the next. A name in any
  // script comes back (beyond Latin-1 as its UTF-8 bytes); one with a line break, a NUL or half a
  // UTF-16 pair stays out of the file.
  const bool fits = qname.isValidUtf16() && std::none_of(qname.begin(), qname.end(), [](QChar c) {
                      return c == '\r' || c == '\n' || c == QChar(0);
                    });
  GameCache reloaded;
  reloaded.loadFromBytes(cache.saveToBytes(), "gbcache.ini");
  FUZZ_CHECK(reloaded.count() == (game && fits ? 1 : 0));
  if (game && fits) {
    GameRecord back;
    FUZZ_CHECK(reloaded.find(qname, back));
    // The cache keeps the file's stamp; the list does not show it.
    FUZZ_CHECK(back.stamp.has_value());
    back.stamp.reset();
    FUZZ_CHECK(back == first.games[0].record);
  }

  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
