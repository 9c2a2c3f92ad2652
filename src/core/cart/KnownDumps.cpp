#include "core/cart/KnownDumps.h"

#include <QFile>
#include <QXmlStreamReader>

#include "core/common/LocalFiles.h"
#include "core/common/QuelmixError.h"

namespace quelmix {

namespace {

bool isHex(const QString& text, int digits) {
  if (text.size() != digits) return false;
  for (QChar c : text)
    if (!c.isDigit() && !(c.toLower() >= 'a' && c.toLower() <= 'f')) return false;
  return true;
}

constexpr qint64 kLargestDatFile = qint64(256) << 20;

}  // namespace

KnownDumps KnownDumps::load(const QString& fileName) {
  QFile file;
  QString why;
  // A pipe would keep the open waiting; a list of every game ever dumped is some tens of MB.
  if (!openLocalFile(file, fileName, LocalOpen::RegularOnly, &why))
    throw QuelmixError(("Cannot open the list of known dumps " + fileName + ": " + why).toStdString());
  if (file.size() > kLargestDatFile)
    throw QuelmixError(
        ("Cannot open the list of known dumps " + fileName + ": " + tooLargeText(kLargestDatFile)).toStdString());
  QXmlStreamReader xml(&file);
  auto fail = [&](const QString& why) {
    return QuelmixError(QString("%1:%2: %3").arg(fileName).arg(xml.lineNumber()).arg(why).toStdString());
  };
  KnownDumps list;
  QString game;
  bool root = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    const QStringView name = xml.name();
    if (!root) {
      if (name != u"datafile")
        throw fail("not a list of known dumps (it starts with <" + name.toString() + ">, not <datafile>)");
      root = true;
    } else if (name == u"game" || name == u"machine") {
      game = xml.attributes().value("name").toString();
      if (game.isEmpty()) throw fail("a <" + name.toString() + "> without a name");
    } else if (name == u"rom") {
      if (game.isEmpty()) throw fail("a <rom> outside a <game>");
      const QXmlStreamAttributes a = xml.attributes();
      KnownDump d;
      d.game = game;
      d.rom = a.value("name").toString();
      bool ok = true;
      d.size = a.value("size").toLongLong(&ok);
      if (!ok || d.size < 0)
        throw fail("the size of " + d.rom + " is not a number: \"" + a.value("size").toString() + "\"");
      const QString crc = a.value("crc").toString().toLower();
      const QString md5 = a.value("md5").toString().toLower();
      const QString sha1 = a.value("sha1").toString().toLower();
      if (!crc.isEmpty() && !isHex(crc, 8)) throw fail("the crc of " + d.rom + " is not 8 hex digits: \"" + crc + "\"");
      if (!md5.isEmpty() && !isHex(md5, 32)) throw fail("the md5 of " + d.rom + " is not 32 hex digits");
      if (!sha1.isEmpty() && !isHex(sha1, 40)) throw fail("the sha1 of " + d.rom + " is not 40 hex digits");
      if (crc.isEmpty() && md5.isEmpty() && sha1.isEmpty()) throw fail(d.rom + " has no crc, md5 or sha1");
      d.hasCrc = !crc.isEmpty();
      d.crc32 = crc.toUInt(nullptr, 16);
      d.md5 = md5;
      d.sha1 = sha1;
      list.bySize_.insert(d.size, list.dumps_.size());
      list.dumps_.push_back(std::move(d));
    }
  }
  if (!root) throw fail("not a list of known dumps (no <datafile>)");
  if (xml.hasError()) throw fail(xml.errorString());
  return list;
}

const KnownDump* KnownDumps::find(const RomChecks& c) const {
  for (auto it = bySize_.constFind(c.size); it != bySize_.cend() && it.key() == c.size; ++it) {
    const KnownDump& d = dumps_[*it];
    if ((!d.hasCrc || d.crc32 == c.crc32) && (d.md5.isEmpty() || d.md5 == c.md5) &&
        (d.sha1.isEmpty() || d.sha1 == c.sha1))
      return &d;
  }
  return nullptr;
}

QJsonObject knownJson(const KnownDump* match) {
  QJsonObject o{{"listed", match != nullptr}};
  if (match) o.insert("name", match->game);
  return o;
}

std::string matchLine(const KnownDump* match) {
  return match ? "Matches: " + match->game.toStdString() : std::string("Not in the list");
}

std::vector<std::string> romReportLines(const RomChecks& checks, const KnownDumps* list) {
  std::vector<std::string> lines{headerChecksumLine(checks), globalChecksumLine(checks), hashLine(checks)};
  if (list) lines.push_back(matchLine(list->find(checks)));
  return lines;
}

}  // namespace quelmix
