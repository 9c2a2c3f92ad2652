/*
 * Measures a whole ROM image and words the result as text lines or JSON. checkRom works out both
 * checksums and the hashes; describeRom calls it and adds the header fields and the verdict. The
 * line and JSON functions format what those two stored and do not go back to the bytes. The logo
 * functions stand apart: they tell whether a file of flashable size lacks the logo, and word the
 * refusal and the question.
 */
#include "core/cart/RomChecks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <algorithm>
#include <zlib.h>

#include "core/cart/CartHeader.h"
#include "link/HexText.h"
#include "core/common/LocalFiles.h"

namespace quelmix {

namespace {
std::string hexByte(int value) { return hexText(std::uint32_t(value), 2, HexCase::Upper); }
std::string hexWord(int value) { return hexText(std::uint32_t(value), 4, HexCase::Upper); }
}  // namespace

RomChecks checkRom(const QByteArray& rom) {
  RomChecks c;
  c.size = rom.size();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(rom.constData());
  // True from 0x150 bytes up, so that both bytes of the global checksum can be read. On a shorter
  // image both verdicts keep 0 and 0, for which matches() is true, so hasHeader has to be looked
  // at before them.
  c.hasHeader = rom.size() > HeaderAt::GlobalChecksum + 1;
  if (c.hasHeader) {
    c.header.stored = bytes[HeaderAt::HeaderChecksum];
    c.header.computed = headerChecksum(bytes + kHeaderStart);
    // Stored high byte first: 0x12 then 0x34 is 0x1234.
    c.global.stored = bytes[HeaderAt::GlobalChecksum] << 8 | bytes[HeaderAt::GlobalChecksum + 1];
    // 32 bits are enough: 8 MB of 0xFF bytes add up to 2,139,095,040. Even if a larger image
    // wrapped the sum, the low 16 bits kept below would still be right.
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < rom.size(); ++i)
      if (i != HeaderAt::GlobalChecksum && i != HeaderAt::GlobalChecksum + 1) sum += bytes[i];
    c.global.computed = int(sum & 0xFFFF);
  }
  // zlib's crc32 takes its length as a uInt: feed it in pieces that fit.
  uLong crc = crc32(0L, Z_NULL, 0);
  // Each turn carries the running CRC into the next piece, so the result is the same as for the
  // whole image at once. An empty image skips the loop and keeps zlib's starting value, 0.
  for (qsizetype at = 0; at < rom.size();) {
    const uInt piece = uInt(std::min<qsizetype>(rom.size() - at, 1 << 30));
    crc = crc32(crc, bytes + at, piece);
    at += piece;
  }
  c.crc32 = std::uint32_t(crc);
  c.md5 = QString::fromLatin1(QCryptographicHash::hash(rom, QCryptographicHash::Md5).toHex());
  c.sha1 = QString::fromLatin1(QCryptographicHash::hash(rom, QCryptographicHash::Sha1).toHex());
  return c;
}

bool hasGameBoyLogo(const QByteArray& rom) {
  // Must come before the comparison, which reads kLogoSize bytes from the logo's offset without a
  // check of its own.
  if (rom.size() < HeaderAt::Logo + kLogoSize) return false;
  return std::equal(kGameBoyLogo.begin(), kGameBoyLogo.end(),
                    reinterpret_cast<const std::uint8_t*>(rom.constData()) + HeaderAt::Logo);
}

// Reads no further than the end of the logo. The order of the conditions matters: start is
// uninitialized until the read has filled it completely, so hasGameBoyLogo comes last. A failed
// open, an unsuitable size or a short read all give false, the same answer as for a file that has
// its logo.
bool lacksLogoOnly(const QString& path) {
  QFile rom;
  QByteArray start(HeaderAt::Logo + kLogoSize, Qt::Uninitialized);
  return openLocalFile(rom, path) && flashableSize(rom.size()) &&
         rom.read(start.data(), start.size()) == start.size() && !hasGameBoyLogo(start);
}

std::string noLogoText(const QString& file) {
  return ("No Game Boy logo in " + file + " (at 0x104): a Game Boy would not start it. Nothing was written.")
      .toStdString();
}

QString noLogoQuestion(const QString& file) {
  return file +
         " has no Game Boy logo (at 0x104): a Game Boy would not start it, and flashing it erases the game "
         "on the card. Flash it anyway?";
}

