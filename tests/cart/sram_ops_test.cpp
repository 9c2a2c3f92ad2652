#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include "CartBench.h"

namespace quelmix::test {
namespace {

// 16 banks of 8 KB are 128 KB, 4 are 32 KB. Banks count from 0, so the result is also the first
// number that is out of range.
int BanksOf(ChipModel chip) { return chip == ChipModel::Flash16Mb ? 16 : 4; }

class SramOps : public testing::TestWithParam<ChipModel> {
protected:
  // The SRAM is filled before each case, so that a bank which was moved or wiped by mistake can be
  // told from its neighbours.
  SramOps() : bench(GetParam()) { bench.FillSram(); }
  QByteArray Bytes(int size, char fill) { return QByteArray(size, fill); }
  CartBench bench;
};

TEST_P(SramOps, AllBanksSavedErasedAndLoadedBackToTheirPlaces) {
  const int banks = BanksOf(GetParam());
  const QByteArray before = bench.SramBytes(0, banks);
  const QString file = bench.Path("all.sav");
  ASSERT_TRUE(bench.ops.SaveAllSram(file));
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(QFileInfo(file).size(), banks * 8192);

  // Wiping between save and load is what makes the last comparison count: without it, a load that
  // did nothing would pass. Erased SRAM is zeros, unlike erased flash, which is 0xFF.
  ASSERT_TRUE(bench.ops.EraseAllSram());
  EXPECT_EQ(bench.SramBytes(0, banks), QByteArray(banks * 8192, '\0'));
  ASSERT_TRUE(bench.ops.LoadAllSram(file));
  EXPECT_EQ(bench.SramBytes(0, banks), before);
  EXPECT_EQ(bench.Texts(), Texts{});
}

TEST_P(SramOps, OneBankMovesUnchangedToAnotherBank) {
  const QByteArray bank2 = bench.SramBytes(2);
  const QByteArray bank1 = bench.SramBytes(1);
  const QString file = bench.Path("bank2.sav");
  ASSERT_TRUE(bench.ops.SaveSramBank(file, 2));
  EXPECT_EQ(ReadFile(file), bank2);
  // The file holds bare bytes and no bank number, so the argument alone decides where they go.
  // Bank 1, next to the target, must stay as it was.
  ASSERT_TRUE(bench.ops.LoadSramBank(file, 0));
  EXPECT_EQ(bench.SramBytes(0), bank2);
  EXPECT_EQ(bench.SramBytes(1), bank1);

  // The highest bank that exists, 3 or 15, must still be accepted; the next case tries the one
  // after it.
  const int last = BanksOf(GetParam()) - 1;
  ASSERT_TRUE(bench.ops.EraseSramBank(std::uint8_t(last)));
  EXPECT_EQ(bench.SramBytes(last), QByteArray(8192, '\0'));
  EXPECT_EQ(bench.SramBytes(1), bank1);
  EXPECT_EQ(bench.Texts(), Texts{});
}

TEST_P(SramOps, BankBeyondTheCardIsRefusedBeforeAnyFileIsTouched) {
  const int banks = BanksOf(GetParam());
  const QByteArray before = bench.SramBytes(0, banks);
  const QString saveTo = bench.Path("new.sav");
  const QString missing = bench.Path("missing.sav");
  const auto beyond = std::uint8_t(banks);
  EXPECT_FALSE(bench.ops.SaveSramBank(saveTo, beyond));
  // The file does not exist, but the text is about the bank: the number is checked before the file
  // is opened. The same order keeps SaveSramBank from leaving an empty new.sav behind.
  EXPECT_FALSE(bench.ops.LoadSramBank(missing, beyond));
  EXPECT_FALSE(bench.ops.EraseSramBank(beyond));
  EXPECT_EQ(bench.Texts(), Texts(3, "Invalid SRAM Bank Number"));
  EXPECT_FALSE(CartBench::Exists(saveTo));
  EXPECT_EQ(bench.SramBytes(0, banks), before);
}

// Each file is read whole before the card is written: a file that is missing or too short for
// what the load writes is refused with its size and changes nothing; a longer one loads its start
// and says what was left out.
TEST_P(SramOps, ShortFilesAndMissingFilesChangeNothing) {
  const int banks = BanksOf(GetParam());
  const QByteArray before = bench.SramBytes(0, banks);
  const QString short8k = WriteFile(bench.Path("short.sav"), QByteArray(8191, 'x'));
  EXPECT_FALSE(bench.ops.LoadSramBank(short8k, 1));
  EXPECT_EQ(bench.Texts(), Texts{"Could not read 8k from file " + short8k.toStdString() +
                                 ": it holds 8191 bytes, a bank takes 8192; nothing was written."});
  EXPECT_EQ(bench.SramBytes(0, banks), before);

  // One bank short of the card's banks: not one group is written.
  bench.host.messages.clear();
  const QString shortAll = WriteFile(bench.Path("short-all.sav"), QByteArray((banks - 1) * 8192, 'y'));
  EXPECT_FALSE(bench.ops.LoadAllSram(shortAll));
  EXPECT_EQ(bench.Texts(), Texts{"error reading file " + shortAll.toStdString() + ": it holds " +
                                 std::to_string((banks - 1) * 8192) + " bytes, the card's " + std::to_string(banks) +
                                 " SRAM banks take " + std::to_string(banks * 8192) + "; nothing was written."});
  EXPECT_EQ(bench.SramBytes(0, banks), before);

  bench.host.messages.clear();
  const QString missing = bench.Path("missing.sav");
  EXPECT_FALSE(bench.ops.LoadSramBank(missing, 0));
  EXPECT_FALSE(bench.ops.LoadAllSram(missing));
  EXPECT_EQ(bench.Texts(), Texts(2, "Could not open file " + missing.toStdString() + ": No such file or directory"));
  EXPECT_EQ(bench.SramBytes(0, banks), before);

  // A 32 KB file in one bank: its first 8 KB, and a word about the rest.
  bench.host.messages.clear();
  QByteArray four;
  for (char c : {'a', 'b', 'c', 'd'}) four += QByteArray(8192, c);
  const QString file32k = WriteFile(bench.Path("four.sav"), four);
  ASSERT_TRUE(bench.ops.LoadSramBank(file32k, 3));
  EXPECT_EQ(bench.SramBytes(3), QByteArray(8192, 'a'));
  EXPECT_EQ(bench.Texts(), Texts{file32k.toStdString() + " holds 32768 bytes; its first 8192 were loaded, the rest was left out."});
}

TEST(SramOps16, AllBanksFromA32KFileIsRefusedBeforeAnythingIsWritten) {
  CartBench bench(ChipModel::Flash16Mb);
  bench.FillSram();
  const QByteArray before = bench.SramBytes(0, 16);
  QByteArray four;
  for (char c : {'a', 'b', 'c', 'd'}) four += QByteArray(8192, c);
  const QString file = WriteFile(bench.Path("four.sav"), four);
  bench.ops.SetSnapshotDir(bench.Path("snapshots"));
  EXPECT_FALSE(bench.ops.LoadAllSram(file));
  EXPECT_EQ(bench.Texts(), Texts{"error reading file " + file.toStdString() +
                                 ": it holds 32768 bytes, the card's 16 SRAM banks take 131072; nothing was written."});
  EXPECT_EQ(bench.SramBytes(0, 16), before);
  // Refused before the card was touched: no snapshot pushes out an older one.
  EXPECT_FALSE(CartBench::Exists(bench.Path("snapshots")));
}

TEST_P(SramOps, SnapshotOfTheWholeSramBeforeEveryLoadAndErase) {
  const int banks = BanksOf(GetParam());
  const QString snapshots = bench.Path("snapshots");
  bench.ops.SetSnapshotDir(snapshots);
  const QString bankFile = WriteFile(bench.Path("bank.sav"), QByteArray(8192, 'z'));
  const QString allFile = WriteFile(bench.Path("all.sav"), QByteArray(banks * 8192, 'y'));

  // Wrapped as functions so that the loop can read the SRAM just before each change. They build on
  // one another: the second starts from what the first has left.
  const std::function<bool()> changes[] = {
      [&] { return bench.ops.LoadSramBank(bankFile, 1); },
      [&] { return bench.ops.LoadAllSram(allFile); },
      [&] { return bench.ops.EraseSramBank(0); },
      [&] { return bench.ops.EraseAllSram(); },
  };
  int count = 0;
  for (const auto& change : changes) {
    const QByteArray before = bench.SramBytes(0, banks);
    ASSERT_TRUE(change());
    ++count;
    const QString snapshot = bench.ops.LastSnapshot();
    EXPECT_TRUE(snapshot.startsWith(snapshots + "/sram-")) << snapshot.toStdString();
    // The snapshot covers the whole SRAM even when the change concerns a single bank.
    EXPECT_EQ(ReadFile(snapshot), before);
    // The folder must grow by one file a time, so snapshots taken in quick succession need names
    // of their own.
    EXPECT_EQ(QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files).size(), count);
  }
  // Saving changes nothing on the card: no snapshot.
  ASSERT_TRUE(bench.ops.SaveAllSram(bench.Path("out.sav")));
  EXPECT_EQ(QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files).size(), count);
  EXPECT_EQ(bench.Texts(), Texts{});
}

