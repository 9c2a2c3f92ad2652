// The multi-game build: a saved game list into one image, in a file or straight into the flash.
#include <algorithm>

#include "common/AppPaths.h"
#include "common/QuelmixError.h"
#include "common/RegIniFile.h"
#include "cli/CliCartSession.h"
#include "cli/CliOutput.h"
#include "cli/CliRegistry.h"
#include "multibuild/MultiImage.h"

namespace quelmix::cli {

namespace {

constexpr const char* kSynopsis = "build LIST.gls OUT.gb|--flash [--force]";

int Usage(CliContext& ctx, const std::string& error) {
  ctx.err("quelmix: " + error + "\nUsage: quelmix " + kSynopsis + "\n");
  return 2;
}

// --gbpack FILE, else the menu program the window's options chose.
QString GBPackFile(const CliContext& ctx) {
  if (!ctx.gbpack.empty()) return QString::fromStdString(ctx.gbpack);
  return TRegIniFile(AppPaths::SettingsFile()).ReadString("SETTINGS", "GBPack", QString());
}

// Builds the list's image into image with the builder's checks; false after printing why not.
bool BuildFromList(CliContext& ctx, const QString& list, const QString& image, bool force) {
  try {
    MultiEntries entries;
    ReadGameList(list, entries);
    if (entries.empty()) throw QuelmixError("No games in list.");
    const QString gbpack = GBPackFile(ctx);
    if (gbpack.isEmpty()) throw QuelmixError(kGBPackNotSet);
    const MultiTotals totals = CountTotals(entries, CapacityK(QString()));
    // Refused before a byte is written: no card takes it (--force: for a file of the user's own).
    if (!force && totals.totalK > kLargestChipK) {
      Message(ctx, ImageTooLargeText(totals.totalK).toStdString(), Say::Error);
      Message(ctx, "Give --force to build it anyway.", Say::Error);
      return false;
    }
    const ImageSlots plan = MakeImageSlots(gbpack, entries);
    WriteImage(image, plan.files, plan.sizesK);
    Message(ctx, totals.summary.toStdString());
    return true;
  } catch (const std::exception& e) {
    Message(ctx, e.what(), Say::Error);
    return false;
  }
}

int Build(CliContext& ctx) {
  if (!ctx.args.empty() && ctx.args[0] == "--") ctx.args.erase(ctx.args.begin());
  const auto forced = std::find(ctx.args.begin(), ctx.args.end(), std::string("--force"));
  const bool force = forced != ctx.args.end();
  if (force) ctx.args.erase(forced);
  if (ctx.args.size() != 2) return Usage(ctx, "a list file and an image file (or --flash) expected");
  if (ctx.args[0].size() > 1 && ctx.args[0][0] == '-') return Usage(ctx, "the list file comes first");
  const QString list = PathArgument(ctx.args[0]);
  const std::string& target = ctx.args[1];
  if (target == "--flash") {
    // As Build And Flash does: an image of this run's own in the program's folder, then the
    // flash; the image goes when the flash has ended, however it ended.
    CliCartSession session(ctx);  // says first which programmer answers
    std::unique_ptr<ScratchFile> image;
    try {
      image = NewFlashImageFile(AppPaths::DataDir());
    } catch (const QuelmixError& e) {
      Message(ctx, e.what(), Say::Error);
      return 1;
    }
    if (!BuildFromList(ctx, list, image->Path(), force)) return 1;
    return session.Run(CartCommands::FlashMultiRom(image->Path()));
  }
  if (target.size() > 1 && target[0] == '-') return Usage(ctx, "unknown option " + target);
  if (!BuildFromList(ctx, list, PathArgument(target), force)) return 1;
  Message(ctx, "Multi-rom built to " + target + ".");
  return 0;
}

}  // namespace

void RegisterBuildCommand() {
  RegisterCommand({"build", kSynopsis,
                   "Build the games of a saved game list behind the GBPack menu into one image, in OUT.gb or "
                   "straight into the flash (the menu program: --gbpack FILE, else the GBPack option). An image "
                   "larger than the largest flash chip (2048 KB) is refused before it is written; --force builds it.",
                   "quelmix --gbpack gbpack.gb build party.gls party.gb", Build});
}

}  // namespace quelmix::cli
