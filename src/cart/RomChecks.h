#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "cart/CartHeader.h"

namespace quelmix {

// A checksum the header stores, against the one the bytes give.
struct ChecksumVerdict {
  int stored = 0;
  int computed = 0;
  bool Matches() const { return stored == computed; }
};

// What can be told of a whole ROM image without a list of known dumps.
struct RomChecks {
  bool hasHeader = false;  // the image reaches past 0x14F
  ChecksumVerdict header;  // 0x14D, over 0x134..0x14C: the boot ROM refuses a mismatch
  ChecksumVerdict global;  // 0x14E..0x14F, the sum of every other byte: nothing checks it
  std::uint32_t crc32 = 0;
  QString md5, sha1;       // lower-case hex
  qint64 size = 0;
};

RomChecks CheckRom(const QByteArray& rom);

// "Header checksum: 0x3C, correct." and the global one; a global mismatch is a warning.
std::string HeaderChecksumLine(const RomChecks& checks);
std::string GlobalChecksumLine(const RomChecks& checks);
// "CRC32: 1a2b3c4d  MD5: ...  SHA-1: ..."
std::string HashLine(const RomChecks& checks);
QString Crc32Text(std::uint32_t crc);

// The cartridge type byte by the name the Game Boy documentation gives it ("MBC5+RAM+BATTERY").
QString CartTypeName(int type);
// Save RAM in KB for a RAM size code (1 = 2 KB ... 5 = 64 KB); -1 for a code no cartridge uses.
int RamKbForCode(int code);

// Everything a user asks of a ROM file: its header fields, the card's verdict, both checksums
// and the hashes.
struct RomInfo {
  QString title;
  int cartType = 0, romSizeCode = 0, ramSizeCode = 0, colourFlag = 0, sgbFlag = 0, destination = 0, version = 0;
  HeaderVerdict verdict;
  RomChecks checks;
};

// rom must hold at least the header (0x150 bytes).
RomInfo DescribeRom(const QByteArray& rom);
// The lines the header command prints and the ROM information window shows, without the verdict.
std::vector<std::string> RomInfoLines(const RomInfo& info);
std::string VerdictLine(const RomInfo& info);  // "Header OK." or the failing check's line
QJsonObject RomInfoJson(const RomInfo& info);
QJsonObject ChecksJson(const RomChecks& checks);

}  // namespace quelmix
