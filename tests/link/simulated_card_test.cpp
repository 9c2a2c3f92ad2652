// The link against the simulated programmer: what ends up on the card, and what the link
// reports, for both chips, the card without a chip, no programmer, and the injected faults.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "cart/link/CartLink.h"
#include "cart/sim/SimProgrammer.h"
#include "support/LinkWire.h"
#include "support/RecordingHost.h"
#include "support/RecordingPort.h"

namespace quelmix::test {
namespace {

using sim::ChipModel;
using Label = LinkHost::Label;
using Messages = std::vector<std::string>;

// The link's port traffic passes through the recorder on its way to the simulated programmer, so
// one run can be judged by the flash contents, the port trace and the host's messages together.
// The recorder and the link hold pointers to members declared before them, so the declaration
// order has to stay.
class SimulatedCard : public ::testing::Test {
protected:
  // The port base must agree with the 0x378 given to LinkWire in the trace checks: the expected
  // patterns are built for that base and would match nothing on another one.
  explicit SimulatedCard(ChipModel chip = ChipModel::Flash16Mb) : programmer(sim::SimConfig{0x378, chip, true}) {}

  // The card check the cartridge operations start with; the trace starts after it.
  void Check(bool expectFound = true) {
    // A failed ASSERT_EQ leaves only this helper. Called from SetUp it also keeps the test body
    // from running; called from a test body, the body goes on with the old trace.
    ASSERT_EQ(link.CheckCard(), expectFound);
    recorder.Clear();
    host.messages.clear();
    host.actions.clear();
  }

  // A fixed seed makes a failing run repeatable, and a seed of its own gives each bank different
  // bytes, so data written to the wrong bank shows in BankHoldsBuffer.
  void FillBuffer(unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < CartLink::kRomBank; ++i) link.Buffer[i] = static_cast<std::uint8_t>(random());
  }
  bool BankHoldsBuffer(int bank) {
    const auto& flash = programmer.Flash();
    return std::equal(link.Buffer.begin(), link.Buffer.begin() + CartLink::kRomBank,
                      flash.begin() + bank * CartLink::kRomBank);
  }

  // Programs each bank from a buffer of its own and checks the card, the indicator and the
  // number of units written; prints what one bank costs on the simulator.
  void ProgramWholeBanks(const char* chip, std::initializer_list<int> banks, int unitsPerBank) {
    for (int bank : banks) {
      // Seeds are 128, 129 and 255 for 16Mb banks 0, 1 and 127, so a buffer left from the bank
      // before cannot pass as this one's.
      FillBuffer(static_cast<unsigned>(bank) + unitsPerBank);
      host.actions.clear();
      // UnitWrites and Accesses read the whole trace, so it is emptied for each bank to keep the
      // counts per bank.
      recorder.Clear();
      programmer.ResetCounters();
      EXPECT_TRUE(link.ProgramBank(static_cast<std::uint8_t>(bank))) << bank;
      EXPECT_TRUE(BankHoldsBuffer(bank)) << bank;
      // One write action followed by one verify action; a bank given up while writing leaves just
      // "w".
      EXPECT_EQ(host.Letters(), "wv");
      EXPECT_EQ(UnitWrites(), unitsPerBank);
      std::cout << chip << " bank " << bank << " on the simulator: " << recorder.Accesses() << " port accesses, "
                << programmer.SimMicros() << " simulated us\n";
    }
    // The messages are not cleared inside the loop, so this one check covers every bank programmed
    // above.
    EXPECT_TRUE(host.messages.empty());
  }

  // Unit writes in the recorded trace: every R2 <- 0x83 starts one.
  int UnitWrites() const {
    // Slides the port sequence of that register write along the trace and counts the places where
    // it matches in full. Retries are counted too, which is how the fault tests see them.
    const auto& t = recorder.trace;
    const LinkWire blockMode = LinkWire(0x378).R(2, 0x83);
    const auto& pattern = blockMode.Accesses();
    int count = 0;
    // Written as a sum because the sizes are unsigned: t.size() - pattern.size() would wrap to a
    // huge number for a trace shorter than the pattern.
    for (std::size_t i = 0; i + pattern.size() <= t.size(); ++i)
      if (std::equal(pattern.begin(), pattern.end(), t.begin() + static_cast<long>(i))) ++count;
    return count;
  }

