// The cartridge commands: the same operations and lines as the cartridge pane's buttons.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

#include <QJsonObject>

#include "core/cart/CartHeader.h"
#include "core/cart/KnownDumps.h"
#include "core/cart/RomChecks.h"
#include "core/common/LocalFiles.h"
#include "core/common/WholeFile.h"
#include "core/cli/CliCartSession.h"
#include "core/cli/CliRegistry.h"
#include "link/FlashChips.h"

namespace quelmix::cli {

namespace {

struct CommandArgs {
  std::vector<std::string> files;
  std::optional<std::uint8_t> bank;
  bool chipSize = false;
  bool gameSize = false;
  bool force = false;
  std::string error;
};

// The command's own words: FILE arguments and the options it allows.
CommandArgs parseArgs(const std::vector<std::string>& args, std::size_t files, bool bank, bool chipSize,
                      bool gameSize = false, bool force = false) {
  CommandArgs out;
  bool ended = false;  // after "--" every word is a file, even one that starts with '-'
  for (std::size_t i = 0; i < args.size() && out.error.empty(); ++i) {
    const std::string& a = args[i];
    if (ended) {
      out.files.push_back(a);
    } else if (a == "--") {
      ended = true;
    } else if (bank && (a == "--bank" || a.rfind("--bank=", 0) == 0)) {
      std::string value = a == "--bank" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(7);
      std::size_t used = 0;
      int n = -1;
      try {
        n = std::stoi(value, &used, 10);
      } catch (const std::exception&) {
      }
      if (value.empty() || used != value.size() || n < 0 || n > 255)
        out.error = "--bank needs a bank number from 0 to 255";
      else
        out.bank = std::uint8_t(n);
    } else if (chipSize && a == "--chip-size") {
      out.chipSize = true;
    } else if (gameSize && a == "--game-size") {
      out.gameSize = true;
    } else if (force && a == "--force") {
      out.force = true;
    } else if (a.size() > 1 && a[0] == '-') {
      out.error = "unknown option " + a;
    } else {
      out.files.push_back(a);
    }
  }
  if (out.error.empty() && out.bank && out.gameSize) out.error = "--bank and --game-size exclude each other";
  if (out.error.empty() && out.files.size() != files)
    out.error = files == 0 ? "no file expected" : files == 1 ? "one FILE expected" : "wrong number of arguments";
  return out;
}

int usage(CliContext& ctx, const std::string& synopsis, const std::string& error) {
  ctx.err("quelmix: " + error + "\nUsage: quelmix " + synopsis + "\n");
  return 2;
}

// "-" names stdout for what a command writes and stdin for what it reads. The command itself
// works on a temporary file; its lines still say "-".
bool isStdStream(const std::string& file) { return file == "-"; }

using MakeCommand = std::function<CartCommand(const QString& file)>;
// Called after the command with the file it really worked on, and whether it succeeded.
using AfterCommand = std::function<void(const QString& file, bool ok)>;
// Called before the command with the file it will work on and the name its lines show; false
// (after saying why) ends the run before the port is opened.
using BeforeCommand = std::function<bool(const QString& file, const QString& shown)>;

// The command on file, its lines naming it as shown.
CartCommand named(const MakeCommand& make, const QString& file, const QString& shown) {
  CartCommand command = make(file);
  const CartCommand lines = make(shown);
  command.start = lines.start;
  command.success = lines.success;
  command.failure = lines.failure;
  return command;
}

// What "-" on stdin may hold for a command: the most its operation can use.
struct InputLimit {
  qint64 bytes = 0;
  const char* name = "";
};
constexpr InputLimit kRomInput{2 << 20, "the largest flash chip"};
constexpr InputLimit kSaveInput{(128 << 10) + 48, "the card's largest SRAM (128 KB) with an emulator's clock data"};

// The command's line for a file of its own: what failed, the file, the reason.
void fileError(const CliContext& ctx, const std::string& what, const QString& file, const QString& why) {
  message(ctx, what + " " + readableName(file).toStdString() + ": " + why.toStdString(), Say::Error);
}

int runOnTemporary(CliContext& ctx, const MakeCommand& make, bool toStdout, const InputLimit& limit,
                   const AfterCommand& after, const BeforeCommand& before) {
  if (toStdout && ctx.outTerminal) {
    ctx.err("quelmix: standard output is a terminal; redirect it into a file or a pipe\n");
    return 2;
  }
  if (!toStdout && !ctx.input) {
    ctx.err("quelmix: standard input is a terminal; pipe a file into it\n");
    return 2;
  }
  // A file of this run's own, removed when the run ends, also by Ctrl-C, SIGTERM or a closed
  // terminal; only the user may read it (a save file, a game).
  ScratchFile scratch(QDir::tempPath(), "quelmix-stdin-", "", ScratchFile::Access::Private);
  if (!scratch.create()) {
    fileError(ctx, "Could not make a temporary file in", QDir::tempPath(), scratch.errorString());
    return 1;
  }
  const QString temp = scratch.path();
  if (!toStdout) {
    const std::string bytes = ctx.input(std::size_t(limit.bytes));
    if (qint64(bytes.size()) > limit.bytes) {
      message(ctx,
              "Could not read standard input: " + tooLargeText(limit.bytes, limit.name).toStdString() +
                  "; nothing was written.",
              Say::Error);
      return 1;
    }
    QString why;
    if (!writeWholeFile(temp, QByteArray::fromStdString(bytes), &why, WholeFile::Durability::Unsynced)) {
      fileError(ctx, "Could not keep standard input in", temp, why);
      return 1;
    }
  }
  if (before && !before(temp, "-")) {
    if (after) after(temp, false);
    return 1;
  }
  CartCommand command = named(make, temp, "-");
  if (toStdout) {
    // The bytes go out as the end of the operation, so that its closing line follows them: a
    // write that fails is the command's failure, not a line saying it went well.
    command.run = [&ctx, temp, read = command.run](CartOps& ops) {
      if (!read(ops)) return false;
      QByteArray result;
      QString why;
      if (!readRomFile(temp, result, &why)) {
        fileError(ctx, "Could not read back", temp, why);
        return false;
      }
      ctx.out(result.toStdString());
      return outWritten(ctx, true);
    };
  }
  CliCartSession session(ctx);
  const int status = session.run(command);
  if (after) after(temp, status == 0);
  return status;
}

// A command on a named file or on "-".
int runOnFile(CliContext& ctx, const std::string& file, const MakeCommand& make, bool writes, const InputLimit& limit,
              const AfterCommand& after = {}, const BeforeCommand& before = {}) {
  if (isStdStream(file) && writes && ctx.json) {
    ctx.err("quelmix: --json and - both want standard output; name a file\n");
    return 2;
  }
  if (isStdStream(file)) return runOnTemporary(ctx, make, writes, limit, after, before);
  const QString name = pathArgument(file);
  if (writes) {
    sayPort(ctx);  // before a question: which card the file would come from
    if (const int refused = confirmOverwrite(ctx, name); refused >= 0) return refused;
  }
  if (before && !before(name, readableName(name))) {
    if (after) after(name, false);
    return 1;
  }
  // The lines name a file that is not UTF-8 as the window would show it; the operation opens its bytes.
  CliCartSession session(ctx);
  const int status = session.run(holdsRawBytes(name) ? named(make, name, readableName(name)) : make(name));
  if (after) after(name, status == 0);
  return status;
}

// What a flash or backup says of the ROM it moved: both checksums, the hashes and, with --dat,
// whether it is a known good dump; with --json the same as one object on stdout.
AfterCommand romReport(CliContext& ctx, const char* command, const std::string& shownName) {
  return [&ctx, command, shownName](const QString& file, bool ok) {
    QJsonObject json{{"command", command}, {"file", QString::fromStdString(shownName)}, {"ok", ok}};
    if (ok) {
      QByteArray rom;
      QString why;
      if (!readRomFile(file, rom, &why)) {
        fileError(ctx, "Could not read file", file, why);
      } else {
        const RomChecks checks = checkRom(rom);
        for (const std::string& line : romReportLines(checks, ctx.knownDumps.get())) message(ctx, line);
        for (const auto& [key, value] : checksJson(checks).toVariantMap().toStdMap())
          json.insert(key, QJsonValue::fromVariant(value));
        if (ctx.knownDumps) json.insert("known", knownJson(ctx.knownDumps->find(checks)));
      }
    }
    if (ctx.json) printJson(ctx, json);
  };
}

// ---- Commands ----

int check(CliContext& ctx) {
  const auto a = parseArgs(ctx.args, 0, false, false);
  if (!a.error.empty()) return usage(ctx, "check", a.error);
  CliCartSession session(ctx);
  const int status = session.run(CartCommands::checkCard());
  const std::string flash = session.caption(LinkHost::Label::FlashRamSize);
  if (ctx.json) {
    const QJsonObject json{{"command", "check"},
                           {"ok", status == 0},
                           {"programmer", QString::fromStdString(session.caption(LinkHost::Label::GBExchanger))},
                           {"flash", QString::fromStdString(flash)}};
    printJson(ctx, json);
  } else if (status == 0) {
    ctx.out("Flash Ram: " + flash + "\n");
  }
  return status;
}

int flash(CliContext& ctx) {
  const auto a = parseArgs(ctx.args, 1, false, false, false, true);
  if (!a.error.empty()) return usage(ctx, "flash FILE [--force]", a.error);
  const bool force = a.force;
  return runOnFile(
      ctx, a.files[0], [force](const QString& f) { return CartCommands::flashRom(f, force); }, false, kRomInput,
      romReport(ctx, "flash", a.files[0]),
      [&ctx, force](const QString& file, const QString& shown) {
        // Refused before the port is opened, as the window asks before it starts; a
        // file of a size no chip takes is the flash's own "filesize error!".
        if (force || !lacksLogoOnly(file)) return true;
        message(ctx, noLogoText(shown), Say::Error);
        message(ctx, "Give --force to flash it anyway.", Say::Error);
        return false;
      });
}

int backup(CliContext& ctx) {
  const auto a = parseArgs(ctx.args, 1, false, true);
  if (!a.error.empty()) return usage(ctx, "backup FILE [--chip-size]", a.error);
  const bool headerSize = !a.chipSize;
  return runOnFile(
      ctx, a.files[0], [headerSize](const QString& f) { return CartCommands::backupRom(f, headerSize); }, true,
      kRomInput, romReport(ctx, "backup", a.files[0]));
}

int eraseFlash(CliContext& ctx) {
  const auto a = parseArgs(ctx.args, 0, false, false);
  if (!a.error.empty()) return usage(ctx, "erase flash", a.error);
  sayPort(ctx);  // before the question: which card it is about
  if (const int refused = confirmOrRefuse(ctx, "Erase the whole flash?"); refused >= 0) return refused;
  CliCartSession session(ctx);
  return session.run(CartCommands::eraseFlashRom());
}

int eraseSram(CliContext& ctx) {
  const auto a = parseArgs(ctx.args, 0, true, false);
  if (!a.error.empty()) return usage(ctx, "erase sram [--bank N]", a.error);
  sayPort(ctx);
  const std::string question = a.bank ? "Erase SRAM bank " + std::to_string(int(*a.bank)) + "?" : "Erase all SRAM?";
  if (const int refused = confirmOrRefuse(ctx, question); refused >= 0) return refused;
  CliCartSession session(ctx);
  return session.run(CartCommands::eraseSram(a.bank));
}

// Both SRAM copies: a save file to or from all banks, bank N, or as much as the game's header asks for.
int sramFile(CliContext& ctx, bool load) {
  const auto a = parseArgs(ctx.args, 1, true, false, true);
  if (!a.error.empty())
    return usage(ctx, load ? "sram load FILE [--bank N | --game-size]" : "sram save FILE [--bank N | --game-size]",
                 a.error);
  const auto bank = a.bank;
  const bool game = a.gameSize;
  return runOnFile(
      ctx, a.files[0],
      [load, bank, game](const QString& f) {
        if (game) return load ? CartCommands::loadGameSram(f) : CartCommands::saveGameSram(f);
        return load ? CartCommands::loadSram(f, bank) : CartCommands::saveSram(f, bank);
      },
      !load, kSaveInput);
}

int sramSave(CliContext& ctx) { return sramFile(ctx, false); }
int sramLoad(CliContext& ctx) { return sramFile(ctx, true); }

int header(CliContext& ctx) {
  const auto a = parseArgs(ctx.args, 1, false, false);
  if (!a.error.empty()) return usage(ctx, "header FILE", a.error);
  QByteArray rom;
  QString why;
  if (!readRomFile(pathArgument(a.files[0]), rom, &why)) {
    // A file too long to be a ROM was opened: it is its read that is refused.
    const bool opened = why.startsWith(tooLargeText(kLargestRomBytes));
    fileError(ctx, opened ? "Could not read file" : "Could not open file", pathArgument(a.files[0]), why);
    return 1;
  }
  if (rom.size() < 0x150) {
    message(ctx, "No cartridge header in " + a.files[0] + " (" + std::to_string(rom.size()) + " bytes)", Say::Error);
    return 1;
  }
  const RomInfo info = describeRom(rom);
  const KnownDump* match = ctx.knownDumps ? ctx.knownDumps->find(info.checks) : nullptr;
  if (ctx.json) {
    QJsonObject json = romInfoJson(info);
    json.insert("command", "header");
    json.insert("file", QString::fromStdString(a.files[0]));
    json.insert("ok", info.verdict.ok);
    if (!info.verdict.ok) json.insert("error", QString::fromStdString(info.verdict.message));
    if (ctx.knownDumps) json.insert("known", knownJson(match));
    printJson(ctx, json);
  } else {
    for (const std::string& line : romInfoLines(info)) ctx.out(line + "\n");
    if (ctx.knownDumps) ctx.out(matchLine(match) + "\n");
    ctx.out(verdictLine(info) + "\n");
  }
  return info.verdict.ok ? 0 : 1;
}

// --bank N: the numbers of the banks the largest SRAM has are offered.
CliOption bankOption() {
  CliOption bank{"--bank", ValueKind::Number, {}};
  int banks = 0;
  for (const FlashChip* chip : kFlashChips) banks = std::max(banks, chip->sramBanks);
  for (int n = 0; n < banks; ++n) bank.words.push_back(std::to_string(n));
  return bank;
}

}  // namespace

void registerCartCommands() {
  registerCommand({"check", "check", "Look for the GB Exchanger and the flash chip on its card.",
                   "quelmix --port sim check", check});
  registerCommand({"flash",
                   "flash FILE [--force]",
                   "Write a ROM file into the flash and verify it. A file without the Game Boy logo (no Game Boy "
                   "would start it) is refused before the card is touched; --force writes it anyway (--yes does not).",
                   "quelmix --port sim flash game.gb",
                   flash,
                   {{"--force"}}});
  registerCommand({"backup",
                   "backup FILE [--chip-size]",
                   "Read the cartridge ROM into FILE; its size comes from the header, or with --chip-size "
                   "from the flash chip.",
                   "quelmix --port 0x378 backup cart.gb",
                   backup,
                   {{"--chip-size"}}});
  registerCommand(
      {"erase flash", "erase flash", "Erase the whole flash chip.", "quelmix --port sim erase flash", eraseFlash});
  registerCommand({"erase sram",
                   "erase sram [--bank N]",
                   "Clear all SRAM banks, or bank N only.",
                   "quelmix --port sim erase sram --bank 0",
                   eraseSram,
                   {bankOption()}});
  registerCommand({"sram save",
                   "sram save FILE [--bank N | --game-size]",
                   "Copy all SRAM banks, or bank N, or with --game-size as much SRAM as the game's header asks "
                   "for (the save size emulators use), into FILE.",
                   "quelmix --port sim sram save game.sav",
                   sramSave,
                   {bankOption(), {"--game-size"}}});
  registerCommand({"sram load",
                   "sram load FILE [--bank N | --game-size]",
                   "Copy FILE into all SRAM banks, or into bank N, or with --game-size a save of the game's size "
                   "(emulator clock data after it is left out; a snapshot of the SRAM is kept first).",
                   "quelmix --port sim sram load game.sav --bank 2",
                   sramLoad,
                   {bankOption(), {"--game-size"}}});
  registerCommand({"header", "header FILE", "Show the cartridge header of a ROM file and whether it is valid.",
                   "quelmix header game.gb", header});
}

}  // namespace quelmix::cli