TEST(SramSnapshots, UnwritableSnapshotStopsTheChange) {
  CartBench bench(ChipModel::Flash4Mb);
  bench.FillSram();
  const QByteArray before = bench.SramBytes(0, 4);
  // A file where the snapshot folder should be.
  const QString blocked = WriteFile(bench.Path("snapshots"), "a file");
  // A folder cannot be made where a file of that name exists, so writing the snapshot fails. The
  // erase must then be given up, as there would be no way back from it.
  bench.ops.SetSnapshotDir(blocked);
  EXPECT_FALSE(bench.ops.EraseAllSram());
  const Texts texts = bench.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Could not write SRAM snapshot " + blocked.toStdString() + "/sram-", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("; nothing was changed."), std::string::npos);
  EXPECT_EQ(bench.SramBytes(0, 4), before);
}

TEST(SramSnapshots, NoProgrammerMeansNoSnapshotAndTheUsualSilentFailure) {
  CartBench bench;
  bench.sim.SetFaults({.noProgrammer = true});
  bench.ops.SetSnapshotDir(bench.Path("snapshots"));
  EXPECT_FALSE(bench.ops.EraseAllSram());
  EXPECT_FALSE(bench.ops.LoadSramBank(bench.Path("x.sav"), 0));
  EXPECT_EQ(bench.Texts(), Texts{});
  // The programmer is looked for before the snapshot, so not even the folder is created.
  EXPECT_FALSE(CartBench::Exists(bench.Path("snapshots")));
}

