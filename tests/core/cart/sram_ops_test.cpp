#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include "core/cart/CartBench.h"

namespace quelmix::test {
namespace {

int banksOf(ChipModel chip) { return chip == ChipModel::Flash16Mb ? 16 : 4; }

class SramOps : public testing::TestWithParam<ChipModel> {
protected:
  SramOps() : bench(GetParam()) { bench.fillSram(); }
  QByteArray bytes(int size, char fill) { return QByteArray(size, fill); }
  CartBench bench;
};

TEST_P(SramOps, AllBanksSavedErasedAndLoadedBackToTheirPlaces) {
  const int banks = banksOf(GetParam());
  const QByteArray before = bench.sramBytes(0, banks);
  const QString file = bench.path("all.sav");
  ASSERT_TRUE(bench.ops.saveAllSram(file));
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(QFileInfo(file).size(), banks * 8192);

  ASSERT_TRUE(bench.ops.eraseAllSram());
  EXPECT_EQ(bench.sramBytes(0, banks), QByteArray(banks * 8192, '\0'));
  ASSERT_TRUE(bench.ops.loadAllSram(file));
  EXPECT_EQ(bench.sramBytes(0, banks), before);
  EXPECT_EQ(bench.texts(), Texts{});
}

TEST_P(SramOps, OneBankMovesUnchangedToAnotherBank) {
  const QByteArray bank2 = bench.sramBytes(2);
  const QByteArray bank1 = bench.sramBytes(1);
  const QString file = bench.path("bank2.sav");
  ASSERT_TRUE(bench.ops.saveSramBank(file, 2));
  EXPECT_EQ(readFile(file), bank2);
  ASSERT_TRUE(bench.ops.loadSramBank(file, 0));
  EXPECT_EQ(bench.sramBytes(0), bank2);
  EXPECT_EQ(bench.sramBytes(1), bank1);

  const int last = banksOf(GetParam()) - 1;
  ASSERT_TRUE(bench.ops.eraseSramBank(std::uint8_t(last)));
  EXPECT_EQ(bench.sramBytes(last), QByteArray(8192, '\0'));
  EXPECT_EQ(bench.sramBytes(1), bank1);
  EXPECT_EQ(bench.texts(), Texts{});
}

TEST_P(SramOps, BankBeyondTheCardIsRefusedBeforeAnyFileIsTouched) {
  const int banks = banksOf(GetParam());
  const QByteArray before = bench.sramBytes(0, banks);
  const QString saveTo = bench.path("new.sav");
  const QString missing = bench.path("missing.sav");
  const auto beyond = std::uint8_t(banks);
  EXPECT_FALSE(bench.ops.saveSramBank(saveTo, beyond));
  EXPECT_FALSE(bench.ops.loadSramBank(missing, beyond));
  EXPECT_FALSE(bench.ops.eraseSramBank(beyond));
  EXPECT_EQ(bench.texts(), Texts(3, "Invalid SRAM Bank Number"));
  EXPECT_FALSE(CartBench::exists(saveTo));
  EXPECT_EQ(bench.sramBytes(0, banks), before);
}

// Each file is read whole before the card is written: a file that is missing or too short for
// what the load writes is refused with its size and changes nothing; a longer one loads its start
// and says what was left out.
TEST_P(SramOps, ShortFilesAndMissingFilesChangeNothing) {
  const int banks = banksOf(GetParam());
  const QByteArray before = bench.sramBytes(0, banks);
  const QString short8k = writeFile(bench.path("short.sav"), QByteArray(8191, 'x'));
  EXPECT_FALSE(bench.ops.loadSramBank(short8k, 1));
  EXPECT_EQ(bench.texts(), Texts{"Could not read 8k from file " + short8k.toStdString() +
                                 ": it holds 8191 bytes, a bank takes 8192; nothing was written."});
  EXPECT_EQ(bench.sramBytes(0, banks), before);

  // One bank short of the card's banks: not one group is written.
  bench.host.messages.clear();
  const QString shortAll = writeFile(bench.path("short-all.sav"), QByteArray((banks - 1) * 8192, 'y'));
  EXPECT_FALSE(bench.ops.loadAllSram(shortAll));
  EXPECT_EQ(bench.texts(), Texts{"error reading file " + shortAll.toStdString() + ": it holds " +
                                 std::to_string((banks - 1) * 8192) + " bytes, the card's " + std::to_string(banks) +
                                 " SRAM banks take " + std::to_string(banks * 8192) + "; nothing was written."});
  EXPECT_EQ(bench.sramBytes(0, banks), before);

  bench.host.messages.clear();
  const QString missing = bench.path("missing.sav");
  EXPECT_FALSE(bench.ops.loadSramBank(missing, 0));
  EXPECT_FALSE(bench.ops.loadAllSram(missing));
  EXPECT_EQ(bench.texts(), Texts(2, "Could not open file " + missing.toStdString() + ": No such file or directory"));
  EXPECT_EQ(bench.sramBytes(0, banks), before);

  // A 32 KB file in one bank: its first 8 KB, and a word about the rest.
  bench.host.messages.clear();
  QByteArray four;
  for (char c : {'a', 'b', 'c', 'd'}) four += QByteArray(8192, c);
  const QString file32k = writeFile(bench.path("four.sav"), four);
  ASSERT_TRUE(bench.ops.loadSramBank(file32k, 3));
  EXPECT_EQ(bench.sramBytes(3), QByteArray(8192, 'a'));
  EXPECT_EQ(bench.texts(),
            Texts{file32k.toStdString() + " holds 32768 bytes; its first 8192 were loaded, the rest was left out."});
}

TEST(SramOps16, AllBanksFromA32KFileIsRefusedBeforeAnythingIsWritten) {
  CartBench bench(ChipModel::Flash16Mb);
  bench.fillSram();
  const QByteArray before = bench.sramBytes(0, 16);
  QByteArray four;
  for (char c : {'a', 'b', 'c', 'd'}) four += QByteArray(8192, c);
  const QString file = writeFile(bench.path("four.sav"), four);
  bench.ops.setSnapshotDir(bench.path("snapshots"));
  EXPECT_FALSE(bench.ops.loadAllSram(file));
  EXPECT_EQ(bench.texts(), Texts{"error reading file " + file.toStdString() +
                                 ": it holds 32768 bytes, the card's 16 SRAM banks take 131072; nothing was written."});
  EXPECT_EQ(bench.sramBytes(0, 16), before);
  // Refused before the card was touched: no snapshot pushes out an older one.
  EXPECT_FALSE(CartBench::exists(bench.path("snapshots")));
}

TEST_P(SramOps, SnapshotOfTheWholeSramBeforeEveryLoadAndErase) {
  const int banks = banksOf(GetParam());
  const QString snapshots = bench.path("snapshots");
  bench.ops.setSnapshotDir(snapshots);
  const QString bankFile = writeFile(bench.path("bank.sav"), QByteArray(8192, 'z'));
  const QString allFile = writeFile(bench.path("all.sav"), QByteArray(banks * 8192, 'y'));

  const std::function<bool()> changes[] = {
      [&] { return bench.ops.loadSramBank(bankFile, 1); },
      [&] { return bench.ops.loadAllSram(allFile); },
      [&] { return bench.ops.eraseSramBank(0); },
      [&] { return bench.ops.eraseAllSram(); },
  };
  int count = 0;
  for (const auto& change : changes) {
    const QByteArray before = bench.sramBytes(0, banks);
    ASSERT_TRUE(change());
    ++count;
    const QString snapshot = bench.ops.lastSnapshot();
    EXPECT_TRUE(snapshot.startsWith(snapshots + "/sram-")) << snapshot.toStdString();
    EXPECT_EQ(readFile(snapshot), before);
    EXPECT_EQ(QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files).size(), count);
  }
  // Saving changes nothing on the card: no snapshot.
  ASSERT_TRUE(bench.ops.saveAllSram(bench.path("out.sav")));
  EXPECT_EQ(QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files).size(), count);
  EXPECT_EQ(bench.texts(), Texts{});
}

