// verify DIR: every game of a folder against the list of known good dumps.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "core/cart/KnownDumps.h"
#include "core/cart/RomChecks.h"
#include "core/cli/CliOutput.h"
#include "core/cli/CliRegistry.h"
#include "core/library/GameDirectory.h"

namespace quelmix::cli {

namespace {

constexpr const char* kSynopsis = "verify DIR";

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
  const QDir dir(pathArgument(ctx.args[0]));
  if (!dir.exists()) {
    message(ctx, "Directory " + ctx.args[0] + " not found.", Say::Error);
    return 1;
  }
  int matched = 0, unknown = 0, unreadable = 0;
  QJsonArray files;
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
    const QString path = dir.filePath(name);
    if (!readRomHeader(path)) continue;  // not a game
    QByteArray rom;
    QString why;
    if (!readRomFile(path, rom, &why)) {
      message(ctx, "Could not read file " + path.toStdString() + ": " + why.toStdString(), Say::Error);
      ++unreadable;
      continue;
    }
    const RomChecks checks = checkRom(rom);
    const KnownDump* match = ctx.knownDumps->find(checks);
    ++(match ? matched : unknown);
    if (ctx.json) {
      QJsonObject entry = knownJson(match);
      entry.insert("file", name);
      entry.insert("crc32", crc32Text(checks.crc32));
      entry.insert("sha1", checks.sha1);
      files.append(entry);
    } else {
      ctx.out(name.toStdString() + ": " + matchLine(match) + "\n");
    }
  }
  const std::string summary = std::to_string(matched + unknown) + " games: " + std::to_string(matched) + " match, " +
                              std::to_string(unknown) + " not in the list" +
                              (unreadable ? ", " + std::to_string(unreadable) + " could not be read." : ".");
  message(ctx, summary, unknown || unreadable ? Say::Error : Say::Info);
  if (ctx.json) {
    const QJsonObject json{{"command", "verify"},          {"directory", dir.path()}, {"files", files},
                           {"matched", matched},           {"not_listed", unknown},   {"unreadable", unreadable},
                           {"ok", !unknown && !unreadable}};
    printJson(ctx, json);
  }
  return unknown || unreadable ? 1 : 0;
}

}  // namespace

void registerVerifyCommand() {
  registerCommand({"verify", kSynopsis,
                   "Check every game of a directory against the list of known good dumps given with --dat.",
                   "quelmix --dat gb.dat verify ~/roms", verify});
}

}  // namespace quelmix::cli