// Fifty typos must not push out the copy of the SRAM as it was: a load refused before the card
// is touched takes no snapshot, and SRAM the newest snapshot holds already is not kept again.
TEST(SramSnapshots, RefusedLoadsAndUnchangedSramStoreNothingNew) {
  CartBench bench(ChipModel::Flash4Mb);
  bench.FillSram();
  const QByteArray before = bench.SramBytes(0, 4);
  const QString snapshots = bench.Path("snapshots");
  bench.ops.SetSnapshotDir(snapshots);
  const auto count = [&] { return QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files).size(); };
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(bench.ops.LoadAllSram(bench.Path("typo" + QString::number(i) + ".sav")));
  EXPECT_FALSE(bench.ops.LoadSramBank(WriteFile(bench.Path("short.sav"), "short"), 0));
  EXPECT_EQ(count(), 0);

  const QString save = WriteFile(bench.Path("all.sav"), QByteArray(4 * 8192, 's'));
  ASSERT_TRUE(bench.ops.LoadAllSram(save));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(ReadFile(bench.ops.LastSnapshot()), before);
  ASSERT_TRUE(bench.ops.LoadAllSram(save));  // the SRAM is the save now: one copy of it
  EXPECT_EQ(count(), 2);
  const QString ofTheSave = bench.ops.LastSnapshot();
  ASSERT_TRUE(bench.ops.LoadAllSram(save));
  ASSERT_TRUE(bench.ops.EraseSramBank(1));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(bench.ops.LastSnapshot(), ofTheSave);  // named as the copy that holds it
  ASSERT_TRUE(bench.ops.EraseAllSram());  // bank 1 is erased now: SRAM unlike any copy
  EXPECT_EQ(count(), 3);
}