TEST(SramSnapshots, UnwritableSnapshotStopsTheChange) {
  CartBench bench(ChipModel::Flash4Mb);
  bench.fillSram();
  const QByteArray before = bench.sramBytes(0, 4);
  // A file where the snapshot folder should be.
  const QString blocked = writeFile(bench.path("snapshots"), "a file");
  bench.ops.setSnapshotDir(blocked);
  EXPECT_FALSE(bench.ops.eraseAllSram());
  const Texts texts = bench.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Could not write SRAM snapshot " + blocked.toStdString() + "/sram-", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("; nothing was changed."), std::string::npos);
  EXPECT_EQ(bench.sramBytes(0, 4), before);
}

TEST(SramSnapshots, NoProgrammerMeansNoSnapshotAndTheUsualSilentFailure) {
  CartBench bench;
  bench.sim.setFaults({.noProgrammer = true});
  bench.ops.setSnapshotDir(bench.path("snapshots"));
  EXPECT_FALSE(bench.ops.eraseAllSram());
  EXPECT_FALSE(bench.ops.loadSramBank(bench.path("x.sav"), 0));
  EXPECT_EQ(bench.texts(), Texts{});
  EXPECT_FALSE(CartBench::exists(bench.path("snapshots")));
}

// Fifty typos must not push out the copy of the SRAM as it was: a load refused before the card
// is touched takes no snapshot, and SRAM the newest snapshot holds already is not kept again.
TEST(SramSnapshots, RefusedLoadsAndUnchangedSramStoreNothingNew) {
  CartBench bench(ChipModel::Flash4Mb);
  bench.fillSram();
  const QByteArray before = bench.sramBytes(0, 4);
  const QString snapshots = bench.path("snapshots");
  bench.ops.setSnapshotDir(snapshots);
  const auto count = [&] { return QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files).size(); };
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(bench.ops.loadAllSram(bench.path("typo" + QString::number(i) + ".sav")));
  EXPECT_FALSE(bench.ops.loadSramBank(writeFile(bench.path("short.sav"), "short"), 0));
  EXPECT_EQ(count(), 0);

  const QString save = writeFile(bench.path("all.sav"), QByteArray(4 * 8192, 's'));
  ASSERT_TRUE(bench.ops.loadAllSram(save));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(readFile(bench.ops.lastSnapshot()), before);
  ASSERT_TRUE(bench.ops.loadAllSram(save));  // the SRAM is the save now: one copy of it
  EXPECT_EQ(count(), 2);
  const QString ofTheSave = bench.ops.lastSnapshot();
  ASSERT_TRUE(bench.ops.loadAllSram(save));
  ASSERT_TRUE(bench.ops.eraseSramBank(1));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(bench.ops.lastSnapshot(), ofTheSave);  // named as the copy that holds it
  ASSERT_TRUE(bench.ops.eraseAllSram());           // bank 1 is erased now: SRAM unlike any copy
  EXPECT_EQ(count(), 3);
}

