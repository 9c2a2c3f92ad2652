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
  QString game;  // <game name=...>, game ( name "..." )
  QString rom;   // <rom name=...>, rom ( name "..." )
  qint64 size = -1;
  std::uint32_t crc32 = 0;
  bool hasCrc = false;
  QString md5, sha1;  // lower-case hex, empty when the list gives none
};

// A list of known-good dumps, read from a DAT file in either layout the ROM-set tools write:
// the XML one of the preservation projects, <datafile><game name="..."><rom name="..." size="..."
// crc="..." md5="..." sha1="..."/>, or clrmamepro's text, clrmamepro ( ... ) then game ( name
// "..." rom ( name "..." size N crc ... md5 ... sha1 ... ) ). The first character tells which
// one a file is: '<' is XML.
class KnownDumps {
public:
  // Throws QuelmixError naming the file and line of the first thing that is wrong.
  static KnownDumps load(const QString& fileName);

  // The first entry whose size and every hash it gives equal the image's; nullptr when none does.
  const KnownDump* find(const RomChecks& checks) const;
  // Every such entry, in the order of the file: a list may name the same bytes under more than one game.
  std::vector<const KnownDump*> findAll(const RomChecks& checks) const;
  std::size_t count() const { return dumps_.size(); }
  // In the order of the file.
  const std::vector<KnownDump>& dumps() const { return dumps_; }

private:
  void add(KnownDump dump);
  static KnownDumps fromXml(const QString& fileName, const QByteArray& bytes);
  static KnownDumps fromText(const QString& fileName, const QByteArray& bytes);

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