  sim::SimProgrammer programmer;
  RecordingPort recorder{&programmer};
  RecordingHost host;
  CartLink link{&recorder, &host};
};

// ---- Detection

struct DetectCase {
  const char* name;
  ChipModel chip;
  bool programmer;
  bool found;
  // 0 is the 4Mb chip, 1 the 16Mb chip and 2 no known chip. This field, flashSize and sramBanks
  // are compared only when found is true.
  std::uint8_t chipKind;
  const char* flashLabel;
  std::int32_t flashSize;
  std::int32_t sramBanks;
};

class SimDetection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(SimDetection, CardCheckFindsWhatIsThere) {
  const DetectCase& c = GetParam();
  sim::SimProgrammer programmer(sim::SimConfig{0x278, c.chip, c.programmer});
  RecordingHost host;
  // The link must look where the simulated programmer listens, and this test uses another base
  // than the fixture.
  host.portBase = 0x278;
  CartLink link(&programmer, &host);
  EXPECT_EQ(link.CheckCard(), c.found);
  EXPECT_EQ(host.LabelText(Label::GBExchanger), c.found ? "Found" : "(Not Found)");
  EXPECT_EQ(host.LabelText(Label::FlashRamSize), c.flashLabel);
  if (c.found) {
    EXPECT_EQ(link.ChipKind, c.chipKind);
    EXPECT_EQ(link.FlashSize, c.flashSize);
    EXPECT_EQ(link.SramBankCount, c.sramBanks);
  }
  EXPECT_TRUE(host.messages.empty());
  // The chip is left reading its array: bank 0 reads back as stored.
  if (c.found && c.chip != ChipModel::None) {
    // Stored straight into the simulated array after the check, so the value can reach the buffer
    // only if the chip really answers with its contents.
    programmer.Flash()[0x0123] = 0x5A;
    link.ReadBank(0);
    EXPECT_EQ(link.Buffer[0x0123], 0x5A);
    EXPECT_EQ(link.Buffer[0], programmer.Flash()[0]);
  }
}

// A card without a chip still counts as found, with four SRAM banks; only the row without a
// programmer expects the check to fail.
INSTANTIATE_TEST_SUITE_P(Link, SimDetection,
                         ::testing::Values(DetectCase{"Chip4Mb", ChipModel::Flash4Mb, true, true, 0, "4Mb", 524288, 4},
                                           DetectCase{"Chip16Mb", ChipModel::Flash16Mb, true, true, 1, "16Mb", 2097152, 16},
                                           DetectCase{"NoChip", ChipModel::None, true, true, 2, "(Not Found)", 0, 4},
                                           DetectCase{"NoProgrammer", ChipModel::Flash16Mb, false, false, 2, "(Not Found)", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 4Mb chip whose device code reads wrong once: the 16Mb identification follows, no chip is
// taken as found, and the next card check finds the chip again.
TEST(SimDetectionFaults, ManufacturerCodeWithoutDeviceCodeIsNoChip) {
  sim::SimProgrammer programmer(sim::SimConfig{0x378, ChipModel::Flash4Mb, true});
  RecordingPort spoiler(&programmer);
  int dataReads = 0;
  spoiler.answer = [&](std::uint16_t port) {
    // The read is passed on even when its answer is replaced, so the simulator goes through the
    // same states as in an undisturbed check. Only reads of 0x37C advance the counter, since the
    // port is compared first.
    const std::uint8_t value = programmer.PortIn(port);
    return (port == 0x37C && ++dataReads == 4) ? std::uint8_t{0x45} : value;  // probe 2, 0xDA, then 0x46
  };
  RecordingHost host;
  CartLink link(&spoiler, &host);
  // The result tells whether the programmer answered, not whether a chip was identified; ChipKind
  // tells that.
  EXPECT_TRUE(link.CheckCard());
  EXPECT_EQ(link.ChipKind, 2);
  EXPECT_EQ(host.LabelText(Label::FlashRamSize), "(Not Found)");
  spoiler.answer = nullptr;
  EXPECT_TRUE(link.CheckCard());
  EXPECT_EQ(link.ChipKind, 0);
}

// ---- Programming and erase

class Sim16Mb : public SimulatedCard {
protected:
  Sim16Mb() : SimulatedCard(ChipModel::Flash16Mb) {}
  // ProgramBank goes by the chip kind found here; with kind 2 it does nothing, as
  // NoKnownChipProgramsNothing shows.
  void SetUp() override { Check(); }
};

class Sim4Mb : public SimulatedCard {
protected:
  Sim4Mb() : SimulatedCard(ChipModel::Flash4Mb) {}
  void SetUp() override { Check(); }
};

TEST_F(Sim16Mb, EraseThenProgramWritesAndVerifiesWholeBanks) {
  // Starts from all zeros so that the erase has to change every byte to give 0xFF.
  std::fill(programmer.Flash().begin(), programmer.Flash().end(), 0x00);
  ASSERT_TRUE(link.EraseFlash());
  EXPECT_TRUE(std::all_of(programmer.Flash().begin(), programmer.Flash().end(), [](auto b) { return b == 0xFF; }));
  // A 16 KB bank takes 128 units of 128 bytes. Bank 127 is the last of the 2 MB chip.
  ProgramWholeBanks("16Mb", {0, 1, 127}, 128);
}

// Here a unit is a 256-byte page, so a bank takes 64, and bank 31 is the last of 512 KB. No erase
// comes first, unlike in the 16Mb tests.
TEST_F(Sim4Mb, ProgramWritesAndVerifiesWholeBanksWithoutErase) { ProgramWholeBanks("4Mb", {0, 1, 31}, 64); }

TEST_F(Sim4Mb, EraseLeavesTheChipBlank) {
  std::fill(programmer.Flash().begin(), programmer.Flash().end(), 0x12);
  EXPECT_TRUE(link.EraseFlash());
  EXPECT_TRUE(std::all_of(programmer.Flash().begin(), programmer.Flash().end(), [](auto b) { return b == 0xFF; }));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(Sim4Mb, PageThatFailsOnceIsWrittenTwice) {
  FillBuffer(7);
  // Page 3 of bank 2, at 2 * 0x4000 + 0x300 = 0x8300. It fails once, so the bank costs 64 + 1 unit
  // writes.
  programmer.SetFaults({.failPageWrites = 1, .failPageAddress = 2 * CartLink::kRomBank + 3 * 256});
  EXPECT_TRUE(link.ProgramBank(2));
  EXPECT_EQ(UnitWrites(), 65);
  EXPECT_TRUE(BankHoldsBuffer(2));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(Sim4Mb, PageThatNeverAgreesEndsAfterSixteenWrites) {
  FillBuffer(8);
  programmer.SetFaults({.failPageWrites = 1000});
  EXPECT_FALSE(link.ProgramBank(1));
  // The count includes the first attempt. All sixteen go to one page, and the bank is given up
  // there without going on to the verify action.
  EXPECT_EQ(UnitWrites(), 16);
  EXPECT_EQ(host.Texts(), Messages{"retry write error!!!"});
  EXPECT_EQ(host.Letters(), "w");
}

TEST_F(Sim16Mb, HalfPageThatFailsOnceIsWrittenTwice) {
  ASSERT_TRUE(link.EraseFlash());
  recorder.Clear();
  FillBuffer(9);
  // The upper half of page 10 in bank 5: 0x14000 + 0xA00 + 0x80 = 0x14A80. Only that half page is
  // repeated, giving 128 + 1 writes.
  programmer.SetFaults({.failPageWrites = 1, .failPageAddress = 5 * CartLink::kRomBank + 10 * 256 + 0x80});
  EXPECT_TRUE(link.ProgramBank(5));
  EXPECT_EQ(UnitWrites(), 129);
  EXPECT_TRUE(BankHoldsBuffer(5));
}

TEST_F(Sim16Mb, HalfPageThatNeverAgreesEndsAfterFourWrites) {
  ASSERT_TRUE(link.EraseFlash());
  recorder.Clear();
  FillBuffer(10);
  programmer.SetFaults({.failPageWrites = 1000});
  EXPECT_FALSE(link.ProgramBank(3));
  // The 16Mb chip gets four attempts in all for a half page, against sixteen for a 4Mb page, and
  // the message differs too.
  EXPECT_EQ(UnitWrites(), 4);
  EXPECT_EQ(host.Texts(), Messages{"Write failed... after retries."});
}

TEST_F(Sim16Mb, FlakyReadBackIsRewrittenAndTheBankPasses) {
  ASSERT_TRUE(link.EraseFlash());
  recorder.Clear();
  FillBuffer(11);
  // The stored byte is right and only one read of it is wrong, yet the link cannot tell the two
  // apart and writes the half page again, hence 129.
  programmer.SetFaults({.flakyReadAddress = 4 * CartLink::kRomBank + 200, .flakyReadCount = 1});
  EXPECT_TRUE(link.ProgramBank(4));
  EXPECT_EQ(UnitWrites(), 129);
  EXPECT_TRUE(host.messages.empty());
}

struct StatusCase {
  const char* name;
  std::uint8_t status;
  bool ok;
  Messages programMessages;
};

class Sim16MbStatus : public Sim16Mb, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Sim16MbStatus, ProgrammingFollowsTheStatusByte) {
  ASSERT_TRUE(link.EraseFlash());
  FillBuffer(12);
  // Set after the erase, which waits on the status as well and would otherwise fail before the
  // bank is programmed.
  programmer.SetFaults({.statusOverride = GetParam().status});
  EXPECT_EQ(link.ProgramBank(6), GetParam().ok);
  EXPECT_EQ(host.Texts(), GetParam().programMessages);
}

// 0x80 means ready, 0x20 an erase failure and 0x10 a program failure. With both failure bits set,
// as in 0xB0 = 0x80 + 0x20 + 0x10, the erase failure is the one reported; the low bits of 0x83 do
// not matter.
INSTANTIATE_TEST_SUITE_P(
    Link, Sim16MbStatus,
    ::testing::Values(StatusCase{"Ready83", 0x83, true, {}},
                      StatusCase{"EraseBitA0", 0xA0, false, {"Fail in erase!!!", "write error wait status!!!"}},
                      StatusCase{"BothBitsB0", 0xB0, false, {"Fail in erase!!!", "write error wait status!!!"}},
                      StatusCase{"ProgramBit90", 0x90, false, {"Fail in program flashRam!!!", "write error wait status!!!"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sim16Mb, ProgramFailureBitFailsTheBank) {
  ASSERT_TRUE(link.EraseFlash());
  programmer.SetFaults({.programFailBit = true});
  EXPECT_FALSE(link.ProgramBank(0));
  EXPECT_EQ(host.Texts(), (Messages{"Fail in program flashRam!!!", "write error wait status!!!"}));
}

TEST_F(Sim16Mb, FailedEraseReportsStatusThenEraseErrorAndResetsTheChip) {
  // Address 0x4567 is offset 0x0567 of bank 1. The failed erase leaves the byte in place, so it
  // can show below that the chip reads its array again.
  programmer.Flash()[0x4567] = 0x12;
  programmer.SetFaults({.eraseFails = true});
  EXPECT_FALSE(link.EraseFlash());
  EXPECT_EQ(host.Texts(), (Messages{"Fail in erase!!!", "erase error!!!"}));
  const LinkWire reset = LinkWire(0x378, "Reset16Mb");
  // Has to be an ASSERT: with a shorter trace the iterator arithmetic below would start before the
  // beginning.
  ASSERT_GE(recorder.trace.size(), reset.Size());
  const std::vector<PortAccess> tail(recorder.trace.end() - static_cast<long>(reset.Size()), recorder.trace.end());
  EXPECT_TRUE(SameTraffic(tail, reset));
  link.ReadBank(1);  // back in reading state
  EXPECT_EQ(link.Buffer[0x0567], 0x12);
}

TEST_F(Sim16Mb, StatusThatNeverBecomesReadyEndsWithinTheBound) {
  // Lowered so that the polling gives up quickly. The bound is what ends the wait, as the
  // simulated chip never reports ready.
  link.StatusPollLimit = 5000;
  programmer.SetFaults({.statusNeverReady = true});
  EXPECT_FALSE(link.EraseFlash());
  EXPECT_EQ(host.Texts(), (Messages{"Flash status never became ready.", "erase error!!!"}));
  host.messages.clear();
  EXPECT_FALSE(link.ProgramBank(0));
  EXPECT_EQ(host.Texts(), (Messages{"Flash status never became ready.", "write error wait status!!!"}));
}

TEST_F(Sim4Mb, ChipThatNeverStopsTogglingFailsTheErase) {
  link.TogglePollLimit = 5000;
  programmer.SetFaults({.statusNeverReady = true});
  EXPECT_FALSE(link.EraseFlash());
  // The 4Mb erase has no message of its own for running out of polls, unlike the 16Mb status wait.
  EXPECT_EQ(host.Texts(), Messages{"erase error!!!"});
}

TEST_F(SimulatedCard, NoKnownChipProgramsNothing) {
  // The fixture itself runs no card check, so the chip can be taken away before the link looks for
  // it.
  programmer.SetChip(ChipModel::None);
  Check();
  ASSERT_EQ(link.ChipKind, 2);
  EXPECT_FALSE(link.ProgramBank(0));
  EXPECT_EQ(recorder.Accesses(), 0u);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.actions.empty());
}

// ---- SRAM

class SimSram : public SimulatedCard, public ::testing::WithParamInterface<ChipModel> {
protected:
  // GetParam can be used this early because googletest sets the parameter before it constructs the
  // fixture.
  SimSram() : SimulatedCard(GetParam()) {}
  void SetUp() override {
    Check();
    link.EnableSram();
  }
  std::uint8_t* SramAt(int bank, int offset) { return &programmer.Sram()[bank * CartLink::kSramBank + offset]; }
};

TEST_P(SimSram, BankCountFollowsTheChip) {
  EXPECT_EQ(link.SramBankCount, GetParam() == ChipModel::Flash16Mb ? 16 : 4);
  // 16 banks of 8 KB make 128 KB, and 4 banks make 32 KB.
  EXPECT_EQ(static_cast<std::size_t>(link.SramBankCount) * CartLink::kSramBank, programmer.Sram().size());
}

TEST_P(SimSram, WholeBanksGoToTheBankSelectedAndComeBack) {
  const int last = link.SramBankCount - 1;
  for (int bank : {last, 0}) {  // bank 0 after another one: 0x00 is still written to 0x4000
    for (int i = 0; i < CartLink::kSramBank; ++i) link.Buffer[i] = static_cast<std::uint8_t>(i * 3 + bank);
    link.SetSecondaryBank(static_cast<std::uint8_t>(bank));
    for (int page = 0; page < 32; ++page) link.WriteSramPage(page, page * 256);
    EXPECT_TRUE(std::equal(link.Buffer.begin(), link.Buffer.begin() + CartLink::kSramBank, SramAt(bank, 0))) << bank;
  }
  // Offset 1 holds 3 + bank, for example 18 in bank 15 and 3 in bank 0, so equal bytes would mean
  // that both writes landed in one bank.
  EXPECT_NE(*SramAt(last, 1), *SramAt(0, 1));

  link.Buffer.fill(0);
  link.SetSecondaryBank(static_cast<std::uint8_t>(last));
  // Reads into the second 8 KB of the buffer, which shows that the buffer offset is independent of
  // the page number.
  for (int page = 0; page < 32; ++page) link.ReadSramPage(page, 8192 + page * 256);
  EXPECT_TRUE(std::equal(link.Buffer.begin() + 8192, link.Buffer.begin() + 2 * 8192, SramAt(last, 0)));
}

TEST_P(SimSram, LastPageIsTheTopOfTheWindow) {
  // The top bit keeps every byte nonzero, so the page stands out from the zeros around it and the
  // clear below has something to change.
  for (int k = 0; k < 256; ++k) link.Buffer[k] = static_cast<std::uint8_t>(0x80 | k);
  link.SetSecondaryBank(1);
  link.WriteSramPage(31, 0);
  EXPECT_TRUE(std::equal(link.Buffer.begin(), link.Buffer.begin() + 256, SramAt(1, 0x1F00)));
  // The bytes just before the page and at the start of the next bank must stay untouched; page 31
  // starts at 31 * 256 = 0x1F00.
  EXPECT_EQ(*SramAt(1, 0x1EFF), 0x00);
  EXPECT_EQ(*SramAt(2, 0), 0x00);

  link.ClearSramPage(31);
  EXPECT_TRUE(std::all_of(SramAt(1, 0x1F00), SramAt(1, 0x2000), [](auto b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Link, SimSram, ::testing::Values(ChipModel::Flash4Mb, ChipModel::Flash16Mb, ChipModel::None),
                         [](const auto& info) {
                           return info.param == ChipModel::Flash4Mb ? std::string("Chip4Mb")
                                  : info.param == ChipModel::Flash16Mb ? std::string("Chip16Mb")
                                                                       : std::string("NoChip");
                         });

}  // namespace
}  // namespace quelmix::test
