#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/CartHeader.h"

namespace quelmix {

// A checksum the header stores, against the one the bytes give.
struct ChecksumVerdict {
  int stored = 0;
  int computed = 0;
  bool matches() const { return stored == computed; }
};

// What can be told of a whole ROM image without a list of known dumps.
struct RomChecks {
  bool hasHeader = false;  // the image reaches past 0x14F
  ChecksumVerdict header;  // 0x14D, over 0x134..0x14C: the boot ROM refuses a mismatch
  ChecksumVerdict global;  // 0x14E..0x14F, the sum of every other byte: nothing checks it
  std::uint32_t crc32 = 0;
  QString md5, sha1;  // lower-case hex
  qint64 size = 0;
};

RomChecks checkRom(const QByteArray& rom);

// The largest ROM a header's size code can give (code 8, 8 MB): what a header report reads.
inline constexpr qint64 kLargestRomBytes = 8 << 20;
inline constexpr const char* kLargestRomName = "the largest ROM a cartridge header can give";
// Whether rom (its start will do) holds the Game Boy logo at 0x104, which the boot ROM wants.
bool hasGameBoyLogo(const QByteArray& rom);
// Whether a flash of a file of size bytes gets past the size check on some chip (32 KB to 2 MB,
// in steps of 32 KB): only then is the logo asked about.
inline bool flashableSize(qint64 size) { return size >= 0x8000 && size % 0x8000 == 0 && size <= 0x200000; }
// Whether the file at path is one the flash would refuse for want of the logo alone (a file
// that cannot be read, or of a size no chip takes, is left to the flash's own lines).
bool lacksLogoOnly(const QString& path);
// Why a file without it is not flashed: "No Game Boy logo in X ...".
std::string noLogoText(const QString& file);
// The question before flashing such a file anyway.
QString noLogoQuestion(const QString& file);
// The ROM file at path for a report of it, at most kLargestRomBytes; false with why.
bool readRomFile(const QString& path, QByteArray& rom, QString* why);

// "Header checksum: 0x3C, correct." and the global one; a global mismatch is a warning.
std::string headerChecksumLine(const RomChecks& checks);
std::string globalChecksumLine(const RomChecks& checks);
// "CRC32: 1a2b3c4d  MD5: ...  SHA-1: ..."
std::string hashLine(const RomChecks& checks);
QString crc32Text(std::uint32_t crc);

// The cartridge type byte by the name the Game Boy documentation gives it ("MBC5+RAM+BATTERY").
QString cartTypeName(int type);
// Save RAM in KB for a RAM size code (1 = 2 KB ... 5 = 64 KB); -1 for a code no cartridge uses.
int ramKbForCode(int code);

// Everything a user asks of a ROM file: its header fields, the card's verdict, both checksums
// and the hashes.
struct RomInfo {
  QString title;
  int cartType = 0, romSizeCode = 0, ramSizeCode = 0, colourFlag = 0, sgbFlag = 0, destination = 0, version = 0;
  HeaderVerdict verdict;
  RomChecks checks;
};

// rom must hold at least the header (0x150 bytes).
RomInfo describeRom(const QByteArray& rom);
// The lines the header command prints and the ROM information window shows, without the verdict.
std::vector<std::string> romInfoLines(const RomInfo& info);
std::string verdictLine(const RomInfo& info);  // "Header OK." or the failing check's line
QJsonObject romInfoJson(const RomInfo& info);
QJsonObject checksJson(const RomChecks& checks);

}  // namespace quelmix
