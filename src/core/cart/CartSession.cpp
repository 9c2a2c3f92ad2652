#include "core/cart/CartSession.h"

#include <QEventLoop>
#include <QTimer>

#include "core/cart/CartOps.h"
#include "core/cart/PortSetting.h"
#include "core/common/SharedOptions.h"
#include "link/CartLink.h"

namespace quelmix {

// What the link reports, turned into CartSession's signals. From the worker they travel as
// queued calls to the CartSession: calls queued to one object arrive in the order they were made,
// so the operation's own lines always come before finished().
class CartSession::Host : public LinkHost {
public:
  explicit Host(CartSession& owner) : s_(owner) {}

  void statusMessage(MessageColour colour, const std::string& text) override {
    s_.deliver([s = &s_, colour, text = QString::fromStdString(text)] { emit s->messagePosted(colour, text); });
  }
  void statusDetail(const std::string& text) override {
    s_.deliver([s = &s_, text = QString::fromStdString(text)] { emit s->detailPosted(text); });
  }
  void setLabel(Label label, const std::string& caption) override {
    s_.deliver([s = &s_, label, caption = QString::fromStdString(caption)] {
      s->captions_[label] = caption;
      emit s->labelChanged(label, caption);
    });
  }
  void setProgressMax(int maximum) override {
    s_.deliver([s = &s_, maximum] { emit s->progressRangeChanged(maximum); });
  }
  void setProgressPos(int position) override {
    s_.deliver([s = &s_, position] { emit s->progressChanged(position); });
  }
  void setAction(const std::string& letter, std::optional<std::uint32_t> colour) override {
    s_.deliver([s = &s_, letter = QString::fromStdString(letter), colour] { emit s->actionChanged(letter, colour); });
  }
  bool aborted() override { return s_.abort_; }
  // A turn of a wait only looks for a close request: the window paints on its own thread, and a
  // wait is thousands of turns (giving the processor up at each would make a flash many times
  // slower than from the command line).
  void pump() override {
    if (s_.abort_) throw LinkAborted{};
    s_.ports_->pumpTurn();
  }
  std::uint16_t portBase() override { return s_.setup_.port.base; }
  bool directIoFirst() override { return s_.setup_.directIoFirst; }

private:
  CartSession& s_;
};

CartSession::CartSession(QObject* parent)
    : QObject(parent),
      setupSource_(&CartSession::setupFromOptions),
      host_(std::make_unique<Host>(*this)),
      ports_(std::make_unique<CartPorts>()),
      link_(std::make_unique<CartLink>(nullptr, host_.get())),
      ops_(std::make_unique<CartOps>(*link_)) {
  ops_->setPortSource([this] {
    Port* port = ports_->open();
    for (const std::string& note : ports_->takeNotes())
      deliver([this, text = QString::fromStdString(note)] { emit notePosted(text); });
    return port;
  });
}

CartSession::~CartSession() {
  abort_ = true;
  if (worker_.joinable()) worker_.join();
}

void CartSession::setSetupSource(SetupSource source) { setupSource_ = std::move(source); }

CartSetup CartSession::setupFromOptions() { return {chosenPort(options()), options().directIoFirst}; }

bool CartSession::refuseWhenBusy() {
  if (!busy_) return false;
  emit messagePosted(kMessageError, kBusyText);
  return true;
}

bool CartSession::begin(const CartCommand& command) {
  if (refuseWhenBusy()) return false;
  // The setup as it stands now holds for the whole operation.
  setup_ = setupSource_();
  busy_ = true;
  changingCard_ = command.changesCard;
  abort_ = false;
  ports_->setChoice(setup_.port);
  ops_->setSnapshotDir(setup_.port.snapshotDir);
  emit started(setup_.port);
  if (!command.start.isEmpty()) emit messagePosted(kMessageProgress, command.start);
  return true;
}

CartRunEnd CartSession::operate(const CartCommand& command) {
  const LinkAccesses began = link_->accesses();
  CartRunEnd result =
      runCartCommand(command, *ops_, [this](bool changesCard) { return ports_->keepCard(changesCard); });
  // On the simulator, the closing line of a run that succeeded is followed by how long the real
  // programmer would take.
  if (setup_.port.kind == PortChoice::Kind::Simulator && result.ok && !result.error && !result.aborted) {
    const std::string realTime = realProgrammerLine(link_->accesses() - began);
    if (!realTime.empty()) result.lines.push_back({kMessageProgress, QString::fromStdString(realTime), true});
  }
  return result;
}

bool CartSession::run(CartCommand command) {
  if (!begin(command)) return false;
  if (worker_.joinable()) worker_.join();
  onWorker_ = true;
  worker_ = std::thread([this, command = std::move(command)] {
    const CartRunEnd result = operate(command);
    QMetaObject::invokeMethod(
        this, [this, result] { end(result); }, Qt::QueuedConnection);
  });
  return true;
}

CartRunEnd CartSession::runToEnd(const CartCommand& command) {
  if (!begin(command)) return {};
  const CartRunEnd result = operate(command);
  end(result);
  return result;
}

void CartSession::deliver(std::function<void()> call) {
  if (onWorker_)
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  else
    call();
}

void CartSession::end(const CartRunEnd& result) {
  if (worker_.joinable()) worker_.join();
  onWorker_ = false;
  busy_ = false;
  changingCard_ = false;
  emit finished(result);
}

bool CartSession::waitIdle(int timeoutMs) {
  if (!busy_) return true;
  QEventLoop loop;
  connect(this, &CartSession::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return !busy_;
}

QString CartSession::caption(LinkHost::Label label) const {
  const auto it = captions_.find(label);
  return it == captions_.end() ? QString() : it->second;
}

LinkAccesses CartSession::accesses() const { return link_->accesses(); }

sim::SimProgrammer& CartSession::simulator() {
  PortChoice choice = setupSource_().port;
  choice.kind = PortChoice::Kind::Simulator;
  ports_->setChoice(choice);
  return ports_->simulator();
}

QString CartSession::lastSnapshot() const { return ops_->lastSnapshot(); }

}  // namespace quelmix
