/*
 * Turns the options of a run into the PortChoice that the cartridge operations use. readStoredPort
 * and setPortForRun write the same fields of SharedOptions, so the command line's word has to be
 * applied after the stored settings, or they would overwrite it. chosenPort comes last and changes
 * nothing in the options.
 */
#include "core/cart/PortSetting.h"

#include <QDir>

#include "core/common/AppPaths.h"
#include "core/common/SettingsFile.h"

namespace quelmix {

PortChoice chosenPort(const SharedOptions& options) {
  PortChoice choice;
  choice.base = options.portBase;
  // A named device wins over both the simulator flag and the base address, which is why
  // setPortForRun clears it for the other two kinds.
  if (!options.portDevice.isEmpty()) {
    choice.kind = PortChoice::Kind::Device;
    choice.device = QFile::encodeName(options.portDevice).toStdString();
  } else {
    choice.kind = options.useSimulator ? PortChoice::Kind::Simulator : PortChoice::Kind::Base;
  }
  choice.rawIoFirst = options.directIoFirst;
  choice.traceFile = options.traceFile;
  choice.cardDir = options.cardDir.isEmpty() ? AppPaths::dataFile("card") : QDir(options.cardDir).absolutePath();
  if (options.simChip == "4Mb")
    choice.chip = sim::ChipModel::Flash4Mb;
  else if (options.simChip == "16Mb")
    choice.chip = sim::ChipModel::Flash16Mb;
  else if (options.simChip == "none")
    choice.chip = sim::ChipModel::None;
  if (!options.noSnapshot) choice.snapshotDir = AppPaths::dataFile("snapshots");
  return choice;
}

bool setPortForRun(SharedOptions& options, const std::string& word) {
  if (word == "sim") {
    options.useSimulator = true;
    options.portDevice.clear();
  } else if (word.rfind("/dev/", 0) == 0 && word.size() > 5) {
    options.useSimulator = false;
    options.portDevice = QFile::decodeName(QByteArray::fromStdString(word));
  } else {
    unsigned long base = 0;
    try {
      std::size_t used = 0;
      // Base 0 lets the prefix decide: "0x378" and "888" both give 888. A leading 0 means octal,
      // so "0378" stops at the 8 with used at 3 of 4 characters and is refused.
      base = std::stoul(word, &used, 0);
      if (used != word.size()) return false;
    } catch (const std::exception&) {
      return false;
    }
    // Tested before any option is touched, so a refused word changes nothing; the cast below would
    // cut 0x10000 to 0.
    if (base == 0 || base > 0xFFFF) return false;
    options.useSimulator = false;
    options.portDevice.clear();
    options.portBase = std::uint16_t(base);
  }
  options.forcedFromCommandLine = true;
  return true;
}

void readStoredPort(SharedOptions& options, const QString& settingsFile) {
  try {
    const SettingsFile settings(settingsFile);
    // The mask keeps the low 16 bits, so a stored 0x10378 becomes 0x378.
    options.portBase = std::uint16_t(settings.readInteger("SETTINGS", "PORT", 0x378) & 0xFFFF);
    options.useSimulator = settings.readBool("SETTINGS", "SIMULATOR", false);
    options.directIoFirst = settings.readBool("SETTINGS", "WINDOWSNTPATCH", false);
  } catch (const std::exception&) {
  }
}

std::string simulatorLine(const PortChoice& choice) {
  return "Using the simulated programmer (virtual card in " + QDir::toNativeSeparators(choice.cardDir).toStdString() +
         ").";
}

}  // namespace quelmix
