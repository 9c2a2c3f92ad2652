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

#include "cart/CartOps.h"
#include "cart/link/CartLink.h"
#include "cart/sim/SimProgrammer.h"
#include "support/RecordingHost.h"

namespace quelmix::test {

// A RecordingHost that also runs a hook when a label caption is set: the seam at which a test
// makes the world change in the middle of an operation (between two passes over a file).
class HookHost : public RecordingHost {
public:
  void SetLabel(Label label, const std::string& caption) override {
    RecordingHost::SetLabel(label, caption);
    if (onLabel) onLabel(label, caption);
  }
  std::function<void(Label, const std::string&)> onLabel;
};

inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

inline QByteArray Bytes(const std::vector<std::uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

struct FaultBench {
  explicit FaultBench(sim::ChipModel chip) : sim(Config(chip)), link(&sim, &host), ops(link) {
    // A chip that never finishes must not cost a hundred million port reads per test; the
    // simulated chip erase takes 50 000 reads of the status.
    link.StatusPollLimit = 200000;
    link.TogglePollLimit = 200000;
  }

  static sim::SimConfig Config(sim::ChipModel chip) {
    sim::SimConfig config;
    config.chip = chip;
    return config;
  }

  QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }

  // A file the user already had; Untouched() tells whether it still holds these bytes.
  void Keep(const QString& path, const QByteArray& bytes) {
    if (WriteBytes(path, bytes)) kept[path] = bytes;
  }
  std::vector<std::string> Changed() const {
    std::vector<std::string> changed;
    for (const auto& [path, bytes] : kept)
      if (!QFileInfo(path).isFile() || ReadBytes(path) != bytes) changed.push_back(path.toStdString());
    return changed;
  }

  void PutOnCard(const std::vector<std::uint8_t>& rom) {
    auto& flash = sim.Flash();
    std::fill(flash.begin(), flash.end(), 0xFF);
    std::copy(rom.begin(), rom.begin() + std::ptrdiff_t(std::min(rom.size(), flash.size())), flash.begin());
  }
  QByteArray Flash() { return Bytes(sim.Flash()); }
  QByteArray Sram() { return Bytes(sim.Sram()); }
  void FillSram() {
    auto& sram = sim.Sram();
    for (std::size_t i = 0; i < sram.size(); ++i) sram[i] = std::uint8_t(i * 13 + (i >> 13) * 0x51 + 3);
  }

  bool AnySuccessLine() const {
    for (const auto& m : host.messages)
      if (m.colour == clMsgSuccess) return true;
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
