/*
 * Turns the user's options into the PortChoice that the cartridge operations run with. Stored
 * settings and a port word from the command line both write to SharedOptions, and ChosenPort then
 * derives the choice from it. A device path wins over the simulator, and the simulator over a base
 * address.
 */
#include "cart/PortSetting.h"

#include <QDir>

#include "common/AppPaths.h"
#include "common/RegIniFile.h"

namespace quelmix {

PortChoice ChosenPort(const SharedOptions& options) {
  PortChoice choice;
  choice.base = options.PortBase;
  if (!options.PortDevice.isEmpty()) {
    choice.kind = PortChoice::Kind::Device;
    choice.device = QFile::encodeName(options.PortDevice).toStdString();
  } else {
    choice.kind = options.UseSimulator ? PortChoice::Kind::Simulator : PortChoice::Kind::Base;
  }
  choice.rawIoFirst = options.WindowsNTPatch;
  choice.traceFile = options.TraceFile;
  choice.cardDir = options.CardDir.isEmpty() ? AppPaths::DataFile("card") : QDir(options.CardDir).absolutePath();
  // Any other text leaves chip unset, so a stored card keeps its chip.
  if (options.SimChip == "4Mb") choice.chip = sim::ChipModel::Flash4Mb;
  else if (options.SimChip == "16Mb") choice.chip = sim::ChipModel::Flash16Mb;
  else if (options.SimChip == "none") choice.chip = sim::ChipModel::None;
  if (!options.NoSnapshot) choice.snapshotDir = AppPaths::DataFile("snapshots");
  return choice;
}

bool SetPortForRun(SharedOptions& options, const std::string& word) {
  if (word == "sim") {
    options.UseSimulator = true;
    // A device path left over from before would override the simulator in ChosenPort.
    options.PortDevice.clear();
  } else if (word.rfind("/dev/", 0) == 0 && word.size() > 5) {
    options.UseSimulator = false;
    options.PortDevice = QFile::decodeName(QByteArray::fromStdString(word));
  } else {
    unsigned long base = 0;
    try {
      std::size_t used = 0;
      // Base 0 lets the prefix decide: "0x378" and "888" both give 888, while a leading 0 means
      // octal. Text that is no number, or too large a one, throws.
      base = std::stoul(word, &used, 0);
      // stoul stops at the first character it can't use, so "378h" would otherwise pass as 378.
      // The options are written only after these checks, which keeps them unchanged on refusal.
      if (used != word.size()) return false;
    } catch (const std::exception&) {
      return false;
    }
    if (base == 0 || base > 0xFFFF) return false;
    options.UseSimulator = false;
    options.PortDevice.clear();
    options.PortBase = std::uint16_t(base);
  }
  options.ForcedFromCommandLine = true;
  return true;
}

void ReadStoredPort(SharedOptions& options, const QString& settingsFile) {
  try {
    const TRegIniFile settings(settingsFile);
    options.PortBase = std::uint16_t(settings.ReadInteger("SETTINGS", "PORT", 0x378) & 0xFFFF);
    options.UseSimulator = settings.ReadBool("SETTINGS", "SIMULATOR", false);
    options.WindowsNTPatch = settings.ReadBool("SETTINGS", "WINDOWSNTPATCH", false);
  } catch (const std::exception&) {
  }
}

std::string SimulatorLine(const PortChoice& choice) {
  return "Using the simulated programmer (virtual card in " + QDir::toNativeSeparators(choice.cardDir).toStdString() +
         ").";
}

}  // namespace quelmix
