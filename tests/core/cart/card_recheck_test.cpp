// The second look at the card that a backup or a save makes when its data looks like a card no
// longer there (a wrong global checksum, a last SRAM page of 0xFF). It must see the card as the
// operation's start saw it, also after MBC1 banks 0x20 and up left their upper bits at 0x4000:
// a sound card is not taken for a pulled one, and a pulled card still is.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/cart/CartBench.h"

namespace quelmix::test {
namespace {

const char* const kNotTheCard = "The card did not answer as at the start (pulled out, or the cable unplugged?)";

// The game with the high byte of its stored global checksum flipped, and the warning for it.
std::vector<std::uint8_t> wrongSum(RomBuilder game, std::string* warning) {
  auto rom = game.bytes();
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
    const auto rom = wrongSum(RomBuilder().title("HOMEBREW").cartType(c.cartType).romSizeCode(c.romSizeCode), &warning);
    bench.putOnCard(rom);
    const QString backup = bench.path("backup.gb");
    ASSERT_TRUE(bench.ops.backupRom(backup, true)) << testing::PrintToString(bench.texts());
    EXPECT_EQ(bench.texts(), Texts{warning});
    EXPECT_TRUE(readFile(backup) == QByteArray(reinterpret_cast<const char*>(rom.data()), qsizetype(rom.size())));
  }
}

TEST(CardRecheck, CardPulledInTheUpperBanksStillFails) {
  CartBench bench(ChipModel::Flash16Mb);
  bench.putOnCard(RomBuilder().title("PULLED").cartType(0x01).romSizeCode(5).bytes());
  // Out of the slot as bank 0x22 is about to be read (each bank is read, then verified): both
  // reads of it and of every later bank are 0xFF, and only the global checksum gives it away.
  bench.host.onPump = [&bench] {
    if (bench.host.actions.size() == 2 * 0x22 + 1 && bench.sim.faults().pullCardAfter < 0)
      bench.sim.setFaults({.pullCardAfter = 0});
  };
  const QString backup = bench.path("backup.gb");
  writeFile(backup, "the user's earlier backup");
  EXPECT_FALSE(bench.ops.backupRom(backup, true));
  ASSERT_FALSE(bench.texts().empty());
  EXPECT_EQ(bench.texts().back().rfind(kNotTheCard, 0), 0u) << bench.texts().back();
  EXPECT_TRUE(readFile(backup) == "the user's earlier backup");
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
    bench.putOnCard(wrongSum(RomBuilder().title("SAVES").cartType(0x03).romSizeCode(5).ramSizeCode(3), &warning));
    bench.fillSram();
    auto& sram = bench.sim.sram();
    for (int bank : {3, 15}) std::fill(sram.begin() + bank * 8192, sram.begin() + (bank + 1) * 8192, 0xFF);
    ASSERT_TRUE(bench.ops.backupRom(bench.path("backup.gb"), true));

    const QString file = bench.path("save.sav");
    bool saved = false;
    QByteArray expected;
    switch (save) {
      case Save::LastBank:
        saved = bench.ops.saveSramBank(file, 15);
        expected = bench.sramBytes(15);
        break;
      case Save::All:
        saved = bench.ops.saveAllSram(file);
        expected = bench.sramBytes(0, 16);
        break;
      case Save::Game:
        saved = bench.ops.saveGameSram(file);
        expected = bench.sramBytes(0, 4);
        break;
    }
    EXPECT_TRUE(saved) << testing::PrintToString(bench.texts());
    EXPECT_TRUE(readFile(file) == expected);
  }
}

}  // namespace
}  // namespace quelmix::test
