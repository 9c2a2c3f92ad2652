/*
 * Starts drags of games from a list view and turns a drop back into a list of games. A drag from
 * inside the program is resolved through its source: the view's parents are searched for the
 * GameDragSource that supplies the selection. A drop without a source is read as a URI list, each
 * file being checked and its header parsed. Unusable input ends in a QuelmixError with text fit to
 * show, so callers need to catch it.
 */
#include "gui/kit/GameDrag.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QIcon>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>

#include "core/common/LocalFiles.h"
#include "core/common/QuelmixError.h"
#include "core/library/GameListModel.h"
#include "gui/kit/GameDrop.h"

namespace quelmix {

namespace {

constexpr const char* kUriListMime = "text/uri-list";

[[noreturn]] void refuse(const QString& text) { throw QuelmixError(text.toStdString()); }

// The local path a file:// URI names, its bytes as the file system holds them; a URI of
// another kind or another machine is refused.
QString localPathOf(const QByteArray& uri) {
  // StrictMode makes a malformed URI invalid instead of repairing it, so the check below refuses
  // it.
  const QUrl url = QUrl::fromEncoded(uri, QUrl::StrictMode);
  const QString host = url.host();
  const bool here = host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0 ||
                    host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
  if (!url.isValid() || url.scheme().compare("file", Qt::CaseInsensitive) != 0 || !here)
    refuse("Only files on this computer can be dropped here: " + QString::fromUtf8(uri) + ".");
  // The path taken as the bytes the URI encodes: QUrl would turn bytes that are not UTF-8
  // into replacement characters.
  return decodeLocalName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

DraggedGame droppedFile(const QString& path) {
  const QString shown = readableName(path);
  // The checks run from general to specific, so the message names the first thing wrong.
  if (!localPathExists(path)) refuse("File: " + shown + " not found.");
  if (!isLocalFile(path)) refuse(shown + " is not a file.");
  QFile file;
  QString why;
  // Opened only to learn whether it can be read and why not; a failure to read the header can then
  // be reported as not being a ROM.
  if (!openLocalFile(file, path, LocalOpen::RegularOnly, &why)) refuse("Cannot read " + shown + ": " + why + ".");
  file.close();
  QByteArray header;
  qint64 size = 0;
  if (!readRomHeader(path, &header, &size)) refuse(shown + " is not a Game Boy ROM.");
  // "/roms/tetris.gb" gives "tetris.gb". This name is for display, while the record's path keeps
  // the form that opens the file.
  const QString name = readableName(path.mid(path.lastIndexOf('/') + 1));
  const GameRecord record = makeGameRecord(header, name, size, QString());
  return DraggedGame{record.gameName, imageIndexOf(record), record.gameSize, name, path, record.fileSize};
}

}  // namespace

void startGameDrag(QAbstractItemView* view) {
  // Qt deletes the QDrag after the drag, and the QDrag owns its mime data, so nothing is freed
  // here.
  auto* drag = new QDrag(view);
  drag->setMimeData(new GameDragData(view));
  const QModelIndex current = view->currentIndex();
  const QVariant icon = current.isValid() ? current.siblingAtColumn(0).data(Qt::DecorationRole) : QVariant();
  if (icon.canConvert<QIcon>()) drag->setPixmap(icon.value<QIcon>().pixmap(16, 16));
  // Copy is the only action offered, so no target can treat the drag as a move.
  drag->exec(Qt::CopyAction);
}

std::optional<std::vector<DraggedGame>> gamesFromDragSource(QObject* source) {
  auto* view = qobject_cast<QAbstractItemView*>(source);
  if (!view) return std::nullopt;
  // The nearest GameDragSource above the view decides. If it does not know the view, the search
  // stops and the drop is refused.
  for (QObject* owner = view->parent(); owner; owner = owner->parent()) {
    if (const auto* games = dynamic_cast<const GameDragSource*>(owner)) {
      if (games->isGameView(view)) return games->selectedGames();
      break;
    }
  }
  throw QuelmixError("Item dragged from a non TfrmGames");
}

std::vector<DraggedGame> gamesFromUriList(const QByteArray& uriList) {
  // All URIs are decoded before the first file is touched, and a throw in either pass discards the
  // whole drop.
  std::vector<QString> paths;
  for (QByteArray line : uriList.split('\n')) {
    line = line.trimmed();  // lines end in CR LF
    if (line.isEmpty() || line.startsWith('#')) continue;
    paths.push_back(localPathOf(line));
  }
  std::vector<DraggedGame> games;
  for (const QString& path : paths) games.push_back(droppedFile(path));
  return games;
}

std::optional<std::vector<DraggedGame>> gamesFromDrop(QObject* source, const QMimeData* data) {
  // A known source wins even if the data also holds URIs. With neither, the null source makes
  // gamesFromDragSource return nullopt.
  if (source || !data || !data->hasFormat(kUriListMime)) return gamesFromDragSource(source);
  return gamesFromUriList(data->data(kUriListMime));
}

}  // namespace quelmix
