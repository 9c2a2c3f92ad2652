#pragma once
// The cartridge operations on the simulated programmer, with a host that records what they say.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "core/cart/CartOps.h"
#include "link/CartLink.h"
#include "link/sim/SimProgrammer.h"
#include "support/RecordingHost.h"
#include "support/RomBuilder.h"

namespace quelmix::test {

using sim::ChipModel;
// What the operations posted, in order.
using Texts = std::vector<std::string>;

inline sim::SimConfig simWith(sim::ChipModel chip) {
  sim::SimConfig config;
  config.chip = chip;
  return config;
}

struct CartBench {
  explicit CartBench(sim::ChipModel chip = sim::ChipModel::Flash16Mb)
      : sim(simWith(chip)), link(&sim, &host), ops(link) {}

  QString path(const QString& name) const { return dir.filePath(name); }
  // Puts an image on the card as if it had been flashed earlier.
  void putOnCard(const std::vector<std::uint8_t>& rom) {
    std::fill(sim.flash().begin(), sim.flash().end(), 0xFF);
    std::copy(rom.begin(), rom.begin() + std::ptrdiff_t(std::min(rom.size(), sim.flash().size())), sim.flash().begin());
  }
  QByteArray flashBytes(qsizetype length) const {
    auto& flash = const_cast<sim::SimProgrammer&>(sim).flash();
    return QByteArray(reinterpret_cast<const char*>(flash.data()), length);
  }
  QByteArray sramBytes(int bank, int banks = 1) const {
    auto& sram = const_cast<sim::SimProgrammer&>(sim).sram();
    return QByteArray(reinterpret_cast<const char*>(sram.data()) + bank * 8192, banks * 8192);
  }
  // Every SRAM byte different from its neighbours' and from the other banks'.
  void fillSram() {
    auto& sram = sim.sram();
    for (std::size_t i = 0; i < sram.size(); ++i) sram[i] = std::uint8_t(i * 7 + (i >> 13) * 0x35 + 1);
  }
  std::vector<std::string> texts() const { return host.texts(); }
  static bool exists(const QString& path) { return QFileInfo::exists(path); }

  sim::SimProgrammer sim;
  RecordingHost host;
  CartLink link;
  CartOps ops;
  QTemporaryDir dir;
};

}  // namespace quelmix::test