// Gives a snapshot file the time it was written: seconds after the first of 2020.
QString aged(const QString& path, int seconds) {
  QFile file(path);
  EXPECT_TRUE(
      file.open(QIODevice::ReadWrite) &&
      file.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(seconds), QFileDevice::FileModificationTime));
  return path;
}

// Names come from the local clock, which may once have been ahead: the snapshot just taken is
// kept however its name sorts, and the others go by when they were written.
TEST(SramSnapshots, KeptByWhenTakenNotByName) {
  CartBench bench(ChipModel::Flash4Mb);
  const QString snapshots = bench.path("snapshots");
  QDir().mkpath(snapshots);
  for (int i = 0; i < 55; ++i)
    aged(
        writeFile(QDir(snapshots).filePath(QString("sram-29990101-0000%1-000.sav").arg(i, 2, 10, QChar('0'))), "ahead"),
        i);
  bench.ops.setSnapshotDir(snapshots);
  ASSERT_TRUE(bench.ops.eraseSramBank(0));
  const QStringList left = QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files, QDir::Name);
  EXPECT_EQ(left.size(), 50);
  EXPECT_EQ(left.value(0), QFileInfo(bench.ops.lastSnapshot()).fileName());  // today sorts before 2999
  EXPECT_EQ(left.value(1), "sram-29990101-000006-000.sav");                  // the six written first are gone
}

TEST(SramSnapshots, NewestFiftyKept) {
  CartBench bench(ChipModel::Flash4Mb);
  const QString snapshots = bench.path("snapshots");
  QDir().mkpath(snapshots);
  for (int i = 0; i < 60; ++i)
    aged(writeFile(QDir(snapshots).filePath(QString("sram-20200101-0000%1-000.sav").arg(i, 2, 10, QChar('0'))), "old"),
         i);
  bench.ops.setSnapshotDir(snapshots);
  ASSERT_TRUE(bench.ops.eraseSramBank(0));
  const QStringList left = QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files, QDir::Name);
  EXPECT_EQ(left.size(), 50);
  EXPECT_EQ(QDir(snapshots).filePath(left.last()), bench.ops.lastSnapshot());
  EXPECT_EQ(left.first(), "sram-20200101-000011-000.sav");
}

INSTANTIATE_TEST_SUITE_P(BothChips, SramOps, testing::Values(ChipModel::Flash4Mb, ChipModel::Flash16Mb),
                         [](const auto& info) {
                           return info.param == ChipModel::Flash4Mb ? "FourBanks" : "SixteenBanks";
                         });

}  // namespace
}  // namespace quelmix::test
