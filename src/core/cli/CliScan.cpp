#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QFileInfo>
#include <QStringList>

#include "core/common/AppPaths.h"
#include "core/common/QuelmixError.h"
#include "core/cli/CliOutput.h"
#include "core/common/LocalFiles.h"
#include "core/cli/CliRegistry.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameCache.h"

namespace quelmix::cli {

namespace {

int runScan(CliContext& ctx) {
  if (!ctx.args.empty() && ctx.args[0] == "--") ctx.args.erase(ctx.args.begin());
  if (ctx.args.size() != 1) {
    ctx.err("usage: quelmix scan DIR\n");
    return 2;
  }
  const QString directory = pathArgument(ctx.args[0]);
  if (!isLocalDirectory(directory)) {
    message(ctx, ("Directory " + readableName(directory) + " not found.").toStdString(), Say::Error);
    return 1;
  }
  // The same cache as the window's game list, so comments and First Read dates are shared.
  const QString cacheFile = AppPaths::dataFile("gbcache.ini");
  GameCache cache;
  try {
    loadCacheFile(cache, cacheFile);
  } catch (const QuelmixError& e) {
    message(ctx, e.what(), Say::Error);  // go on with the entries read before the fault, as the window does
  }
  const DirectoryRead read = scanDirectory(QDir::cleanPath(QDir::current().absoluteFilePath(directory)), cache);
  QJsonObject json;
  if (ctx.json) {
    QJsonArray games;
    for (const ListedGame& game : read.games) {
      QJsonObject row;
      for (const GameColumnInfo& c : kGameColumns) row.insert(c.jsonName, game.record.field(c.column));
      games.append(row);
    }
    json = QJsonObject{{"command", "scan"},
                       {"directory", readableName(directory)},
                       {"games", games},
                       {"cached", read.cachedCount},
                       {"new", read.newCount}};
  } else {
    std::string line;  // one game's columns, tab-separated; its room is kept for the next
    for (const ListedGame& game : read.games) {
      line.clear();
      for (const GameColumnInfo& c : kGameColumns) {
        if (c.column != GameColumn::GameName) line += '\t';
        line += escapedField(game.record.field(c.column));
      }
      ctx.out(line + "\n");
      if (!outWritten(ctx)) return 1;  // the reader's disk is full: no use listing on
    }
  }
  // The counts line says the list went out: only once it has.
  if (!outWritten(ctx, true)) return 1;
  message(ctx, readCountsText(read.cachedCount, read.newCount).toStdString());
  int status = 0;
  try {
    // Nothing new, nothing changed: the file is left as it is.
    if (cache.changed() || !QFileInfo::exists(cacheFile)) cache.saveToFile(cacheFile);
  } catch (const QuelmixError& e) {
    message(ctx, e.what(), Say::Error);
    status = 1;
  }
  // The object says whether the cache was kept too, so it comes last.
  if (ctx.json) {
    json.insert("ok", status == 0);
    printJson(ctx, json);
  }
  return status;
}

}  // namespace

void registerScanCommand() {
  registerCommand(
      CliCommand{"scan", "scan DIR",
                 "List the games of a directory, nine tab-separated fields each, using the game cache. A tab, line "
                 "break, carriage return or backslash in a field is written \\t, \\n, \\r or \\\\.",
                 "quelmix scan ~/roms", runScan});
}

}  // namespace quelmix::cli
