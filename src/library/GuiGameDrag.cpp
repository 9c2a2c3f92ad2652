/*
 * Turns a drop into the games it carries, either from the game list's own view or from files named
 * in a URI list. GamesFromDrop picks the route; both end in DraggedGame values, so a target need
 * not know where they came from. A drop that is not meant for the target gives nullopt, while one
 * that is refused throws QuelmixError with the text to show.
 */
#include "library/GuiGameDrag.h"

#include <QAbstractItemView>
#include <QSysInfo>
#include <QMimeData>
#include <QUrl>

#include "common/LocalFiles.h"
#include "common/QuelmixError.h"
#include "library/GameListModel.h"
#include "library/UfrmGames.h"

namespace quelmix {

namespace {

constexpr const char* kUriListMime = "text/uri-list";

[[noreturn]] void Refuse(const QString& text) { throw QuelmixError(text.toStdString()); }

// The local path a file:// URI names, its bytes as the file system holds them; a URI of
// another kind or another machine is refused.
QString LocalPathOf(const QByteArray& uri) {
  const QUrl url = QUrl::fromEncoded(uri, QUrl::StrictMode);
  const QString host = url.host();
  const bool here = host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0 ||
                    host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
  if (!url.isValid() || url.scheme().compare("file", Qt::CaseInsensitive) != 0 || !here)
    Refuse("Only files on this computer can be dropped here: " + QString::fromUtf8(uri) + ".");
  // The path taken as the bytes the URI encodes: QUrl would turn bytes that are not UTF-8
  // into replacement characters.
  return DecodeLocalName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

DraggedGame DroppedFile(const QString& path) {
  const QString shown = ReadableName(path);
  if (!LocalPathExists(path)) Refuse("File: " + shown + " not found.");
  if (!IsLocalFile(path)) Refuse(shown + " is not a file.");
  QFile file;
  QString why;
  // Opened here only for the reason of a failure: ReadRomHeader answers just false, and an
  // unreadable file would be reported as not being a ROM.
  if (!OpenLocalFile(file, path, LocalOpen::RegularOnly, &why)) Refuse("Cannot read " + shown + ": " + why + ".");
  file.close();
  QByteArray header;
  qint64 size = 0;
  if (!ReadRomHeader(path, &header, &size)) Refuse(shown + " is not a Game Boy ROM.");
  const QString name = ReadableName(path.mid(path.lastIndexOf('/') + 1));
  const GameRecord record = MakeGameRecord(header, name, size, QString());
  return DraggedGame{RecordField(record, kFieldGameName), ImageIndexOf(record), RecordField(record, kFieldGameSize),
                     name, path, RecordField(record, kFieldFileSize)};
}

}  // namespace

std::optional<std::vector<DraggedGame>> GamesFromDragSource(QObject* source) {
  // The cast of a null source is null too, so a drag without one also ends in nullopt.
  auto* view = qobject_cast<QAbstractItemView*>(source);
  if (!view) return std::nullopt;
  // The nearest TfrmGames above the view decides; if it does not know the view, the search stops
  // and the throw below follows.
  for (QObject* owner = view->parent(); owner; owner = owner->parent()) {
    if (auto* games = qobject_cast<TfrmGames*>(owner)) {
      if (games->IsGameView(view)) return games->SelectedGames();
      break;
    }
  }
  throw QuelmixError("Item dragged from a non TfrmGames");
}

// Works in two passes, so a bad URI is refused before any file is opened. One refusal throws away
// the whole drop, never leaving part of it.
std::vector<DraggedGame> GamesFromUriList(const QByteArray& uriList) {
  std::vector<QString> paths;
  for (QByteArray line : uriList.split('\n')) {
    line = line.trimmed();  // lines end in CR LF
    if (line.isEmpty() || line.startsWith('#')) continue;
    paths.push_back(LocalPathOf(line));
  }
  std::vector<DraggedGame> games;
  for (const QString& path : paths) games.push_back(DroppedFile(path));
  return games;
}

std::optional<std::vector<DraggedGame>> GamesFromDrop(QObject* source, const QMimeData* data) {
  // Qt gives no source for a drag from another application; one from inside goes by its source
  // even if it carries URIs.
  if (source || !data || !data->hasFormat(kUriListMime)) return GamesFromDragSource(source);
  return GamesFromUriList(data->data(kUriListMime));
}

}  // namespace quelmix