// Gives a snapshot file the time it was written: seconds after the first of 2020.
QString Aged(const QString& path, int seconds) {
  QFile file(path);
  // Opened for reading and writing, which keeps the contents; Qt needs the file open to set its
  // time. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(file.open(QIODevice::ReadWrite) &&
              file.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(seconds), QFileDevice::FileModificationTime));
  return path;
}

// Names come from the local clock, which may once have been ahead: the snapshot just taken is
// kept however its name sorts, and the others go by when they were written.
TEST(SramSnapshots, KeptByWhenTakenNotByName) {
  CartBench bench(ChipModel::Flash4Mb);
  const QString snapshots = bench.Path("snapshots");
  QDir().mkpath(snapshots);
  for (int i = 0; i < 55; ++i)
    Aged(WriteFile(QDir(snapshots).filePath(QString("sram-29990101-0000%1-000.sav").arg(i, 2, 10, QChar('0'))), "ahead"), i);
  bench.ops.SetSnapshotDir(snapshots);
  ASSERT_TRUE(bench.ops.EraseSramBank(0));
  const QStringList left = QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files, QDir::Name);
  // 55 files and the new snapshot make 56, so six must go: those written at seconds 0 to 5. The
  // first one left from 2999 is therefore 000006.
  EXPECT_EQ(left.size(), 50);
  EXPECT_EQ(left.value(0), QFileInfo(bench.ops.LastSnapshot()).fileName());  // today sorts before 2999
  EXPECT_EQ(left.value(1), "sram-29990101-000006-000.sav");  // the six written first are gone
}

TEST(SramSnapshots, NewestFiftyKept) {
  CartBench bench(ChipModel::Flash4Mb);
  const QString snapshots = bench.Path("snapshots");
  QDir().mkpath(snapshots);
  for (int i = 0; i < 60; ++i)
    Aged(WriteFile(QDir(snapshots).filePath(QString("sram-20200101-0000%1-000.sav").arg(i, 2, 10, QChar('0'))), "old"), i);
  bench.ops.SetSnapshotDir(snapshots);
  ASSERT_TRUE(bench.ops.EraseSramBank(0));
  const QStringList left = QDir(snapshots).entryList({"sram-*.sav"}, QDir::Files, QDir::Name);
  // 60 files and the new snapshot make 61, so the eleven oldest go, 000000 to 000010. Here names
  // and times agree, which puts the new one last.
  EXPECT_EQ(left.size(), 50);
  EXPECT_EQ(QDir(snapshots).filePath(left.last()), bench.ops.LastSnapshot());
  EXPECT_EQ(left.first(), "sram-20200101-000011-000.sav");
}

// The function gives each run a readable suffix in place of an index; googletest allows letters,
// digits and underscores in it.
INSTANTIATE_TEST_SUITE_P(BothChips, SramOps, testing::Values(ChipModel::Flash4Mb, ChipModel::Flash16Mb),
                         [](const auto& info) { return info.param == ChipModel::Flash4Mb ? "FourBanks" : "SixteenBanks"; });

}  // namespace
}  // namespace quelmix::test
