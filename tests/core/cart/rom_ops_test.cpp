/*
 * Runs the ROM operations of a cartridge programmer against a simulated card, and judges them by
 * what they return, what they post and what they leave on the chip and on disk. Each test builds a
 * CartBench, sets the card's contents or faults first, then calls an operation on bench.ops. The
 * simulated chip is read through bench.sim, while bench.host keeps the texts, labels and progress
 * the user would see. Posted texts pile up within a bench, so a test that runs a second operation
 * clears them before comparing again.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/cart/CartBench.h"
#include "core/common/QuelmixError.h"
#include "support/RecordingPort.h"

namespace quelmix::test {
namespace {

struct RoundTrip {
  ChipModel chip;
  std::uint8_t cartType;
  std::uint8_t romSizeCode;
};

TEST(RomOps, FlashThenBackupGivesTheFileBack) {
  const RoundTrip cases[] = {
      {ChipModel::Flash4Mb, 0x00, 0},   // 32 KB
      {ChipModel::Flash4Mb, 0x03, 4},   // the whole 512 KB chip
      {ChipModel::Flash16Mb, 0x00, 0},  // 32 KB
      {ChipModel::Flash16Mb, 0x19, 3},  // 256 KB, MBC5
      {ChipModel::Flash16Mb, 0x01, 5},  // 1 MB MBC1: banks 0x20 and up through the upper bits
      {ChipModel::Flash16Mb, 0x03, 6},  // 2 MB MBC1: banks 0x40 and 0x60 too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << int(c.chip) << " code " << int(c.romSizeCode));
    CartBench bench(c.chip);
    // The header's size code doubles from two banks of 16 KB: code 0 gives 2 banks or 32 KB, code
    // 6 gives 128 banks or 2 MB.
    const int banks = 2 << c.romSizeCode;
    const QString rom = RomBuilder().cartType(c.cartType).romSizeCode(c.romSizeCode).write(bench.dir.path(), "game.gb");
    ASSERT_TRUE(bench.ops.flashRom(rom));
    EXPECT_EQ(bench.texts(), Texts{});
    // Flashing ends on the index of the last bank, while the backup below ends on the number of
    // banks: 1 and 2 for a 32 KB file.
    EXPECT_EQ(bench.host.progressMax, banks - 1);
    EXPECT_EQ(bench.host.progressPositions.back(), banks - 1);
    EXPECT_EQ(bench.host.labelText(LinkHost::Label::Task), "");

    const QString backup = bench.path("backup.gb");
    ASSERT_TRUE(bench.ops.backupRom(backup, true));
    EXPECT_EQ(bench.texts(), Texts{});
    EXPECT_EQ(bench.host.progressMax, banks);
    EXPECT_EQ(bench.host.progressPositions.back(), banks);
    EXPECT_EQ(bench.host.labelText(LinkHost::Label::Task), "");
    // Compared inside EXPECT_TRUE, so a mismatch does not print up to 2 MB of bytes twice.
    EXPECT_TRUE(readFile(backup) == readFile(rom));
  }
}

TEST(RomOps, FlashShowsTheWritePassThenTheVerifyPass) {
  CartBench bench(ChipModel::Flash4Mb);
  const QString rom = RomBuilder().write(bench.dir.path(), "game.gb");
  ASSERT_TRUE(bench.ops.flashRom(rom));
  // Write pass 0,1; verify pass from 0 again: 0,0,1; then the full bar.
  EXPECT_EQ(bench.host.progressPositions, (std::vector<int>{0, 1, 0, 0, 1, 1}));
  EXPECT_EQ(bench.host.letters(), "wvwvvv");
}

struct SizeCase {
  ChipModel chip;
  int bytes;
  bool accepted;
};

TEST(RomOps, FileSizeRules) {
  // Fitting the chip is not enough: 49152 bytes are three banks and are refused on the 512 KB
  // chip, as is a single bank on either chip. The largest accepted sizes fill the chip exactly.
  const SizeCase cases[] = {
      {ChipModel::Flash4Mb, 16384, false},   {ChipModel::Flash4Mb, 49152, false},
      {ChipModel::Flash4Mb, 32768, true},    {ChipModel::Flash4Mb, 524288, true},
      {ChipModel::Flash4Mb, 1048576, false}, {ChipModel::Flash16Mb, 16384, false},
      {ChipModel::Flash16Mb, 2097152, true}, {ChipModel::Flash16Mb, 2097152 + 32768, false},
      {ChipModel::Flash16Mb, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << int(c.chip) << " bytes " << c.bytes);
    CartBench bench(c.chip);
    // 0x5A differs from the 0xFF of erased flash, so an erase before the size check would show in
    // the first byte.
    std::fill(bench.sim.flash().begin(), bench.sim.flash().end(), 0x5A);
    // An empty file is first built with one bank and then cut to nothing on the next line.
    const QString rom = RomBuilder().banks(std::max(1, c.bytes / 16384)).write(bench.dir.path(), "game.gb");
    if (c.bytes == 0) QFile(rom).resize(0);
    EXPECT_EQ(bench.ops.flashRom(rom), c.accepted);
    if (c.accepted) continue;
    EXPECT_EQ(bench.texts(), Texts{"filesize error!"});
    EXPECT_EQ(bench.sim.flash().front(), 0x5A) << "nothing is written or erased";
  }
}

TEST(RomOps, Only16MbChipIsErasedBeforeWriting) {
  for (ChipModel chip : {ChipModel::Flash4Mb, ChipModel::Flash16Mb}) {
    CartBench bench(chip);
    // Bank 2 holds an earlier game; the 32 KB file writes banks 0 and 1 only.
    std::fill(bench.sim.flash().begin() + 32768, bench.sim.flash().begin() + 49152, 0x00);
    const QString rom = RomBuilder().write(bench.dir.path(), "game.gb");
    ASSERT_TRUE(bench.ops.flashRom(rom));
    EXPECT_EQ(bench.flashBytes(32768), readFile(rom));
    // Offset 32768 is the first byte of bank 2. The erase turns it to 0xFF on the 16 Mb chip; on
    // the 4 Mb chip the earlier game's 0x00 stays, since the file does not reach that far.
    EXPECT_EQ(bench.sim.flash()[32768], chip == ChipModel::Flash16Mb ? 0xFF : 0x00);
  }
}

TEST(RomOps, MissingFileRaisesTheSystemsErrorAndPostsNothing) {
  CartBench bench;
  const QString missing = bench.path("missing.gb");
  try {
    bench.ops.flashRom(missing);
    // FAIL() returns from the test and throws nothing, so the handler below cannot swallow it. A
    // file that cannot be opened is the caller's to catch: it comes as an exception, not as false
    // with a posted text.
    FAIL() << "no error raised";
  } catch (const QuelmixError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing.toStdString() + ": No such file or directory");
  }
  EXPECT_EQ(bench.texts(), Texts{});
}

TEST(RomOps, NoChipOrNoProgrammerStopsBeforeTheFile) {
  CartBench none(ChipModel::None);
  // Opening this file would throw, as the test above shows, so a plain false proves the chip is
  // looked for first.
  EXPECT_FALSE(none.ops.flashRom(none.path("missing.gb")));  // not even opened
  EXPECT_FALSE(none.ops.eraseFlashRom());
  EXPECT_EQ(none.texts(), Texts{});
  EXPECT_EQ(none.host.labelText(LinkHost::Label::GBExchanger), "Found");
  EXPECT_EQ(none.host.labelText(LinkHost::Label::FlashRamSize), "(Not Found)");

  CartBench absent;
  absent.sim.setFaults({.noProgrammer = true});
  const QString backup = absent.path("backup.gb");
  EXPECT_FALSE(absent.ops.backupRom(backup, true));
  EXPECT_FALSE(absent.ops.flashRom(absent.path("missing.gb")));
  EXPECT_FALSE(absent.ops.checkCard());
  EXPECT_EQ(absent.texts(), Texts{});
  EXPECT_FALSE(CartBench::exists(backup));
  EXPECT_EQ(absent.host.labelText(LinkHost::Label::GBExchanger), "(Not Found)");
}

TEST(RomOps, AutoSizeTakesTheHeaderOtherwiseTheChip) {
  for (ChipModel chip : {ChipModel::Flash4Mb, ChipModel::Flash16Mb}) {
    CartBench bench(chip);
    bench.putOnCard(RomBuilder().romSizeCode(1).bytes());  // a 64 KB game
    const QString header = bench.path("header.gb"), whole = bench.path("whole.gb");
    // With true the header decides: size code 1 means 4 banks, 65536 bytes. With false the whole
    // chip is read, whatever the header says.
    ASSERT_TRUE(bench.ops.backupRom(header, true));
    ASSERT_TRUE(bench.ops.backupRom(whole, false));
    EXPECT_EQ(QFileInfo(header).size(), 65536);
    const qint64 chipSize = chip == ChipModel::Flash4Mb ? 524288 : 2097152;
    EXPECT_EQ(QFileInfo(whole).size(), chipSize);
    EXPECT_EQ(readFile(whole), bench.flashBytes(chipSize));
  }
}

TEST(RomOps, BadHeaderRefusesTheBackupAndLeavesFilesAlone) {
  std::vector<std::uint8_t> allFF(65536, 0xFF);
  // Each ROM trips one check. The poked size byte 0x52 appears in decimal as 82, and its checksums
  // are recomputed so that the size is what gets reported. The last case takes the right checksum
  // from a second builder with the same defaults and adds one.
  const struct {
    std::vector<std::uint8_t> rom;
    const char* message;
  } cases[] = {
      {allFF, "No gameboy game present."},
      {RomBuilder().poke(0x148, 0x52).fixChecksums().bytes(), "Rom size error 82"},
      {RomBuilder().ramSizeCode(5).bytes(), "Ram size error 5"},
      {RomBuilder().poke(0x14D, std::uint8_t(RomBuilder().bytes()[0x14D] + 1)).bytes(), "Checksum error"},
  };
  for (const auto& c : cases) {
    // The header is judged even when the size comes from the chip, so both settings must refuse
    // alike.
    for (bool autoSize : {true, false}) {
      SCOPED_TRACE(c.message);
      CartBench bench;
      bench.putOnCard(c.rom);
      const QString fresh = bench.path("fresh.gb");
      EXPECT_FALSE(bench.ops.backupRom(fresh, autoSize));
      EXPECT_EQ(bench.texts(), Texts{c.message});
      EXPECT_FALSE(CartBench::exists(fresh));

      const QString old = writeFile(bench.path("old.gb"), "earlier backup");
      // Without this the first refusal's text would still be there and the comparison below would
      // see two.
      bench.host.messages.clear();
      EXPECT_FALSE(bench.ops.backupRom(old, autoSize));
      EXPECT_EQ(bench.texts(), Texts{c.message});
      EXPECT_EQ(readFile(old), "earlier backup");
    }
  }
}

TEST(RomOps, BankThatReadsDifferentlyTwiceIsKeptAndReported) {
  CartBench bench;
  bench.putOnCard(RomBuilder().bytes());
  bench.sim.setFaults({.flakyReadAddress = 0x4000 + 10, .flakyReadCount = 1});  // bank 1
  const QString backup = bench.path("backup.gb");
  // A doubtful read does not fail the backup: it returns true with the file at full length, and
  // only the posted texts tell the user.
  ASSERT_TRUE(bench.ops.backupRom(backup, true));
  const Texts texts = bench.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("Verify Error at ", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1], "Bad check-read on backup rom");
  EXPECT_EQ(QFileInfo(backup).size(), 32768);
}

TEST(RomOps, EraseFlashRomEmptiesTheChip) {
  for (ChipModel chip : {ChipModel::Flash4Mb, ChipModel::Flash16Mb}) {
    CartBench bench(chip);
    // A game goes on first, so the final 0xFF bytes come from the erase and not from a chip that
    // was empty already.
    bench.putOnCard(RomBuilder().bytes());
    ASSERT_TRUE(bench.ops.eraseFlashRom());
    EXPECT_TRUE(std::all_of(bench.sim.flash().begin(), bench.sim.flash().end(), [](auto b) { return b == 0xFF; }));
  }
}

TEST(RomOps, FailedProgrammingNamesTheBank) {
  CartBench bench(ChipModel::Flash16Mb);
  bench.sim.setFaults({.stuckBitAddress = 16384 + 5, .stuckBitMask = 0x01});  // bank 1 never takes this bit
  auto bytes = RomBuilder().bytes();
  // The byte has to ask for a 0 in the stuck bit, because erased flash already holds 1 there and a
  // 1 would verify. Offset 16389 divided by 16384 gives the bank in the message, 1.
  bytes[16384 + 5] = 0x00;
  const QString rom = writeFile(bench.path("game.gb"), QByteArray(reinterpret_cast<const char*>(bytes.data()), 32768));
  EXPECT_FALSE(bench.ops.flashRom(rom));
  ASSERT_FALSE(bench.texts().empty());
  EXPECT_EQ(bench.texts().back(), "write cart error at bank 1");
}

TEST(RomOps, FailedEraseOf16MbChip) {
  CartBench bench(ChipModel::Flash16Mb);
  bench.sim.setFaults({.eraseFails = true});
  const QString rom = RomBuilder().write(bench.dir.path(), "game.gb");
  EXPECT_FALSE(bench.ops.flashRom(rom));
  ASSERT_FALSE(bench.texts().empty());
  EXPECT_EQ(bench.texts().back(), "Failed to erase 16Mb flash");
  // The same fault has its own text in each operation, so the first one's messages are dropped
  // before the erase is tried alone.
  bench.host.messages.clear();
  EXPECT_FALSE(bench.ops.eraseFlashRom());
  EXPECT_EQ(bench.texts().back(), "erase error!!!");
}

// A port the platform refuses ends the operation with the port's own text.
TEST(RomOps, PortErrorEndsTheOperationWithItsText) {
  CartBench bench;
  RefusedPort refused("Cannot open /dev/parport0: Permission denied");
  bench.ops.setPortSource([&]() -> Port* { return &refused; });
  const QString backup = bench.path("backup.gb");
  EXPECT_FALSE(bench.ops.backupRom(backup, true));
  EXPECT_FALSE(bench.ops.checkCard());
  // The backup file does not exist, yet the port's text is expected and not a missing-file one:
  // the port is asked for before the file is opened.
  EXPECT_FALSE(bench.ops.loadAllSram(backup));
  EXPECT_EQ(bench.texts(), Texts(3, "Cannot open /dev/parport0: Permission denied"));
  EXPECT_FALSE(CartBench::exists(backup));

  bench.host.messages.clear();
  // Here the source itself throws instead of returning a port that refuses. The operation must
  // turn that into a posted text and false as well, not let it escape.
  bench.ops.setPortSource([]() -> Port* { throw PortError("No parallel port at 0x378"); });
  EXPECT_FALSE(bench.ops.eraseFlashRom());
  EXPECT_EQ(bench.texts(), Texts{"No parallel port at 0x378"});
}

}  // namespace
}  // namespace quelmix::test
