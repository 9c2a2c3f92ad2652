// CartSession on the simulated programmer, without any window: what it reports, in
// which order and on which thread, whether the operation runs on its worker or on the caller's
// thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/cart/CartSession.h"
#include "link/sim/SimProgrammer.h"
#include "support/QtPrinters.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix::test {
namespace {

using sim::ChipModel;

// Every signal of a CartSession as a line of text, in the order they came.
struct Recorder {
  explicit Recorder(CartSession& cart) {
    QObject* s = &cart;
    auto keep = [this](const QString& what) {
      if (QThread::currentThread() != qApp->thread()) offThread = true;
      seen << what;
    };
    QObject::connect(&cart, &CartSession::started, s, [keep](const PortChoice&) { keep("started"); });
    QObject::connect(&cart, &CartSession::messagePosted, s, [this, keep](MessageColour colour, const QString& text) {
      colours.push_back(colour);
      keep("message:" + text);
    });
    QObject::connect(&cart, &CartSession::detailPosted, s, [keep](const QString& t) { keep("detail:" + t); });
    QObject::connect(&cart, &CartSession::notePosted, s, [keep](const QString& t) { keep("note:" + t); });
    QObject::connect(&cart, &CartSession::labelChanged, s, [keep](LinkHost::Label label, const QString& t) {
      keep("label" + QString::number(int(label)) + ":" + t);
    });
    QObject::connect(&cart, &CartSession::progressRangeChanged, s,
                     [keep](int maximum) { keep("range:" + QString::number(maximum)); });
    QObject::connect(&cart, &CartSession::progressChanged, s,
                     [keep](int position) { keep("progress:" + QString::number(position)); });
    QObject::connect(&cart, &CartSession::actionChanged, s,
                     [keep](const QString& letter, std::optional<std::uint32_t>) { keep("action:" + letter); });
    QObject::connect(&cart, &CartSession::finished, s, [this, keep, &cart](const CartRunEnd& e) {
      busyAtEnd = cart.busy();
      end = e;
      keep("finished");
    });
  }
  QStringList lines() const {
    QStringList out;
    if (end)
      for (const CartLine& line : end->lines) out << line.text;
    return out;
  }
  QStringList messages() const { return seen.filter(QRegularExpression("^message:")).replaceInStrings("message:", ""); }

  QStringList seen;
  std::vector<MessageColour> colours;
  std::optional<CartRunEnd> end;
  bool offThread = false;
  bool busyAtEnd = false;
};

class CartSessionTest : public testing::Test {
protected:
  CartSessionTest() { newSession(); }
  void newSession(const QString& card = "card") {
    recorder.reset();
    cart.reset();
    setup.port.kind = PortChoice::Kind::Simulator;
    setup.port.cardDir = path(card);
    setup.port.snapshotDir = path(card + "-snapshots");
    cart = std::make_unique<CartSession>();
    cart->setSetupSource([this] { return setup; });
    recorder = std::make_unique<Recorder>(*cart);
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  QByteArray flash(qsizetype length) {
    return QByteArray(reinterpret_cast<const char*>(cart->simulator().flash().data()), length);
  }
  QByteArray sram(qsizetype length) {
    return QByteArray(reinterpret_cast<const char*>(cart->simulator().sram().data()), length);
  }
  void fillSram(std::uint8_t seed) {
    auto& bytes = cart->simulator().sram();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + (i >> 13) * 0x35 + seed);
  }
  // Runs command on the worker and waits for its end.
  void runOnWorker(const CartCommand& command) {
    ASSERT_TRUE(cart->run(command));
    EXPECT_TRUE(cart->busy());
    ASSERT_TRUE(cart->waitIdle(120000));
  }

