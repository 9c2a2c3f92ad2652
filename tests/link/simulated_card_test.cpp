// The link against the simulated programmer: what ends up on the card, and what the link
// reports, for both chips, the card without a chip, no programmer, and the injected faults.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "link/CartLink.h"
#include "link/sim/SimProgrammer.h"
#include "support/LinkWire.h"
#include "support/RecordingHost.h"
#include "support/RecordingPort.h"

namespace quelmix::test {
namespace {

using sim::ChipModel;
using Label = LinkHost::Label;
using Messages = std::vector<std::string>;

// Runs CartLink against a simulated programmer and compares its reports with what really ends up
// on the card. The fixture places a RecordingPort between link and simulator and a RecordingHost
// behind the link, so a test can look at the port trace, the messages and the card's memories
// separately. The card check has to come before programming, erasing or SRAM work, because it
// tells the link which chip and how many SRAM banks there are. Faults are injected after it, so
// they meet only the operation under test.
class SimulatedCard : public ::testing::Test {
protected:
  // The default chip lets a test use this fixture directly, without a derived class for one chip.
  explicit SimulatedCard(ChipModel chip = ChipModel::Flash16Mb) : programmer(sim::SimConfig{0x378, chip, true}) {}

  // The card check the cartridge operations start with; the trace starts after it.
  void check(bool expectFound = true) {
    // A failed assertion only leaves this helper. When SetUp made the call, GoogleTest then skips
    // the test body.
    ASSERT_EQ(link.checkCard(), expectFound);
    recorder.clear();
    host.messages.clear();
    host.actions.clear();
  }

  void fillBuffer(unsigned seed) {
    // A fixed seed makes std::mt19937 give the same bytes in every run, so a failure can be
    // repeated.
    std::mt19937 random(seed);
    for (int i = 0; i < CartLink::kRomBank; ++i) link.buffer[i] = static_cast<std::uint8_t>(random());
  }
  bool bankHoldsBuffer(int bank) {
    const auto& flash = programmer.flash();
    return std::equal(link.buffer.begin(), link.buffer.begin() + CartLink::kRomBank,
                      flash.begin() + bank * CartLink::kRomBank);
  }

  // Programs each bank from a buffer of its own and checks the card, the indicator and the
  // number of units written; prints what one bank costs on the simulator.
  void programWholeBanks(const char* chip, std::initializer_list<int> banks, int unitsPerBank) {
    for (int bank : banks) {
      // The seed differs from bank to bank, so data that landed in the wrong bank doesn't pass the
      // comparison.
      fillBuffer(static_cast<unsigned>(bank) + unitsPerBank);
      host.actions.clear();
      recorder.clear();
      programmer.resetCounters();
      EXPECT_TRUE(link.programBank(static_cast<std::uint8_t>(bank))) << bank;
      EXPECT_TRUE(bankHoldsBuffer(bank)) << bank;
      // One w and then one v for a whole bank; a bank given up while writing shows the w alone.
      EXPECT_EQ(host.letters(), "wv");
      // A unit is 128 bytes on the 16Mb chip and 256 on the 4Mb chip, so a bank of 16384 bytes
      // takes 128 or 64 units when none is repeated.
      EXPECT_EQ(unitWrites(), unitsPerBank);
      std::cout << chip << " bank " << bank << " on the simulator: " << recorder.accesses() << " port accesses, "
                << programmer.simMicros() << " simulated us\n";
    }
    EXPECT_TRUE(host.messages.empty());
  }

  // Unit writes in the recorded trace: every R2 <- 0x83 starts one.
  int unitWrites() const {
    const auto& t = recorder.trace;
    const LinkWire blockMode = LinkWire(0x378).r(2, 0x83);
    const auto& pattern = blockMode.accesses();
    int count = 0;
    // Adding the pattern length to i, rather than subtracting it from the trace size, keeps the
    // unsigned arithmetic from wrapping when the trace is shorter than the pattern.
    for (std::size_t i = 0; i + pattern.size() <= t.size(); ++i)
      if (std::equal(pattern.begin(), pattern.end(), t.begin() + static_cast<long>(i))) ++count;
    return count;
  }