bool readRomFile(const QString& path, QByteArray& rom, QString* why) {
  return readLocalFile(path, kLargestRomBytes, rom, why, LocalOpen::AnyFile, kLargestRomName);
}

std::string headerChecksumLine(const RomChecks& c) {
  std::string line = "Header checksum: " + hexByte(c.header.stored);
  if (c.header.matches()) return line + ", correct.";
  return line + ", wrong (the header gives " + hexByte(c.header.computed) + "; a Game Boy refuses to start this ROM).";
}

std::string globalChecksumLine(const RomChecks& c) {
  std::string line = "Global checksum: " + hexWord(c.global.stored);
  if (c.global.matches()) return line + ", correct.";
  return line + ", does not match (the bytes give " + hexWord(c.global.computed) +
         "). Warning only: the Game Boy never checks it, and many homebrew ROMs leave it unset.";
}

QString crc32Text(std::uint32_t crc) { return QString::fromStdString(hexDigits(crc, 8)); }

std::string hashLine(const RomChecks& c) {
  return "CRC32: " + crc32Text(c.crc32).toStdString() + "  MD5: " + c.md5.toStdString() +
         "  SHA-1: " + c.sha1.toStdString();
}

// The codes have gaps, such as 0x04 and 0x07; these fall through to "unknown", so there is text
// for whatever byte the header holds.
QString cartTypeName(int type) {
  switch (type) {
    case 0x00:
      return "ROM ONLY";
    case 0x01:
      return "MBC1";
    case 0x02:
      return "MBC1+RAM";
    case 0x03:
      return "MBC1+RAM+BATTERY";
    case 0x05:
      return "MBC2";
    case 0x06:
      return "MBC2+BATTERY";
    case 0x08:
      return "ROM+RAM";
    case 0x09:
      return "ROM+RAM+BATTERY";
    case 0x0B:
      return "MMM01";
    case 0x0C:
      return "MMM01+RAM";
    case 0x0D:
      return "MMM01+RAM+BATTERY";
    case 0x0F:
      return "MBC3+TIMER+BATTERY";
    case 0x10:
      return "MBC3+TIMER+RAM+BATTERY";
    case 0x11:
      return "MBC3";
    case 0x12:
      return "MBC3+RAM";
    case 0x13:
      return "MBC3+RAM+BATTERY";
    case 0x19:
      return "MBC5";
    case 0x1A:
      return "MBC5+RAM";
    case 0x1B:
      return "MBC5+RAM+BATTERY";
    case 0x1C:
      return "MBC5+RUMBLE";
    case 0x1D:
      return "MBC5+RUMBLE+RAM";
    case 0x1E:
      return "MBC5+RUMBLE+RAM+BATTERY";
    case 0x20:
      return "MBC6";
    case 0x22:
      return "MBC7+SENSOR+RUMBLE+RAM+BATTERY";
    case 0xFC:
      return "POCKET CAMERA";
    case 0xFD:
      return "BANDAI TAMA5";
    case 0xFE:
      return "HuC3";
    case 0xFF:
      return "HuC1+RAM+BATTERY";
    default:
      return "unknown";
  }
}

// The table is indexed by the code and does not rise steadily: code 4 is 128 KB, but code 5 is 64
// KB. Code 0 gives 0, meaning no RAM, which callers must keep apart from the -1 for a code outside
// the table.
int ramKbForCode(int code) {
  static constexpr int kKb[] = {0, 2, 8, 32, 128, 64};
  return code >= 0 && code < 6 ? kKb[code] : -1;
}