  QTemporaryDir dirHolder;
  QDir dir{dirHolder.path()};
  CartSetup setup;
  std::unique_ptr<CartSession> cart;
  std::unique_ptr<Recorder> recorder;
};

TEST_F(CartSessionTest, FlashVerifyAndBackupOnTheWorker) {
  const QString rom = RomBuilder().romSizeCode(5).write(dir.path(), "game.gb");  // 1 MB: 64 banks
  runOnWorker(CartCommands::flashRom(rom));
  const Recorder& r = *recorder;
  ASSERT_TRUE(r.end);
  EXPECT_TRUE(r.end->ok);
  EXPECT_FALSE(r.busyAtEnd);
  EXPECT_FALSE(r.offThread) << "a signal came on the worker's thread";
  EXPECT_EQ(flash(1 << 20), readFile(rom));
  ASSERT_GE(r.seen.size(), 3);
  EXPECT_EQ(r.seen.mid(0, 2), (QStringList{"started", "message:Flash Cart..."}));
  EXPECT_EQ(r.seen.last(), "finished");
  EXPECT_EQ(r.seen.count("finished"), 1);
  // Both passes, each from its own start.
  const qsizetype flashPass = r.seen.indexOf("label2:Flash:");
  const qsizetype verifyPass = r.seen.indexOf("label2:Verify:");
  ASSERT_GE(flashPass, 0);
  ASSERT_GT(verifyPass, flashPass);
  EXPECT_GT(r.seen.indexOf("progress:0", verifyPass), verifyPass);
  EXPECT_GT(r.seen.lastIndexOf("progress:63"), verifyPass);
  ASSERT_EQ(r.lines().size(), 2);
  EXPECT_EQ(r.lines()[0], "Flashed rom from " + rom + ".");
  EXPECT_TRUE(r.lines()[1].startsWith("On the real programmer this would take about ")) << r.lines()[1].toStdString();
  EXPECT_EQ(r.end->lines[0].colour, kMessageSuccess);
  EXPECT_EQ(cart->caption(LinkHost::Label::GBExchanger), "Found");

  const QString backup = path("backup.gb");
  runOnWorker(CartCommands::backupRom(backup, true));
  EXPECT_EQ(readFile(backup), readFile(rom));
  EXPECT_EQ(r.lines().first(), "Rom backed-up to " + backup + ".");
}

// The caller's thread sees what the worker's run shows, signal for signal: the command line
// prints what the window would show.
TEST_F(CartSessionTest, RunToEndReportsWhatTheWorkersRunReports) {
  const QString rom = RomBuilder().romSizeCode(1).write(dir.path(), "game.gb");
  const struct {
    const char* name;
    CartCommand command;
  } cases[] = {
      {"check", CartCommands::checkCard()},
      {"flash", CartCommands::flashRom(rom)},
      {"sram save", CartCommands::saveSram(path("all.sav"), std::nullopt)},
      {"sram load", CartCommands::loadSram(path("all.sav"), 3)},
      {"missing file", CartCommands::flashRom(path("missing.gb"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    newSession(QString("worker-") + c.name);
    runOnWorker(c.command);
    // The snapshots of the two runs have names of their own.
    const QStringList onWorker = recorder->seen.replaceInStrings(cart->lastSnapshot(), "SNAPSHOT");
    const QStringList linesOnWorker = recorder->lines();

    newSession(QString("caller-") + c.name);
    const CartRunEnd end = cart->runToEnd(c.command);
    EXPECT_FALSE(cart->busy());
    EXPECT_EQ(recorder->seen.replaceInStrings(cart->lastSnapshot(), "SNAPSHOT"), onWorker);
    EXPECT_EQ(recorder->lines(), linesOnWorker);
    ASSERT_TRUE(recorder->end);
    EXPECT_EQ(end.ok, recorder->end->ok);
    EXPECT_EQ(bool(end.error), bool(recorder->end->error));
  }
}

TEST_F(CartSessionTest, SramLoadKeepsASnapshotOfWhatItOverwrites) {
  fillSram(1);
  const QByteArray before = sram(128 << 10);
  const QString saved = path("saved.sav");
  EXPECT_TRUE(cart->runToEnd(CartCommands::saveSram(saved, std::nullopt)).ok);
  EXPECT_EQ(readFile(saved), before);
  EXPECT_EQ(recorder->lines(), QStringList{"All SRAM saved to " + saved + "."});

  const QByteArray other(128 << 10, '\x5a');
  const QString load = RomBuilder::writeBytes(dir.path(), "other.sav", other);
  const CartRunEnd end = cart->runToEnd(CartCommands::loadSram(load, std::nullopt));
  EXPECT_TRUE(end.ok);
  EXPECT_EQ(sram(128 << 10), other);
  const QString snapshot = cart->lastSnapshot();
  ASSERT_FALSE(snapshot.isEmpty());
  const QString snapshots = setup.port.snapshotDir;
  EXPECT_EQ(QFileInfo(snapshot).absolutePath(), QFileInfo(snapshots).absoluteFilePath());
  EXPECT_EQ(readFile(snapshot), before);
  EXPECT_EQ(recorder->seen.filter("detail:"), QStringList{"detail:The SRAM as it was is kept in " + snapshot + "."});
  EXPECT_EQ(recorder->lines(), QStringList{"All SRAM loaded from " + load + "."});

  // Without a snapshot folder (--no-snapshot) none is taken.
  setup.port.snapshotDir.clear();
  recorder->seen.clear();
  EXPECT_TRUE(cart->runToEnd(CartCommands::loadSram(saved, std::nullopt)).ok);
  EXPECT_EQ(sram(128 << 10), before);
  EXPECT_EQ(recorder->seen.filter("detail:"), QStringList{});
  EXPECT_EQ(QDir(snapshots).entryList(QDir::Files).size(), 1);
}

TEST_F(CartSessionTest, SecondRunIsRefusedWhileOneRuns) {
  const QString rom = RomBuilder().romSizeCode(5).write(dir.path(), "game.gb");
  ASSERT_TRUE(cart->run(CartCommands::flashRom(rom)));
  EXPECT_TRUE(cart->changingCard());
  EXPECT_FALSE(cart->run(CartCommands::eraseFlashRom()));
  const CartRunEnd refused = cart->runToEnd(CartCommands::checkCard());
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.lines.empty());
  EXPECT_TRUE(cart->refuseWhenBusy());
  ASSERT_TRUE(cart->waitIdle(120000));
  EXPECT_FALSE(cart->refuseWhenBusy());
  EXPECT_FALSE(cart->changingCard());

  const Recorder& r = *recorder;
  const QString busy = CartSession::kBusyText;
  EXPECT_EQ(r.messages().mid(0, 4), (QStringList{"Flash Cart...", busy, busy, busy}));
  EXPECT_EQ(r.colours[1], kMessageError);
  EXPECT_EQ(r.seen.count("started"), 1);
  EXPECT_EQ(r.seen.count("finished"), 1);
  ASSERT_TRUE(r.end);
  EXPECT_EQ(r.lines().first(), "Flashed rom from " + rom + ".");
  EXPECT_EQ(flash(1 << 20), readFile(rom));
}

// Closing the window while an erase polls a chip that never gets ready: CartSession stops the
// operation where it is (in the poll, or before it), keeps the card and lets it go, and says
// nothing more.
TEST_F(CartSessionTest, DestroyedDuringAnEndlessPollStopsWithoutFinishing) {
  const auto wireOf = [](const QString& trace) { return readFile(trace).trimmed().split('\n'); };
  setup.port.traceFile = path("normal.txt");
  ASSERT_TRUE(cart->runToEnd(CartCommands::eraseFlashRom()).ok);
  const QList<QByteArray> normal = wireOf(setup.port.traceFile);

  setup.port.traceFile = path("wire.txt");
  newSession();
  cart->simulator().setFaults({.statusNeverReady = true});
  ASSERT_TRUE(cart->run(CartCommands::eraseFlashRom()));
  // The erase looks for the chip twice (the card check, then its own); the erase command and
  // its poll come next.
  QEventLoop loop;
  QObject::connect(cart.get(), &CartSession::labelChanged, &loop, [&] {
    if (recorder->seen.count("label1:16Mb") == 2) loop.quit();
  });
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_EQ(recorder->seen.count("label1:16Mb"), 2);
  ASSERT_TRUE(cart->busy());
  cart.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(recorder->seen.count("finished"), 0);
  EXPECT_FALSE(recorder->end);
  // The wire is the normal erase's up to where it stopped, then (in the poll) only reads of the
  // status: a poll that gave up by itself would reset the chip and close the link after it.
  const QList<QByteArray> wire = wireOf(setup.port.traceFile);
  qsizetype same = 0;
  while (same < wire.size() && same < normal.size() && wire[same] == normal[same]) ++same;
  ASSERT_LT(same, normal.size());
  for (qsizetype i = same; i < wire.size(); ++i)
    ASSERT_TRUE(wire[i].startsWith("in 0x37c ")) << i << ": " << wire[i].toStdString();

  // The card folder is free for the next program at once.
  setup.port.traceFile.clear();
  newSession();
  const CartRunEnd next = cart->runToEnd(CartCommands::checkCard());
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(recorder->lines(), QStringList{"GBExchanger Found."});
}

// How a failed command closes: the command's own failure line in the error colour, or the
// error for an error box alone; never the real programmer's time.
TEST_F(CartSessionTest, FailureClosesWithItsLine) {
  const QString noLogo = RomBuilder().poke(0x104, 0).write(dir.path(), "nologo.gb");
  const struct {
    const char* name;
    std::function<void(sim::SimProgrammer&)> fault;
    CartCommand command;
    QStringList lines;
    bool error;
  } cases[] = {
      {"no programmer",
       [](sim::SimProgrammer& s) { s.setFaults({.noProgrammer = true}); },
       CartCommands::checkCard(),
       {"GBExchanger Not Found."},
       false},
      {"no logo", {}, CartCommands::flashRom(noLogo), {"Failed to flash rom."}, false},
      {"missing file", {}, CartCommands::flashRom(path("missing.gb")), {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    newSession(QString("card-") + c.name);
    if (c.fault) c.fault(cart->simulator());
    runOnWorker(c.command);
    ASSERT_TRUE(recorder->end);
    EXPECT_FALSE(recorder->end->ok);
    EXPECT_EQ(bool(recorder->end->error), c.error);
    EXPECT_EQ(recorder->lines(), c.lines);
    for (const CartLine& line : recorder->end->lines) EXPECT_EQ(line.colour, kMessageError);
  }
}

// What happens to the virtual card as the port opens (a card of another chip put aside) is a
// note of its own, not one of the operation's lines.
TEST_F(CartSessionTest, CardPutAsideIsANote) {
  EXPECT_TRUE(cart->runToEnd(CartCommands::checkCard()).ok);  // a 16Mb card in the folder
  setup.port.chip = ChipModel::Flash4Mb;
  newSession();
  recorder->seen.clear();
  EXPECT_TRUE(cart->runToEnd(CartCommands::checkCard()).ok);
  const QStringList notes = recorder->seen.filter(QRegularExpression("^note:"));
  ASSERT_EQ(notes.size(), 2);
  EXPECT_TRUE(notes[0].startsWith("note:The virtual card holds a 16Mb chip, not 4Mb")) << notes[0].toStdString();
  EXPECT_TRUE(notes[1].startsWith("note:SRAM of the 16Mb card saved to ")) << notes[1].toStdString();
  EXPECT_EQ(recorder->messages().filter("virtual card"), QStringList{});
  EXPECT_EQ(cart->caption(LinkHost::Label::FlashRamSize), "4Mb");
}

}  // namespace
}  // namespace quelmix::test
