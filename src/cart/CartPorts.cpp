/*
 * Hands each operation the port it talks through: a simulated programmer or a real parallel port,
 * wrapped in a tracing port when a trace file is chosen. The simulator outlives a single Open, so
 * the virtual card keeps its contents from one operation to the next, while a hardware port is
 * opened afresh each time. KeepCard carries the virtual card over to its folder after an
 * operation, and PumpTurn moves simulated time on while one waits.
 */
#include "cart/CartPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

#include "cart/port/PortFactory.h"
#include "cart/port/TracePort.h"

namespace quelmix {

namespace {
// What one message-pump turn of a waiting operation costs on a real PC, roughly.
constexpr std::uint64_t kMicrosPerPump = 10;
}  // namespace

CartPorts::CartPorts(PortChoice choice) : choice_(std::move(choice)) {}
CartPorts::~CartPorts() = default;

void CartPorts::SetChoice(const PortChoice& choice) {
  // Another folder or chip means another card, so the simulator goes, with whatever KeepCard has
  // not yet saved. A new base alone keeps it.
  const bool newCard = choice.cardDir != choice_.cardDir || choice.chip != choice_.chip;
  choice_ = choice;
  if (newCard) sim_.reset();
}

sim::SimProgrammer& CartPorts::Simulator() {
  if (!sim_) {
    sim::SimConfig config;
    config.base = choice_.base;
    config.chip = choice_.chip.value_or(sim::ChipModel::Flash16Mb);
    config.timing = sim::TimingFromEnvironment();
    sim_ = std::make_unique<sim::SimProgrammer>(config);
    const std::string dir = QDir::toNativeSeparators(choice_.cardDir).toStdString();
    bool stored = false;
    try {
      stored = !choice_.cardDir.isEmpty() && sim_->LoadCard(dir);
    } catch (const sim::SimCardError& e) {
      // A damaged card folder ends the operation like a port that cannot be used.
      sim_.reset();
      // With the simulator gone, the next call loads the folder again instead of using a
      // half-loaded card.
      throw PortError(e.what());
    }
    cardIsNew_ = !stored;
    // A chosen chip wins over the stored one, and the card then counts as new, so KeepCard saves
    // it even if the operation changed nothing.
    if (stored && choice_.chip && sim_->Config().chip != *choice_.chip) {
      sim_->SetChip(*choice_.chip);
      cardIsNew_ = true;
    }
  }
  sim_->SetBase(choice_.base);
  return *sim_;
}

// Failure comes back as text, not as an exception; an empty string means saved or nothing to save.
std::string CartPorts::KeepCard(bool operationChangedIt) {
  if (choice_.kind != PortChoice::Kind::Simulator || !sim_ || choice_.cardDir.isEmpty()) return {};
  if (!operationChangedIt && !cardIsNew_) return {};
  try {
    QDir().mkpath(choice_.cardDir);
    sim_->SaveCard(QDir::toNativeSeparators(choice_.cardDir).toStdString());
    // Cleared only after the save succeeded, so a failed one is tried again.
    cardIsNew_ = false;
  } catch (const std::exception& e) {
    return "Could not save the virtual card in " + choice_.cardDir.toStdString() + ": " + e.what();
  }
  return {};
}

namespace {
// The simulator may or may not model the passing of time between port accesses.
template <class Sim>
void AdvanceSimTime(Sim& sim) {
  if constexpr (requires { sim.AdvanceMicros(std::uint64_t{1}); }) sim.AdvanceMicros(kMicrosPerPump);
}
}  // namespace

void CartPorts::PumpTurn() {
  if (choice_.kind == PortChoice::Kind::Simulator && sim_) AdvanceSimTime(*sim_);
}

Port* CartPorts::Open() {
  Port* port = nullptr;
  if (choice_.kind == PortChoice::Kind::Simulator) {
    port = &Simulator();
  } else {
    // The old port is let go before the new one is opened, so the two never hold the hardware
    // together.
    hardware_.reset();
    PortOpenOptions options;
    options.preferRawIo = choice_.rawIoFirst;
    hardware_ = choice_.kind == PortChoice::Kind::Base ? OpenParallelPort(choice_.base, options)
                                                       : OpenParallelDevice(choice_.device, choice_.base);
    port = hardware_.get();
  }
  if (choice_.traceFile.isEmpty()) return port;
  // The stream stays open across calls: opening it again would truncate what earlier ports traced.
  if (!traceOut_) {
    traceOut_ = std::make_unique<std::ofstream>(QFile::encodeName(choice_.traceFile).toStdString());
    if (!*traceOut_) throw PortError("Cannot write the trace file " + choice_.traceFile.toStdString());
  }
  trace_ = std::make_unique<TracePort>(*port, *traceOut_);
  return trace_.get();
}

}  // namespace quelmix