  // The order of these members matters: the recorder points to the programmer, and the link to
  // recorder and host. Built in this order and destroyed in reverse, none outlives what it points
  // to.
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
  const FlashChip* chipFound;  // nullptr: none found
  const char* flashLabel;
  std::int32_t flashSize;
  std::int32_t sramBanks;
};

class SimDetection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(SimDetection, CardCheckFindsWhatIsThere) {
  const DetectCase& c = GetParam();
  sim::SimProgrammer programmer(sim::SimConfig{0x278, c.chip, c.programmer});
  RecordingHost host;
  // The link takes its port base from the host, so this must match the base given to the
  // simulator.
  host.base = 0x278;
  CartLink link(&programmer, &host);
  EXPECT_EQ(link.checkCard(), c.found);
  EXPECT_EQ(host.labelText(Label::GBExchanger), c.found ? "Found" : "(Not Found)");
  EXPECT_EQ(host.labelText(Label::FlashRamSize), c.flashLabel);
  // Without a programmer only the result, the labels and the absence of messages are checked; the
  // sizes in that row are not compared.
  if (c.found) {
    EXPECT_EQ(link.flashChip, c.chipFound);
    EXPECT_EQ(link.flashSize, c.flashSize);
    EXPECT_EQ(link.sramBankCount, c.sramBanks);
  }
  EXPECT_TRUE(host.messages.empty());
  // The chip is left reading its array: bank 0 reads back as stored.
  if (c.found && c.chip != ChipModel::None) {
    // Stored after the card check, so the link can only return it by reading the array. A chip
    // left in its identification state would not give 0x5A.
    programmer.flash()[0x0123] = 0x5A;
    link.readBank(0);
    EXPECT_EQ(link.buffer[0x0123], 0x5A);
    EXPECT_EQ(link.buffer[0], programmer.flash()[0]);
  }
}

// A card without a chip still counts as found, with flash size 0 and 4 SRAM banks. The names
// become parts of test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Link, SimDetection,
    ::testing::Values(DetectCase{"Chip4Mb", ChipModel::Flash4Mb, true, true, &kW29C040, "4Mb", 524288, 4},
                      DetectCase{"Chip16Mb", ChipModel::Flash16Mb, true, true, &kMX29F1610A, "16Mb", 2097152, 16},
                      DetectCase{"NoChip", ChipModel::None, true, true, nullptr, "(Not Found)", 0, 4},
                      DetectCase{"NoProgrammer", ChipModel::Flash16Mb, false, false, nullptr, "(Not Found)", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A 4Mb chip whose device code reads wrong once: the 16Mb identification follows, no chip is
// taken as found, and the next card check finds the chip again.
TEST(SimDetectionFaults, ManufacturerCodeWithoutDeviceCodeIsNoChip) {
  sim::SimProgrammer programmer(sim::SimConfig{0x378, ChipModel::Flash4Mb, true});
  RecordingPort spoiler(&programmer);
  int dataReads = 0;
  spoiler.answer = [&](std::uint16_t port) {
    // The simulator is read even when its answer is about to be replaced, so its own state moves
    // on as in an undisturbed check.
    const std::uint8_t value = programmer.portIn(port);
    // The port is compared first, so only reads of the EPP data port at base + 4 are counted. The
    // fourth one returns 0x45 in place of the device code 0x46.
    return (port == 0x37C && ++dataReads == 4) ? std::uint8_t{0x45} : value;  // probe 2, 0xDA, then 0x46
  };
  RecordingHost host;
  CartLink link(&spoiler, &host);
  EXPECT_TRUE(link.checkCard());
  EXPECT_EQ(link.flashChip, nullptr);
  EXPECT_EQ(host.labelText(Label::FlashRamSize), "(Not Found)");
  spoiler.answer = nullptr;
  // The same link object is used again, so the failed identification must leave nothing behind
  // that stops a later one.
  EXPECT_TRUE(link.checkCard());
  EXPECT_EQ(link.flashChip, &kW29C040);
}

// ---- Programming and erase

class Sim16Mb : public SimulatedCard {
protected:
  Sim16Mb() : SimulatedCard(ChipModel::Flash16Mb) {}
  void SetUp() override { check(); }
};

class Sim4Mb : public SimulatedCard {
protected:
  Sim4Mb() : SimulatedCard(ChipModel::Flash4Mb) {}
  void SetUp() override { check(); }
};

TEST_F(Sim16Mb, EraseThenProgramWritesAndVerifiesWholeBanks) {
  // Starting from zeros, a chip that was not erased can't pass as blank.
  std::fill(programmer.flash().begin(), programmer.flash().end(), 0x00);
  ASSERT_TRUE(link.eraseFlash());
  EXPECT_TRUE(std::all_of(programmer.flash().begin(), programmer.flash().end(), [](auto b) { return b == 0xFF; }));
  programWholeBanks("16Mb", {0, 1, 127}, 128);
}

// Bank 31 is the last of the 32 on this chip. Nothing is erased first, since a page write on the
// 4Mb chip replaces what the page held.
TEST_F(Sim4Mb, ProgramWritesAndVerifiesWholeBanksWithoutErase) { programWholeBanks("4Mb", {0, 1, 31}, 64); }

TEST_F(Sim4Mb, EraseLeavesTheChipBlank) {
  std::fill(programmer.flash().begin(), programmer.flash().end(), 0x12);
  EXPECT_TRUE(link.eraseFlash());
  EXPECT_TRUE(std::all_of(programmer.flash().begin(), programmer.flash().end(), [](auto b) { return b == 0xFF; }));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(Sim4Mb, PageThatFailsOnceIsWrittenTwice) {
  fillBuffer(7);
  // The address is that of page 3 in bank 2: 32768 + 768 = 33536. The repeat of that one page
  // makes 64 + 1 = 65 unit writes.
  programmer.setFaults({.failPageWrites = 1, .failPageAddress = 2 * CartLink::kRomBank + 3 * 256});
  EXPECT_TRUE(link.programBank(2));
  EXPECT_EQ(unitWrites(), 65);
  EXPECT_TRUE(bankHoldsBuffer(2));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(Sim4Mb, PageThatNeverAgreesEndsAfterSixteenWrites) {
  fillBuffer(8);
  // With no address given the fault hits the first page written, and 1000 failures outlast the
  // link's 16 attempts. The bank is abandoned there, before any verify.
  programmer.setFaults({.failPageWrites = 1000});
  EXPECT_FALSE(link.programBank(1));
  EXPECT_EQ(unitWrites(), 16);
  EXPECT_EQ(host.texts(), Messages{"retry write error!!!"});
  EXPECT_EQ(host.letters(), "w");
}

TEST_F(Sim16Mb, HalfPageThatFailsOnceIsWrittenTwice) {
  ASSERT_TRUE(link.eraseFlash());
  // Drops the traffic of the erase, so that unitWrites() counts the programming alone.
  recorder.clear();
  fillBuffer(9);
  // 81920 + 2560 + 128 = 84608 is the second half of page 10 in bank 5. Only that half page is
  // repeated, which gives 128 + 1 = 129 writes.
  programmer.setFaults({.failPageWrites = 1, .failPageAddress = 5 * CartLink::kRomBank + 10 * 256 + 0x80});
  EXPECT_TRUE(link.programBank(5));
  EXPECT_EQ(unitWrites(), 129);
  EXPECT_TRUE(bankHoldsBuffer(5));
}

TEST_F(Sim16Mb, HalfPageThatNeverAgreesEndsAfterFourWrites) {
  ASSERT_TRUE(link.eraseFlash());
  recorder.clear();
  fillBuffer(10);
  programmer.setFaults({.failPageWrites = 1000});
  EXPECT_FALSE(link.programBank(3));
  // The 16Mb chip gets 4 attempts for a half page, where the 4Mb chip gets 16 for a page.
  EXPECT_EQ(unitWrites(), 4);
  EXPECT_EQ(host.texts(), Messages{"Write failed... after retries."});
}

TEST_F(Sim16Mb, FlakyReadBackIsRewrittenAndTheBankPasses) {
  ASSERT_TRUE(link.eraseFlash());
  recorder.clear();
  fillBuffer(11);
  // The stored byte is right and only its first read is wrong. The link can't tell the two apart
  // and writes the half page again, hence 129 writes.
  programmer.setFaults({.flakyReadAddress = 4 * CartLink::kRomBank + 200, .flakyReadCount = 1});
  EXPECT_TRUE(link.programBank(4));
  EXPECT_EQ(unitWrites(), 129);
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
  ASSERT_TRUE(link.eraseFlash());
  fillBuffer(12);
  // Set after the erase, which would otherwise be judged by the same status byte.
  programmer.setFaults({.statusOverride = GetParam().status});
  EXPECT_EQ(link.programBank(6), GetParam().ok);
  EXPECT_EQ(host.texts(), GetParam().programMessages);
}

// Bit 0x80 means ready, 0x20 an erase failure and 0x10 a program failure. 0xB0 has both failure
// bits and reports only the erase, so that bit is looked at first; the low bits of 0x83 do no
// harm.
INSTANTIATE_TEST_SUITE_P(
    Link, Sim16MbStatus,
    ::testing::Values(StatusCase{"Ready83", 0x83, true, {}},
                      StatusCase{"EraseBitA0", 0xA0, false, {"Fail in erase!!!", "write error wait status!!!"}},
                      StatusCase{"BothBitsB0", 0xB0, false, {"Fail in erase!!!", "write error wait status!!!"}},
                      StatusCase{
                          "ProgramBit90", 0x90, false, {"Fail in program flashRam!!!", "write error wait status!!!"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sim16Mb, ProgramFailureBitFailsTheBank) {
  ASSERT_TRUE(link.eraseFlash());
  programmer.setFaults({.programFailBit = true});
  EXPECT_FALSE(link.programBank(0));
  EXPECT_EQ(host.texts(), (Messages{"Fail in program flashRam!!!", "write error wait status!!!"}));
}

TEST_F(Sim16Mb, FailedEraseReportsStatusThenEraseErrorAndResetsTheChip) {
  // Offset 0x567 of bank 1. The failed erase leaves this byte in place, so it can show later that
  // the chip reads its array again.
  programmer.flash()[0x4567] = 0x12;
  programmer.setFaults({.eraseFails = true});
  EXPECT_FALSE(link.eraseFlash());
  EXPECT_EQ(host.texts(), (Messages{"Fail in erase!!!", "erase error!!!"}));
  const LinkWire reset = LinkWire(0x378, "Reset16Mb");
  // Must stop the test on a short trace, because the tail below would otherwise begin before the
  // start of the vector.
  ASSERT_GE(recorder.trace.size(), reset.size());
  const std::vector<PortAccess> tail(recorder.trace.end() - static_cast<long>(reset.size()), recorder.trace.end());
  EXPECT_TRUE(sameTraffic(tail, reset));
  link.readBank(1);  // back in reading state
  EXPECT_EQ(link.buffer[0x0567], 0x12);
}

TEST_F(Sim16Mb, StatusThatNeverBecomesReadyEndsWithinTheBound) {
  // A low limit keeps the test short, as the status never becomes ready and each wait runs to its
  // end.
  link.statusPollLimit = 5000;
  programmer.setFaults({.statusNeverReady = true});
  EXPECT_FALSE(link.eraseFlash());
  EXPECT_EQ(host.texts(), (Messages{"Flash status never became ready.", "erase error!!!"}));
  host.messages.clear();
  EXPECT_FALSE(link.programBank(0));
  EXPECT_EQ(host.texts(), (Messages{"Flash status never became ready.", "write error wait status!!!"}));
}

TEST_F(Sim4Mb, ChipThatNeverStopsTogglingFailsTheErase) {
  // The 4Mb chip is watched for toggling reads and has a limit of its own. Running into it gives
  // no message besides the erase error.
  link.togglePollLimit = 5000;
  programmer.setFaults({.statusNeverReady = true});
  EXPECT_FALSE(link.eraseFlash());
  EXPECT_EQ(host.texts(), Messages{"erase error!!!"});
}

TEST_F(SimulatedCard, NoKnownChipProgramsNothing) {
  programmer.setChip(ChipModel::None);
  // This fixture makes no card check by itself. It has to follow the change of chip, or the link
  // would not know that the chip is gone.
  check();
  ASSERT_EQ(link.flashChip, nullptr);
  EXPECT_FALSE(link.programBank(0));
  EXPECT_EQ(recorder.accesses(), 0u);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.actions.empty());
}

// ---- SRAM

class SimSram : public SimulatedCard, public ::testing::WithParamInterface<ChipModel> {
protected:
  SimSram() : SimulatedCard(GetParam()) {}
  void SetUp() override {
    check();
    // While disabled, the SRAM ignores writes and reads 0xFF, so each test below needs this first.
    link.enableSram();
  }
  std::uint8_t* sramAt(int bank, int offset) { return &programmer.sram()[bank * CartLink::kSramBank + offset]; }
};

TEST_P(SimSram, BankCountFollowsTheChip) {
  EXPECT_EQ(link.sramBankCount, GetParam() == ChipModel::Flash16Mb ? 16 : 4);
  EXPECT_EQ(static_cast<std::size_t>(link.sramBankCount) * CartLink::kSramBank, programmer.sram().size());
}

TEST_P(SimSram, WholeBanksGoToTheBankSelectedAndComeBack) {
  const int last = link.sramBankCount - 1;
  for (int bank : {last, 0}) {  // bank 0 after another one: 0x00 is still written to 0x4000
    // The bank number shifts the pattern, so the last bank and bank 0 differ at every offset, and
    // data in the wrong bank is noticed.
    for (int i = 0; i < CartLink::kSramBank; ++i) link.buffer[i] = static_cast<std::uint8_t>(i * 3 + bank);
    link.setSecondaryBank(static_cast<std::uint8_t>(bank));
    for (int page = 0; page < 32; ++page) link.writeSramPage(page, page * 256);
    EXPECT_TRUE(std::equal(link.buffer.begin(), link.buffer.begin() + CartLink::kSramBank, sramAt(bank, 0))) << bank;
  }
  EXPECT_NE(*sramAt(last, 1), *sramAt(0, 1));

  // Clears the pattern, so that the comparison below can only succeed with bytes read from the
  // card.
  link.buffer.fill(0);
  link.setSecondaryBank(static_cast<std::uint8_t>(last));
  // Reading into the second 8192 bytes shows that the place in the buffer doesn't depend on the
  // page number.
  for (int page = 0; page < 32; ++page) link.readSramPage(page, 8192 + page * 256);
  EXPECT_TRUE(std::equal(link.buffer.begin() + 8192, link.buffer.begin() + 2 * 8192, sramAt(last, 0)));
}

TEST_P(SimSram, LastPageIsTheTopOfTheWindow) {
  // Setting the top bit keeps every byte different from the zeros of a fresh card.
  for (int k = 0; k < 256; ++k) link.buffer[k] = static_cast<std::uint8_t>(0x80 | k);
  link.setSecondaryBank(1);
  link.writeSramPage(31, 0);
  EXPECT_TRUE(std::equal(link.buffer.begin(), link.buffer.begin() + 256, sramAt(1, 0x1F00)));
  // Page 31 covers 0x1F00 to 0x1FFF. The byte just below it and the first byte of the next bank
  // must stay zero, or the write spilled over.
  EXPECT_EQ(*sramAt(1, 0x1EFF), 0x00);
  EXPECT_EQ(*sramAt(2, 0), 0x00);

  link.clearSramPage(31);
  EXPECT_TRUE(std::all_of(sramAt(1, 0x1F00), sramAt(1, 0x2000), [](auto b) { return b == 0; }));
}

// The card without a flash chip is included because its SRAM has to work all the same.
INSTANTIATE_TEST_SUITE_P(Link, SimSram, ::testing::Values(ChipModel::Flash4Mb, ChipModel::Flash16Mb, ChipModel::None),
                         [](const auto& info) {
                           return info.param == ChipModel::Flash4Mb    ? std::string("Chip4Mb")
                                  : info.param == ChipModel::Flash16Mb ? std::string("Chip16Mb")
                                                                       : std::string("NoChip");
                         });

}  // namespace
}  // namespace quelmix::test