// The checks are filled in for an image of any length. Below 0x150 bytes it returns right after
// them, leaving the title empty, the numeric fields 0 and the verdict as constructed, so a caller
// must check the size before showing those.
RomInfo describeRom(const QByteArray& rom) {
  RomInfo info;
  info.checks = checkRom(rom);
  if (rom.size() < HeaderAt::GlobalChecksum + 2) return info;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(rom.constData());
  info.colourFlag = bytes[HeaderAt::ColourFlag];
  // A colour game's last title byte is its flag.
  const int titleEnd = info.colourFlag & 0x80 ? HeaderAt::ColourFlag : HeaderAt::ColourFlag + 1;
  // Stops at the first zero byte or at titleEnd, which allows 15 characters when bit 7 of the flag
  // is set (0x80 or 0xC0) and 16 otherwise. Bytes outside printable ASCII become dots, so control
  // codes never reach the output: 0x41 0x07 0x42 reads "A.B".
  for (int i = HeaderAt::Title; i < titleEnd && bytes[i] != 0; ++i)
    info.title += bytes[i] >= 0x20 && bytes[i] < 0x7F ? QChar(bytes[i]) : QChar('.');
  info.cartType = bytes[HeaderAt::CartType];
  info.romSizeCode = bytes[HeaderAt::RomSize];
  info.ramSizeCode = bytes[HeaderAt::RamSize];
  info.sgbFlag = bytes[HeaderAt::SgbFlag];
  info.destination = bytes[HeaderAt::Destination];
  info.version = bytes[HeaderAt::Version];
  // judgeHeader, like headerChecksum, takes a pointer to the header's start, not to the first byte
  // of the image.
  info.verdict = judgeHeader(bytes + kHeaderStart);
  return info;
}

// Codes without a known meaning are printed bare, without a size or region after them. A ROM size
// code of 5 is 64 banks of 16 KB, so the line says 1024 KB; codes above 6 get no KB figure.
std::vector<std::string> romInfoLines(const RomInfo& i) {
  const int ramKb = ramKbForCode(i.ramSizeCode);
  return {
      "Title: " + i.title.toStdString(),
      "Cartridge type: " + hexByte(i.cartType) + " (" + cartTypeName(i.cartType).toStdString() + ")",
      "ROM size code: " + std::to_string(i.romSizeCode) +
          (i.romSizeCode <= 6 ? " (" + std::to_string(banksForRomSizeCode(i.romSizeCode) * 16) + " KB)" : ""),
      "RAM size code: " + std::to_string(i.ramSizeCode) + (ramKb >= 0 ? " (" + std::to_string(ramKb) + " KB)" : ""),
      "Colour flag: " + hexByte(i.colourFlag),
      "SGB flag: " + hexByte(i.sgbFlag),
      "Destination: " + hexByte(i.destination) +
          (i.destination == 0   ? " (Japan)"
           : i.destination == 1 ? " (elsewhere)"
                                : ""),
      "Version: " + std::to_string(i.version),
      headerChecksumLine(i.checks),
      globalChecksumLine(i.checks),
      "Size: " + std::to_string(i.checks.size) + " bytes",
      hashLine(i.checks),
  };
}

std::string verdictLine(const RomInfo& i) { return i.verdict.ok ? std::string("Header OK.") : i.verdict.message; }

// The checksums go out as numbers, but the CRC as the same hex text that hashLine prints. The size
// becomes a double, which holds whole numbers exactly up to 2^53, far beyond any ROM.
QJsonObject checksJson(const RomChecks& c) {
  auto sum = [](const ChecksumVerdict& v) {
    return QJsonObject{{"stored", v.stored}, {"computed", v.computed}, {"matches", v.matches()}};
  };
  return QJsonObject{{"size", double(c.size)},
                     {"header_checksum", sum(c.header)},
                     {"global_checksum", sum(c.global)},
                     {"crc32", crc32Text(c.crc32)},
                     {"md5", c.md5},
                     {"sha1", c.sha1}};
}

// Extends the object from checksJson, so the header fields sit beside the checksums and not in an
// object of their own. insert replaces the value of an existing key, so a new field must not reuse
// a name such as "size".
QJsonObject romInfoJson(const RomInfo& i) {
  QJsonObject o = checksJson(i.checks);
  o.insert("title", i.title);
  o.insert("cartridge_type", i.cartType);
  o.insert("cartridge_type_name", cartTypeName(i.cartType));
  o.insert("rom_size_code", i.romSizeCode);
  o.insert("ram_size_code", i.ramSizeCode);
  // An unused code shows up here as -1, where romInfoLines leaves the KB figure out.
  o.insert("ram_kb", ramKbForCode(i.ramSizeCode));
  o.insert("colour_flag", i.colourFlag);
  o.insert("sgb_flag", i.sgbFlag);
  o.insert("destination", i.destination);
  o.insert("version", i.version);
  o.insert("header_ok", i.verdict.ok);
  o.insert("verdict", QString::fromStdString(verdictLine(i)));
  return o;
}

}  // namespace quelmix
