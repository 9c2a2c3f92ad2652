// verify DIR: every game of a folder against the list of known good dumps, and the list's games
// the folder lacks.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

#include "core/cart/KnownDumps.h"
#include "core/cart/RomChecks.h"
#include "core/cli/CliOutput.h"
#include "core/cli/CliRegistry.h"
#include "core/common/LocalFiles.h"
#include "core/library/GameDirectory.h"

namespace quelmix::cli {

namespace {

constexpr const char* kSynopsis = "verify DIR";

// A game of the list by its first rom: what a "Missing:" line names.
struct ListGame {
  QString name, rom;
};

std::vector<ListGame> gamesOf(const KnownDumps& list) {
  std::vector<ListGame> games;
  QSet<QString> seen;
  for (const KnownDump& d : list.dumps())
    if (!seen.contains(d.game)) {
      seen.insert(d.game);
      games.push_back({d.game, d.rom});
    }
  return games;
}

// Whether the file at path can be opened and its first bytes read; why says what stopped it.
bool readable(const QString& path, QString* why) {
  QFile file;
  if (!openLocalFile(file, path, LocalOpen::RegularOnly, why)) return false;
  file.read(kRomHeaderLength);
  if (file.error() == QFileDevice::NoError) return true;
  *why = file.errorString();
  return false;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int verify(CliContext& ctx) {
  if (!ctx.args.empty() && ctx.args[0] == "--") ctx.args.erase(ctx.args.begin());
  if (ctx.args.size() != 1) {
    ctx.err(std::string("quelmix: one DIR expected\nUsage: quelmix ") + kSynopsis + "\n");
    return 2;
  }
  if (!ctx.knownDumps) {
    ctx.err(std::string("quelmix: verify needs a list of known dumps: --dat FILE\nUsage: quelmix --dat FILE ") +
            kSynopsis + "\n");
    return 2;
  }
  const QString directory = pathArgument(ctx.args[0]);
  if (!isLocalDirectory(directory)) {
    message(ctx, "Directory " + ctx.args[0] + " not found.", Say::Error);
    return 1;
  }
  // The listing the game list and scan read, names to their bytes, in the order of those bytes.
  const std::vector<LocalEntry> entries = listLocalDirectory(directory);
  std::vector<std::pair<QByteArray, QString>> names;
  for (const LocalEntry& e : entries)
    if (e.kind == LocalEntry::File) names.emplace_back(encodeLocalName(e.name), e.name);
  std::sort(names.begin(), names.end());

  int matched = 0, unknown = 0, unreadable = 0;
  QJsonArray files, unreadableFiles;
  QSet<QString> had;  // the list's games one of the files matches
  for (const auto& [bytes, name] : names) {
    const QString path = joinPath(directory, name);
    const QString shownName = readableName(name);
    QString why;
    // A file that cannot be opened may well be a game: it is counted, not passed over.
    if (readable(path, &why)) {
      if (!readRomHeader(path)) continue;  // not a game
      QByteArray rom;
      if (readRomFile(path, rom, &why)) {
        const RomChecks checks = checkRom(rom);
        const KnownDump* match = ctx.knownDumps->find(checks);
        for (const KnownDump* d : ctx.knownDumps->findAll(checks)) had.insert(d->game);
        ++(match ? matched : unknown);
        if (ctx.json) {
          QJsonObject entry = knownJson(match);
          entry.insert("file", shownName);
          entry.insert("crc32", crc32Text(checks.crc32));
          entry.insert("sha1", checks.sha1);
          files.append(entry);
        } else {
          ctx.out(escapedField(shownName) + ": " + escapedField(QString::fromStdString(matchLine(match))) + "\n");
        }
        continue;
      }
    }
    ++unreadable;
    message(ctx, "Could not read file " + readableName(path).toStdString() + ": " + why.toStdString(), Say::Error);
    if (ctx.json)
      unreadableFiles.append(QJsonObject{{"file", shownName}, {"error", why}});
    else
      ctx.out(escapedField(shownName) + ": Could not be read: " + escapedField(why) + "\n");
  }

  const std::vector<ListGame> listGames = gamesOf(*ctx.knownDumps);
  QJsonArray missing;
  for (const ListGame& g : listGames) {
    if (had.contains(g.name)) continue;
    missing.append(QJsonObject{{"name", g.name}, {"rom", g.rom}});
    if (!ctx.json) ctx.out("Missing: " + escapedField(g.name) + " (" + escapedField(g.rom) + ")\n");
  }
  const auto missingCount = std::size_t(missing.size());
  std::string summary = std::to_string(matched + unknown) + " games: " + std::to_string(matched) + " match, " +
                        std::to_string(unknown) + " not in the list";
  if (unreadable) summary += "; " + plural(std::size_t(unreadable), "file", "files") + " could not be read";
  if (missingCount)
    summary += "; " + std::to_string(missingCount) + " of the list's " + std::to_string(listGames.size()) +
               " games are missing";
  // Missing games alone are no failure: a folder with some of a big list's games is the usual case.
  const bool failed = unknown || unreadable;
  message(ctx, summary + ".", failed ? Say::Error : Say::Info);
  if (ctx.json) {
    const QJsonObject json{{"command", "verify"},
                           {"directory", readableName(QDir(directory).path())},
                           {"files", files},
                           {"matched", matched},
                           {"not_listed", unknown},
                           {"unreadable", unreadable},
                           {"unreadable_files", unreadableFiles},
                           {"have", qint64(listGames.size() - missingCount)},
                           {"missing", missing},
                           {"missing_count", qint64(missingCount)},
                           {"ok", !failed}};
    printJson(ctx, json);
  }
  return failed ? 1 : 0;
}

}  // namespace

void registerVerifyCommand() {
  registerCommand({"verify", kSynopsis,
                   "Check every game of a directory against the list of known good dumps given with --dat, and "
                   "name each of the list's games that none of the files matches (\"Missing: GAME (ROM)\"). A tab, "
                   "line break, carriage return or backslash in a name is written \\t, \\n, \\r or \\\\. Exit "
                   "status 0 when every game is in the list, even with some of the list's games missing; 1 when a "
                   "game is not in the list or a file could not be read.",
                   "quelmix --dat gb.dat verify ~/roms", verify});
}

}  // namespace quelmix::cli
