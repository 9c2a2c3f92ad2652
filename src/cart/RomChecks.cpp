/*
 * Works out the checksums and hashes of a ROM image and words them for the user. CheckRom does all
 * the reading of bytes; the line functions only format its result. They do not look at hasHeader,
 * so a caller tests it first: without a header, stored and computed both stay 0 and would count as
 * matching.
 */
#include "cart/RomChecks.h"

#include <QCryptographicHash>
#include <zlib.h>

#include "cart/CartHeader.h"
#include <cstdio>

namespace quelmix {

namespace {
std::string Hex(int value, int digits) {
  // Room for "0x", four digits and the terminator, with one byte to spare.
  char text[8];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}
std::string HexByte(int value) { return Hex(value, 2); }
std::string HexWord(int value) { return Hex(value, 4); }
}  // namespace

RomChecks CheckRom(const QByteArray& rom) {
  RomChecks c;
  c.size = rom.size();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(rom.constData());
  c.hasHeader = rom.size() > HeaderAt::GlobalChecksum + 1;
  if (c.hasHeader) {
    c.header.stored = bytes[HeaderAt::HeaderChecksum];
    // HeaderChecksum takes the header area, not the image, hence the shifted pointer.
    c.header.computed = HeaderChecksum(bytes + kHeaderStart);
    // High byte first: 0x12 then 0x34 gives 0x1234.
    c.global.stored = bytes[HeaderAt::GlobalChecksum] << 8 | bytes[HeaderAt::GlobalChecksum + 1];
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < rom.size(); ++i)
      if (i != HeaderAt::GlobalChecksum && i != HeaderAt::GlobalChecksum + 1) sum += bytes[i];
    // Only the low 16 bits count, so a sum of 0x1F0A3 becomes 0xF0A3, and wrapping at 32 bits
    // would do no harm.
    c.global.computed = int(sum & 0xFFFF);
  }
  // zlib's crc32 takes its length as a uInt: feed it in pieces that fit.
  uLong crc = crc32(0L, Z_NULL, 0);
  // Each piece continues from the CRC so far, so the split does not alter the result; an empty ROM
  // skips the loop and keeps the initial value.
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

std::string HeaderChecksumLine(const RomChecks& c) {
  std::string line = "Header checksum: " + HexByte(c.header.stored);
  if (c.header.Matches()) return line + ", correct.";
  return line + ", wrong (the header gives " + HexByte(c.header.computed) +
         "; a Game Boy refuses to start this ROM).";
}

std::string GlobalChecksumLine(const RomChecks& c) {
  std::string line = "Global checksum: " + HexWord(c.global.stored);
  if (c.global.Matches()) return line + ", correct.";
  return line + ", does not match (the bytes give " + HexWord(c.global.computed) +
         "). Warning only: the Game Boy never checks it, and many homebrew ROMs leave it unset.";
}

// Zero-padded to eight digits: 0xBEEF becomes "0000beef".
QString Crc32Text(std::uint32_t crc) { return QString("%1").arg(crc, 8, 16, QChar('0')); }

std::string HashLine(const RomChecks& c) {
  return "CRC32: " + Crc32Text(c.crc32).toStdString() + "  MD5: " + c.md5.toStdString() + "  SHA-1: " +
         c.sha1.toStdString();
}

}  // namespace quelmix
