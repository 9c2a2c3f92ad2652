#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "core/cart/CartCommands.h"
#include "core/cart/CartPorts.h"
#include "link/LinkAccesses.h"
#include "link/LinkHost.h"
#include "link/MessageColours.h"

namespace quelmix {

class CartLink;
class CartOps;

// What one run uses, taken as it starts and held until it ends.
struct CartSetup {
  PortChoice port;
  bool directIoFirst = false;  // try direct port I/O before ppdev (the "Windows NT Patch" item)
};

// Everything one cartridge needs: the port choice, the link and the operations on it, run one
// at a time, with the SRAM snapshot folder and the real programmer's time. An operation runs
// on the worker thread (run) or on the caller's (runToEnd); either way every signal is emitted
// on the thread that owns the object, in the order the operation reported it, so a window keeps painting and a command
// line prints as it goes.
class CartSession : public QObject {
  Q_OBJECT
public:
  explicit CartSession(QObject* parent = nullptr);
  // Asks a running operation to stop at its next wait (LinkAborted) and waits for the worker;
  // a file being written is then left as it was before. No finished() follows.
  ~CartSession() override;

  // Where each run takes its setup from; by default the shared options as they stand then.
  using SetupSource = std::function<CartSetup()>;
  void setSetupSource(SetupSource source);
  static CartSetup setupFromOptions();

  // True while an operation runs.
  bool busy() const { return busy_; }
  // True while the running operation writes to the card (a flash, an SRAM load, an erase): cut
  // half way it would leave a card no game runs from.
  bool changingCard() const { return busy_ && changingCard_; }
  // While an operation runs: posts the busy line and returns true.
  bool refuseWhenBusy();

  // Starts command on the worker thread: started(), its start line, the operation's own
  // signals as it runs, then finished(). Refused (false, the busy line posted, no finished)
  // while another runs.
  bool run(CartCommand command);
  // The same on the calling thread, returning when the operation has ended; the signals are
  // emitted as the operation goes. Refused as run is: the end is then a failure with no lines.
  CartRunEnd runToEnd(const CartCommand& command);

  // Waits (processing events) until no operation runs; false on time-out.
  bool waitIdle(int timeoutMs);

  // The last caption of a label; empty before the link set it.
  QString caption(LinkHost::Label label) const;
  // The link's tally so far. Read it on the thread the operation runs on, or while idle.
  LinkAccesses accesses() const;
  // The simulated programmer of the setup as it stands now, with its card loaded.
  sim::SimProgrammer& simulator();
  // The last SRAM snapshot written.
  QString lastSnapshot() const;

  static constexpr const char* kBusyText = "Busy: another cartridge operation is running.";

signals:
  // A run starts on port; its start line (if any) follows.
  void started(const quelmix::PortChoice& port);
  void messagePosted(quelmix::MessageColour colour, const QString& text);
  // More about the failure just posted, for a reader with room for it.
  void detailPosted(const QString& text);
  // What happened to the virtual card as the port was opened (a card put aside).
  void notePosted(const QString& text);
  void labelChanged(quelmix::LinkHost::Label label, const QString& caption);
  // A new pass over the banks, from 0 to maximum.
  void progressRangeChanged(int maximum);
  void progressChanged(int position);
  // The action letter; colour set only when the letter has one of its own.
  void actionChanged(const QString& letter, std::optional<std::uint32_t> colour);
  // The operation has ended: its closing lines (the real programmer's time after them on the
  // simulator), or the error for an error box. busy() is false by now.
  void finished(const quelmix::CartRunEnd& end);

private:
  class Host;

  // Starts the run: the setup, the flags, started() and the start line. False when refused.
  bool begin(const CartCommand& command);
  // The command on the link, with the real programmer's time appended.
  CartRunEnd operate(const CartCommand& command);
  // Emits through call on the owning thread: queued from the worker, at once on the caller's.
  void deliver(std::function<void()> call);
  void end(const CartRunEnd& end);

  SetupSource setupSource_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<CartPorts> ports_;
  std::unique_ptr<CartLink> link_;
  std::unique_ptr<CartOps> ops_;
  std::thread worker_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> abort_{false};
  bool changingCard_ = false;
  CartSetup setup_;        // of the running (or last) operation
  bool onWorker_ = false;  // the running operation's signals are queued
  std::map<LinkHost::Label, QString> captions_;
};

}  // namespace quelmix
