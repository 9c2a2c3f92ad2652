#pragma once
// The cartridge operations on the simulated programmer for the fault matrix: a host that records
// every line and can run a hook at a chosen moment of an operation (a label caption, a pump
// turn), a scratch folder, and the user's earlier files, whose bytes every row checks afterwards.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/cart/CartOps.h"
#include "link/CartLink.h"
#include "link/sim/SimProgrammer.h"
#include "support/RecordingHost.h"

namespace quelmix::test {

// A RecordingHost that also runs a hook when a label caption is set: the seam at which a test
// makes the world change in the middle of an operation (between two passes over a file).
class HookHost : public RecordingHost {
public:
  void setLabel(Label label, const std::string& caption) override {
    RecordingHost::setLabel(label, caption);
    if (onLabel) onLabel(label, caption);
  }
  std::function<void(Label, const std::string&)> onLabel;
};

inline QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

inline QByteArray bytes(const std::vector<std::uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

struct FaultBench {
  explicit FaultBench(sim::ChipModel chip) : sim(config(chip)), link(&sim, &host), ops(link) {
    // A chip that never finishes must not cost a hundred million port reads per test; the
    // simulated chip erase takes 50 000 reads of the status.
    link.statusPollLimit = 200000;
    link.togglePollLimit = 200000;
  }

  static sim::SimConfig config(sim::ChipModel chip) {
    sim::SimConfig config;
    config.chip = chip;
    return config;
  }

  QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

  // A file the user already had; Untouched() tells whether it still holds these bytes.
  void keep(const QString& path, const QByteArray& bytes) {
    if (writeBytes(path, bytes)) kept[path] = bytes;
  }
  std::vector<std::string> changed() const {
    std::vector<std::string> changed;
    for (const auto& [path, bytes] : kept)
      if (!QFileInfo(path).isFile() || readBytes(path) != bytes) changed.push_back(path.toStdString());
    return changed;
  }

  void putOnCard(const std::vector<std::uint8_t>& rom) {
    auto& flash = sim.flash();
    std::fill(flash.begin(), flash.end(), 0xFF);
    std::copy(rom.begin(), rom.begin() + std::ptrdiff_t(std::min(rom.size(), flash.size())), flash.begin());
  }
  QByteArray flash() { return bytes(sim.flash()); }
  QByteArray sram() { return bytes(sim.sram()); }
  void fillSram() {
    auto& sram = sim.sram();
    for (std::size_t i = 0; i < sram.size(); ++i) sram[i] = std::uint8_t(i * 13 + (i >> 13) * 0x51 + 3);
  }

  bool anySuccessLine() const {
    for (const auto& m : host.messages)
      if (m.colour == kMessageSuccess) return true;
    return false;
  }

  sim::SimProgrammer sim;
  HookHost host;
  CartLink link;
  CartOps ops;
  QTemporaryDir dir;
  std::map<QString, QByteArray> kept;
};

}  // namespace quelmix::test
