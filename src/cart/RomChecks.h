#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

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

}  // namespace quelmix
