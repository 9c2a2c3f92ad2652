#pragma once
#include <QString>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkAccesses.h"
#include "link/Port.h"
#include "link/sim/SimCardFiles.h"
#include "link/sim/SimProgrammer.h"

namespace quelmix {

class LockFile;
class TracePort;

// Which port the cartridge operations drive, and the back end behind it.
struct PortChoice {
  enum class Kind { Simulator, Base, Device };
  Kind kind = Kind::Simulator;
  std::uint16_t base = 0x378;  // the link's port numbers; the simulator answers here too
  std::string device;          // Kind::Device: /dev/parportN
  QString traceFile;           // non-empty: every port access also goes to this file, one per line
  QString cardDir;             // simulator: the virtual card's folder
  // Kind::Base: direct port I/O before ppdev (the Windows NT Patch option: on Linux, the right
  // to touch the port registers directly); ppdev stays the fallback.
  bool rawIoFirst = false;
  // Simulator: the chip of a new card, and of a card swapped in when the stored one differs.
  // Unset: a stored card keeps its chip, a new card gets the 16Mb chip.
  std::optional<sim::ChipModel> chip;
  // Simulator: where a card swapped out for another chip leaves a snapshot of its SRAM (empty:
  // none). Its files are kept in any case.
  QString snapshotDir;
};

// Opens the chosen back end at every card check (a parallel port is claimed afresh each time,
// so a change of the port option takes effect at the next operation) and owns the simulated
// programmer with its virtual card.
//
// Several programs may use one virtual card folder (a window and command lines). From the card
// check that starts an operation until KeepCard ends it, a program holds the folder's lock
// (card.lock, a LockFile) and works on the card as it is in the folder at that moment: one that
// another program changed since is read again. A program that finds the lock held waits a few
// seconds for it, then refuses the operation.
class CartPorts {
public:
  explicit CartPorts(PortChoice choice = {});
  ~CartPorts();

  void setChoice(const PortChoice& choice);
  const PortChoice& choice() const { return choice_; }

  // The port for the next card check. Throws PortError when the platform refuses the port, and
  // QuelmixError when the virtual card is in use by another program or cannot be read.
  Port* open();

  // The simulator with its card loaded from the card folder (made on first use).
  sim::SimProgrammer& simulator();
  // After an operation: writes the virtual card back when the operation changed it, or when the
  // card is new or was swapped for another chip (simulator only), and lets the card folder go.
  // A parallel port is let go too: while it is claimed, ppdev makes every other program that
  // claims it (another Quelmix, a printer driver) wait. Returns an error text, empty on success.
  std::string keepCard(bool operationChangedIt);
  // One turn of the message pump stands for a little simulated time, so that busy chips
  // finish while the link waits (nothing on real hardware).
  void pumpTurn();
  // The simulated time of one pump turn. It only lets the simulator's short busy times pass;
  // what a run would take on the real programmer is RealTimeModel's.
  static constexpr std::uint64_t kMicrosPerPump = 10;

  // Lines for the user about what happened to the virtual card (a card swapped out), each
  // handed out once.
  std::vector<std::string> takeNotes();

  // How long a program waits for another one's operation on the same card.
  static constexpr int kCardWaitMs = 5000;

private:
  std::string cardPath() const;
  void lockCard();
  void readCard();
  void swapChip();
  void unlock();

  PortChoice choice_;
  std::unique_ptr<sim::SimProgrammer> sim_;
  bool cardIsNew_ = false;  // made or swapped here, not yet in the card folder
  // The card as this program last read it from the folder or wrote it there (none: no card).
  std::optional<sim::CardImage> inFolder_;
  std::unique_ptr<LockFile> lock_;
  std::vector<std::string> notes_;
  std::unique_ptr<Port> hardware_;
  std::unique_ptr<std::ofstream> traceOut_;  // outlives the trace that writes to it
  bool traceStarted_ = false;                // opened once: later opens go on after it
  std::unique_ptr<TracePort> trace_;
};

// "On the real programmer this would take about 52.1 s (direct port I/O) to 1 min 07 s (ppdev)."
// for what an operation asked of the link (the difference of CartLink::Accesses() before and
// after), priced by RealTimeModel; empty when even ppdev takes less than a second (a card
// check, an SRAM copy): as quick on either.
std::string realProgrammerLine(const LinkAccesses& work);
// "52.1 s", "1 min 07 s": a time of the real programmer as the line gives it.
std::string realProgrammerTime(double micros);

}  // namespace quelmix
