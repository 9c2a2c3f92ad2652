// The multi-game build: a saved game list into one image, in a file or straight into the flash.
#include <algorithm>

#include "core/common/AppPaths.h"
#include "core/common/QuelmixError.h"
#include "core/common/SettingsFile.h"
#include "core/cli/CliCartSession.h"
#include "core/cli/CliOutput.h"
#include "core/cli/CliRegistry.h"
#include "core/multibuild/MultiImage.h"

namespace quelmix::cli {

namespace {

constexpr const char* kSynopsis = "build LIST.gls OUT.gb|--flash [--force]";

int usage(CliContext& ctx, const std::string& error) {
  ctx.err("quelmix: " + error + "\nUsage: quelmix " + kSynopsis + "\n");
  return 2;
}

// --gbpack FILE, else the menu program the window's options chose.
QString gbPackFile(const CliContext& ctx) {
  if (!ctx.gbpack.empty()) return QString::fromStdString(ctx.gbpack);
  return SettingsFile(AppPaths::settingsFile()).readString("SETTINGS", "GBPack", QString());
}

// Builds the list's image into image with the builder's checks; false after printing why not.
bool buildFromList(CliContext& ctx, const QString& list, const QString& image, bool force) {
  try {
    MultiEntries entries;
    readGameList(list, entries);
    if (entries.empty()) throw QuelmixError("No games in list.");
    const QString gbpack = gbPackFile(ctx);
    if (gbpack.isEmpty()) {
      // The window's words, then where the command line takes it.
      message(ctx, kGBPackNotSet, Say::Error);
      message(ctx, "Give the menu program with --gbpack FILE.", Say::Error);
      return false;
    }
    const MultiTotals totals = countTotals(entries, capacityK(QString()));
    // Refused before a byte is written: no card takes it (--force: for a file of the user's own).
    if (!force && totals.totalK > kLargestChipK) {
      message(ctx, imageTooLargeText(totals.totalK).toStdString(), Say::Error);
      message(ctx, "Give --force to build it anyway.", Say::Error);
      return false;
    }
    const ImageSlots plan = makeImageSlots(gbpack, entries);
    writeImage(image, plan.files, plan.sizesK);
    message(ctx, totals.summary.toStdString());
    return true;
  } catch (const std::exception& e) {
    message(ctx, e.what(), Say::Error);
    return false;
  }
}

int build(CliContext& ctx) {
  if (!ctx.args.empty() && ctx.args[0] == "--") ctx.args.erase(ctx.args.begin());
  const auto forced = std::find(ctx.args.begin(), ctx.args.end(), std::string("--force"));
  const bool force = forced != ctx.args.end();
  if (force) ctx.args.erase(forced);
  if (ctx.args.size() != 2) return usage(ctx, "a list file and an image file (or --flash) expected");
  if (ctx.args[0].size() > 1 && ctx.args[0][0] == '-') return usage(ctx, "the list file comes first");
  const QString list = pathArgument(ctx.args[0]);
  const std::string& target = ctx.args[1];
  if (target == "--flash") {
    // As Build And Flash does: an image of this run's own in the program's folder, then the
    // flash; the image goes when the flash has ended, however it ended.
    CliCartSession session(ctx);  // says first which programmer answers
    std::unique_ptr<ScratchFile> image;
    try {
      image = newFlashImageFile(AppPaths::dataDir());
    } catch (const QuelmixError& e) {
      message(ctx, e.what(), Say::Error);
      return 1;
    }
    if (!buildFromList(ctx, list, image->path(), force)) return 1;
    return session.run(CartCommands::flashMultiRom(image->path()));
  }
  if (target.size() > 1 && target[0] == '-') return usage(ctx, "unknown option " + target);
  const QString out = pathArgument(target);
  if (const int refused = confirmOverwrite(ctx, out); refused >= 0) return refused;
  if (!buildFromList(ctx, list, out, force)) return 1;
  message(ctx, "Multi-rom built to " + target + ".");
  return 0;
}

}  // namespace

void registerBuildCommand() {
  registerCommand({"build",
                   kSynopsis,
                   "Build the games of a saved game list behind the GBPack menu into one image, in OUT.gb or "
                   "straight into the flash (the menu program: --gbpack FILE, else the GBPack option). An image "
                   "larger than the largest flash chip (2048 KB) is refused before it is written; --force builds it.",
                   "quelmix --gbpack gbpack.gb build party.gls party.gb",
                   build,
                   {{"--flash"}, {"--force"}}});
}

}  // namespace quelmix::cli
