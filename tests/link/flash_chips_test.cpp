// The chip table against the simulated card and the link: each entry's IDs, size and SRAM banks
// are what a card with that chip answers and what the card check reports.
#include <gtest/gtest.h>

#include "link/CartLink.h"
#include "link/FlashChips.h"
#include "link/sim/SimCardFiles.h"
#include "link/sim/SimProgrammer.h"
#include "support/RecordingHost.h"

namespace quelmix::test {
namespace {

using sim::ChipModel;

struct ChipCase {
  ChipModel card;
  const FlashChip* chip;
};

void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.chip->sizeName; }

class FlashChipEntry : public ::testing::TestWithParam<ChipCase> {
protected:
  FlashChipEntry() : programmer(sim::SimConfig{0x378, GetParam().card, true}), link(&programmer, &host) {}

  sim::SimProgrammer programmer;
  RecordingHost host;
  CartLink link;
};

TEST_P(FlashChipEntry, IsTheChipOfItsCard) {
  const FlashChip& chip = *GetParam().chip;
  EXPECT_EQ(sim::flashChipOf(GetParam().card), &chip);
  EXPECT_EQ(&flashChip(chip.id), &chip);
  EXPECT_STREQ(sim::chipWord(GetParam().card), chip.sizeName);
}

TEST_P(FlashChipEntry, SimulatedCardHoldsItsSizeAndSram) {
  const FlashChip& chip = *GetParam().chip;
  EXPECT_EQ(programmer.flash().size(), chip.bytes);
  EXPECT_EQ(programmer.sram().size(), std::size_t(chip.sramBanks) * CartLink::kSramBank);
}

// Read by hand with the entry's own commands, not through the detection.
TEST_P(FlashChipEntry, SimulatedChipAnswersItsIds) {
  const FlashChip& chip = *GetParam().chip;
  ASSERT_TRUE(link.checkCard());  // sets the ports up and leaves the chip reading its array
  link.openLink();
  if (chip.idEntry == IdEntry::SixCycles) {
    link.sendCommand(chip, 0x80);
    link.sendCommand(chip, 0x60);
  } else {
    link.sendCommand(chip, 0x90);
  }
  link.setCartAddress(0x0000);
  EXPECT_EQ(link.readCartData(), chip.maker);
  link.setCartAddress(chip.deviceAt);
  EXPECT_EQ(link.readCartData(), chip.device);
  link.sendCommand(chip, 0xF0);
  link.setCartAddress(0x0000);
  EXPECT_EQ(link.readCartData(), 0xFF);  // the erased array again
}

TEST_P(FlashChipEntry, CardCheckReportsTheEntry) {
  const FlashChip& chip = *GetParam().chip;
  ASSERT_TRUE(link.checkCard());
  EXPECT_EQ(link.flashChip, &chip);
  EXPECT_EQ(link.flashSize, std::int32_t(chip.bytes));
  EXPECT_EQ(link.sramBankCount, chip.sramBanks);
  EXPECT_EQ(host.labelText(LinkHost::Label::FlashRamSize), chip.sizeName);
}

INSTANTIATE_TEST_SUITE_P(Table, FlashChipEntry,
                         ::testing::Values(ChipCase{ChipModel::Flash4Mb, &kW29C040},
                                           ChipCase{ChipModel::Flash16Mb, &kMX29F1610A}),
                         [](const auto& info) { return std::string(info.param.chip->sizeName); });

// A card without a chip: no entry, and the SRAM banks the link takes such a card to have.
TEST(FlashChipTable, CardWithoutChipHasNoEntry) {
  EXPECT_EQ(sim::flashChipOf(ChipModel::None), nullptr);
  sim::SimProgrammer programmer(sim::SimConfig{0x378, ChipModel::None, true});
  RecordingHost host;
  CartLink link(&programmer, &host);
  ASSERT_TRUE(link.checkCard());
  EXPECT_EQ(link.flashChip, nullptr);
  EXPECT_EQ(link.sramBankCount, CartLink::kSramBanksWithoutChip);
  EXPECT_EQ(programmer.sram().size(), std::size_t(CartLink::kSramBanksWithoutChip) * CartLink::kSramBank);
}

// Every entry sits at its own id, and no two chips answer with the same IDs.
TEST(FlashChipTable, EntriesAreInIdOrderAndTellApart) {
  for (int c = 0; c < kFlashChipCount; ++c) {
    EXPECT_EQ(kFlashChips[c]->index(), c);
    for (int d = c + 1; d < kFlashChipCount; ++d)
      EXPECT_FALSE(kFlashChips[c]->maker == kFlashChips[d]->maker && kFlashChips[c]->device == kFlashChips[d]->device);
  }
}

}  // namespace
}  // namespace quelmix::test
