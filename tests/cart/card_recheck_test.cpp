// The second look at the card that a backup or a save makes when its data looks like a card no
// longer there (a wrong global checksum, a last SRAM page of 0xFF). It must see the card as the
// operation's start saw it, also after MBC1 banks 0x20 and up left their upper bits at 0x4000:
// a sound card is not taken for a pulled one, and a pulled card still is.
#include <gtest/gtest.h>

#include <cstdio>

#include "CartBench.h"

namespace quelmix::test {
namespace {

const char* const kNotTheCard = "The card did not answer as at the start (pulled out, or the cable unplugged?)";

// The game with the high byte of its stored global checksum flipped, and the warning for it.
std::vector<std::uint8_t> WrongSum(RomBuilder game, std::string* warning) {
  auto rom = game.Bytes();
  unsigned sum = 0;
  for (std::size_t i = 0; i < rom.size(); ++i)
    if (i != 0x14E && i != 0x14F) sum += rom[i];
  rom[0x14E] ^= 0xFF;
  char text[96];
  std::snprintf(text, sizeof text, "Warning: the backup's global checksum is 0x%04X, the header says 0x%04X.",
                sum & 0xFFFF, rom[0x14E] << 8 | rom[0x14F]);
  *warning = text;
  return rom;
}

TEST(CardRecheck, GameWithAWrongGlobalChecksumBacksUpWhole) {
  struct Case {
    std::uint8_t cartType, romSizeCode;
  };
  // MBC1 with the upper bank bits in use (1 MB, 2 MB), MBC1 without them, and MBC5.
  for (const Case c : {Case{0x01, 5}, Case{0x02, 5}, Case{0x03, 6}, Case{0x01, 4}, Case{0x19, 6}}) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.cartType) << " code " << int(c.romSizeCode));
    CartBench bench(ChipModel::Flash16Mb);
    std::string warning;
    const auto rom = WrongSum(RomBuilder().Title("HOMEBREW").CartType(c.cartType).RomSizeCode(c.romSizeCode), &warning);
    bench.PutOnCard(rom);
    const QString backup = bench.Path("backup.gb");
    ASSERT_TRUE(bench.ops.BackupRom(backup, true)) << testing::PrintToString(bench.Texts());
    EXPECT_EQ(bench.Texts(), Texts{warning});
    EXPECT_TRUE(ReadFile(backup) == QByteArray(reinterpret_cast<const char*>(rom.data()), qsizetype(rom.size())));
  }
}

TEST(CardRecheck, CardPulledInTheUpperBanksStillFails) {
  CartBench bench(ChipModel::Flash16Mb);
  bench.PutOnCard(RomBuilder().Title("PULLED").CartType(0x01).RomSizeCode(5).Bytes());
  // Out of the slot as bank 0x22 is about to be read (each bank is read, then verified): both
  // reads of it and of every later bank are 0xFF, and only the global checksum gives it away.
  bench.host.onPump = [&bench] {
    if (bench.host.actions.size() == 2 * 0x22 + 1 && bench.sim.Faults().pullCardAfter < 0)
      bench.sim.SetFaults({.pullCardAfter = 0});
  };
  const QString backup = bench.Path("backup.gb");
  WriteFile(backup, "the user's earlier backup");
  EXPECT_FALSE(bench.ops.BackupRom(backup, true));
  ASSERT_FALSE(bench.Texts().empty());
  EXPECT_EQ(bench.Texts().back().rfind(kNotTheCard, 0), 0u) << bench.Texts().back();
  EXPECT_TRUE(ReadFile(backup) == "the user's earlier backup");
}

// A save whose last page really is all 0xFF, from a card with a 1 MB MBC1 game whose upper
// bank bits were left set by a backup just before.
TEST(CardRecheck, SaveEndingInErasedSramIsKept) {
  enum class Save { LastBank, All, Game };
  for (const Save save : {Save::LastBank, Save::All, Save::Game}) {
    SCOPED_TRACE(int(save));
    CartBench bench(ChipModel::Flash16Mb);
    std::string warning;
    // The game asks for 32 KB of the card's 128 KB (RAM size code 3).
    bench.PutOnCard(WrongSum(RomBuilder().Title("SAVES").CartType(0x03).RomSizeCode(5).RamSizeCode(3), &warning));
    bench.FillSram();
    auto& sram = bench.sim.Sram();
    for (int bank : {3, 15}) std::fill(sram.begin() + bank * 8192, sram.begin() + (bank + 1) * 8192, 0xFF);
    ASSERT_TRUE(bench.ops.BackupRom(bench.Path("backup.gb"), true));

    const QString file = bench.Path("save.sav");
    bool saved = false;
    QByteArray expected;
    switch (save) {
      case Save::LastBank:
        saved = bench.ops.SaveSramBank(file, 15);
        expected = bench.SramBytes(15);
        break;
      case Save::All:
        saved = bench.ops.SaveAllSram(file);
        expected = bench.SramBytes(0, 16);
        break;
      case Save::Game:
        saved = bench.ops.SaveGameSram(file);
        expected = bench.SramBytes(0, 4);
        break;
    }
    EXPECT_TRUE(saved) << testing::PrintToString(bench.Texts());
    EXPECT_TRUE(ReadFile(file) == expected);
  }
}

}  // namespace
}  // namespace quelmix::test
