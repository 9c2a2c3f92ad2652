#pragma once
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/RomChecks.h"

namespace quelmix {

// One good dump as a DAT file names it.
struct KnownDump {
  QString game;  // <game name=...>
  QString rom;   // <rom name=...>
  qint64 size = -1;
  std::uint32_t crc32 = 0;
  bool hasCrc = false;
  QString md5, sha1;  // lower-case hex, empty when the list gives none
};

// A list of known-good dumps, read from a DAT file in the XML layout of the preservation
// projects: <datafile><game name="..."><rom name="..." size="..." crc="..." md5="..." sha1="..."/>.
class KnownDumps {
public:
  // Throws QuelmixError naming the file and line of the first thing that is wrong.
  static KnownDumps load(const QString& fileName);

  // The entry whose size and every hash it gives equal the image's; nullptr when none does.
  const KnownDump* find(const RomChecks& checks) const;
  std::size_t count() const { return dumps_.size(); }

private:
  std::vector<KnownDump> dumps_;
  QMultiHash<qint64, std::size_t> bySize_;
};

// "Matches: NAME" or "Not in the list".
std::string matchLine(const KnownDump* match);
// What a flash or backup reports of the ROM it moved: both checksums judged, the hashes and,
// with a list, whether it is a known good dump.
std::vector<std::string> romReportLines(const RomChecks& checks, const KnownDumps* list);
// {"listed": true, "name": NAME} or {"listed": false}.
QJsonObject knownJson(const KnownDump* match);

}  // namespace quelmix
