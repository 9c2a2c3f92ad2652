// One virtual card used by several programs at once: real quelmix processes racing on one card
// folder, and a program that keeps its card between operations (as the window does) while a
// command line changes it.
#include <gtest/gtest.h>

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "core/cart/CartCommands.h"
#include "core/cart/CartOps.h"
#include "core/cart/CartPorts.h"
#include "link/CartLink.h"
#include "support/RecordingHost.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using test::readFile;
using test::RomBuilder;
using test::writeFile;

class SharedCard : public ::testing::Test {
protected:
  QString card() const { return dir.filePath("card"); }

  // A quelmix command line on the card, started and left running; --yes: every erase is meant.
  std::unique_ptr<QProcess> start(const QStringList& command) {
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QUELMIX_BINARY,
             QStringList{"--data-dir", dir.path(), "--port", "sim", "--card", card(), "--yes"} + command);
    EXPECT_TRUE(p->waitForStarted(60000));
    return p;
  }
  struct Ended {
    int status;
    QString out;
  };
  static Ended finish(QProcess& p) {
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
  }
  Ended Run(const QStringList& command) { return finish(*start(command)); }

  QTemporaryDir dir;
};

// Either the operation went through and its change is on the card, or it was refused in so
// many words; never both OK and undone.
TEST_F(SharedCard, ChangesOfRacingCommandLinesAreAllKept) {
  const QString game = RomBuilder().romSizeCode(1).write(dir.path(), "game.gb");
  QByteArray save(0x20000, '\0');
  for (int i = 0; i < save.size(); ++i) save[i] = char(i * 7 + 3);
  writeFile(dir.filePath("all.sav"), save);
  ASSERT_EQ(Run({"check"}).status, 0);  // a 16Mb card in the folder
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto flash = start({"flash", game});
    auto load = start({"--no-snapshot", "sram", "load", dir.filePath("all.sav")});
    auto erase = start({"--no-snapshot", "erase", "sram", "--bank", "15"});
    const Ended flashed = finish(*flash), loaded = finish(*load), erased = finish(*erase);
    const QByteArray flashBin = readFile(card() + "/flash.bin"), sramBin = readFile(card() + "/sram.bin");
    for (const Ended* e : {&flashed, &loaded, &erased})
      if (e->status != 0) {
        EXPECT_TRUE(e->out.contains("is in use by another program")) << e->out.toStdString();
      }
    if (flashed.status == 0) {
      EXPECT_EQ(flashBin.left(0x10000), readFile(game)) << flashed.out.toStdString();
    }
    // The erase of the last bank and the load of all banks: whichever came last shows in bank 15,
    // and the load alone decides banks 0 to 14.
    if (loaded.status == 0) {
      EXPECT_EQ(sramBin.left(15 * 0x2000), save.left(15 * 0x2000)) << loaded.out.toStdString();
    }
    const QByteArray bank15 = sramBin.mid(15 * 0x2000);
    if (erased.status == 0 || loaded.status == 0) {
      EXPECT_TRUE(bank15 == QByteArray(0x2000, '\0') || bank15 == save.mid(15 * 0x2000));
    }
    // Wiped again for the next round, by one program at a time.
    ASSERT_EQ(Run({"--no-snapshot", "erase", "flash"}).status, 0);
    ASSERT_EQ(Run({"--no-snapshot", "erase", "sram"}).status, 0);
  }
}

TEST_F(SharedCard, ACardInUseTooLongIsRefusedInSoManyWords) {
  ASSERT_EQ(Run({"check"}).status, 0);
  QLockFile held(card() + "/card.lock");
  ASSERT_TRUE(held.tryLock());
  const QByteArray before = readFile(card() + "/sram.bin");
  const Ended refused = Run({"erase", "sram"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.contains("The virtual card in " + card() + " is in use by another program"))
      << refused.out.toStdString();
  // Without the folder's name, which is random and may hold those letters itself.
  const QString said = QString(refused.out).replace(card(), "CARD");
  EXPECT_FALSE(said.contains("OK")) << refused.out.toStdString();
  EXPECT_FALSE(said.contains("Not Found")) << refused.out.toStdString();
  held.unlock();
  EXPECT_EQ(readFile(card() + "/sram.bin"), before);
  EXPECT_EQ(Run({"erase", "sram"}).status, 0);
}

// The window keeps its simulator between operations; a command-line flash in between is not
// undone by the window's next operation.
TEST_F(SharedCard, AProgramThatKeepsItsCardSeesAnotherOnesChange) {
  PortChoice choice;
  choice.cardDir = card();
  CartPorts window(choice);
  test::RecordingHost host;
  CartLink link(nullptr, &host);
  CartOps ops(link);
  ops.setPortSource([&] { return window.open(); });
  const KeepCard keep = [&](bool changed) { return window.keepCard(changed); };
  ASSERT_TRUE(runCartCommand(CartCommands::eraseSram(std::nullopt), ops, keep).ok);

  const QString game = RomBuilder().romSizeCode(1).write(dir.path(), "game.gb");
  ASSERT_EQ(Run({"flash", game}).status, 0);

  ASSERT_TRUE(runCartCommand(CartCommands::eraseSram(std::uint8_t{2}), ops, keep).ok);
  EXPECT_EQ(readFile(card() + "/flash.bin").left(0x10000), readFile(game));
  EXPECT_EQ(window.simulator().flash()[0x134], std::uint8_t(readFile(game)[0x134]));
}

// A card folder whose files cannot be used says what is wrong and how to start afresh, and
// keeps the files as they are.
TEST_F(SharedCard, AnUnusableCardSaysWhatIsWrongWithIt) {
  ASSERT_EQ(Run({"check"}).status, 0);
  QFile(card() + "/sram.bin").resize(100);
  const Ended damaged = Run({"check"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_TRUE(damaged.out.contains("The virtual card cannot be used: ")) << damaged.out.toStdString();
  EXPECT_TRUE(damaged.out.contains("sram.bin holds 100 bytes")) << damaged.out.toStdString();
  EXPECT_TRUE(damaged.out.contains("To start with a new card, move the folder " + card() + " away or delete it."))
      << damaged.out.toStdString();
  EXPECT_FALSE(damaged.out.contains("GBExchanger Not Found.")) << damaged.out.toStdString();
  EXPECT_EQ(QFileInfo(card() + "/sram.bin").size(), 100);
}

}  // namespace
}  // namespace quelmix
