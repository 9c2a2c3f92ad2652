// The programmer's port, registers, address modes, the card's bank maps and its SRAM, driven by
// raw EPP traffic.
#include <gtest/gtest.h>

#include "cart/sim/SimProgrammer.h"
#include "SimEpp.h"

namespace quelmix::sim {
namespace {

using testing::SimEpp;

// Checks the programmer from the port side inward: its registers, the address counter, the card's
// bank mapping, the SRAM and the simulated clock. SimEpp turns each register access into port
// cycles, and the tests compare what comes back with the simulator's own memories. Registers 0 and
// 1 hold the cartridge address, register 2 the mode and register 3 is the cartridge data, so
// address and mode must be set before a data cycle on register 3. Mode 0x00 closes the card and
// puts its mapping and SRAM enable back to their starting state, which several tests use as a
// reset.
constexpr std::uint16_t kBase = 0x378;

TEST(SimPort, RegistersReadBackWhatWasWritten) {
  SimProgrammer sim;
  SimEpp epp(sim);
  epp.Write(1, 0x12);
  epp.Write(0, 0x34);
  EXPECT_EQ(epp.Read(1), 0x12);
  EXPECT_EQ(epp.Read(0), 0x34);
  epp.Write(2, 0x81);
  EXPECT_EQ(epp.Read(2), 0x81);
}

TEST(SimPort, ParallelPortRegistersAnswerPlausibly) {
  SimProgrammer sim;
  sim.PortOut(kBase + 1, 0x01);  // clears the EPP time-out bit on real ports
  EXPECT_EQ(sim.PortIn(kBase + 1) & 0x01, 0) << "no EPP time-out with a programmer attached";
  sim.PortOut(kBase + 2, 0x04);
  // Only the low six bits are compared; the test leaves the upper two open.
  EXPECT_EQ(sim.PortIn(kBase + 2) & 0x3F, 0x04);
  EXPECT_EQ(sim.PortIn(kBase + 0), 0xFF);
  // Every control value is accepted, including ones the link never writes.
  SimEpp epp(sim);
  // The loop ends with the control port at 0xFF. The write that follows sets its own control
  // values first, so it must work from any state.
  for (int c = 0; c < 256; ++c) sim.PortOut(kBase + 2, static_cast<std::uint8_t>(c));
  epp.Write(0, 0x5A);
  EXPECT_EQ(epp.Read(0), 0x5A);
}

TEST(SimPort, PortsOtherThanTheProgrammersDoNothing) {
  SimProgrammer sim;
  SimEpp epp(sim);
  epp.Write(0, 0x11);
  // 0x0378 is the base itself, whose writes must not change a register. 0x027B and 0x027C would be
  // the address and data ports of a programmer at base 0x278.
  for (std::uint16_t port : {0x0000, 0x0377, 0x0378, 0x037D, 0x037F, 0x027B, 0x027C, 0xFFFF}) {
    sim.PortOut(port, 0x00);
    sim.PortOut(port, 0x99);
  }
  EXPECT_EQ(epp.Read(0), 0x11);
  EXPECT_EQ(sim.PortIn(0x027C), 0xFF);
}

TEST(SimPort, AnswersAtAnotherBase) {
  SimProgrammer sim(SimConfig{.base = 0x278});
  SimEpp epp(sim, 0x278);
  epp.Write(1, 0x12);
  EXPECT_EQ(epp.Read(1), 0x12);
  sim.SetBase(0x378);
  // Moving the base keeps the register contents: the 0x12 written at 0x278 is read at 0x378.
  EXPECT_EQ(SimEpp(sim, 0x378).Read(1), 0x12);
  EXPECT_EQ(sim.Config().base, 0x378);
}

TEST(SimPort, NoProgrammerReadsFFEverywhere) {
  SimConfig absent;
  absent.programmerPresent = false;
  SimProgrammer unplugged(absent);
  SimProgrammer faulty;
  faulty.SetFaults({.noProgrammer = true});
  // The same checks run for a programmer absent by configuration and for one hidden by a fault.
  for (SimProgrammer* sim : {&unplugged, &faulty}) {
    SimEpp epp(*sim);
    epp.Write(1, 0x12);
    epp.Write(0, 0x34);
    EXPECT_EQ(epp.Read(1), 0xFF);
    EXPECT_EQ(epp.Read(0), 0xFF);
    EXPECT_EQ(epp.CartRead(0x0000), 0xFF);
    for (std::uint16_t port = kBase; port < kBase + 8; ++port) EXPECT_EQ(sim->PortIn(port), 0xFF) << port;
  }
  // Writes made while nothing answered went nowhere.
  faulty.SetFaults({});
  SimEpp epp(faulty);
  EXPECT_EQ(epp.Read(1), 0x00);
  EXPECT_EQ(epp.Read(0), 0x00);
}

// A card pulled out leaves the programmer answering and the cartridge bus floating; a cable
// pulled out leaves nothing answering. Both after a given number of further accesses.
TEST(SimPort, CardOrCableGoneAfterSoManyAccesses) {
  struct Case {
    const char* what;
    SimFaults faults;
    // What register 0 reads after 0x34 was written to it: a programmer that has lost its card
    // still answers, an unplugged one gives 0xFF.
    std::uint8_t registerAfter;
  };
  const Case cases[] = {{"card pulled", {.pullCardAfter = 50}, 0x34}, {"cable unplugged", {.unplugAfter = 50}, 0xFF}};
  for (const Case& c : cases) {
    SimProgrammer sim;
    sim.Sram()[0x10] = 0x66;
    sim.Flash()[0x4001] = 0x55;
    SimEpp epp(sim);
    epp.CartWrite(0x0000, 0x0A);  // SRAM on
    // Set after the SRAM is switched on, so that write does not use up any of the 50 accesses.
    sim.SetFaults(c.faults);
    EXPECT_EQ(epp.CartRead(0xA010), 0x66) << c.what;   // 12 accesses
    EXPECT_EQ(epp.FlashRead(0x4001), 0x55) << c.what;  // 32 more: 44 in all
    // This read takes accesses 45 to 56, so the count runs out before its data cycle, the last of
    // the twelve.
    EXPECT_EQ(epp.CartRead(0xA010), 0xFF) << c.what;
    EXPECT_EQ(epp.FlashRead(0x4001), 0xFF) << c.what;
    epp.CartWrite(0xA010, 0x00);
    epp.Write(0, 0x34);
    EXPECT_EQ(epp.Read(0), c.registerAfter) << c.what;
    EXPECT_EQ(sim.Sram()[0x10], 0x66) << c.what << ": a write reached the card";
    // Each row sets one of the two counts, so their sum serves for both rows.
    EXPECT_EQ(sim.Faults().pullCardAfter + sim.Faults().unplugAfter, -1) << c.what << ": the count ran out";
  }
}

TEST(SimPort, AddressHoldAndIncrementPerMode) {
  struct Case {
    std::uint8_t mode;
    bool advances;
  };
  for (Case c : {Case{0x00, false}, Case{0x80, false}, Case{0x81, true}, Case{0x82, false}, Case{0x83, true}}) {
    SimProgrammer sim;
    SimEpp epp(sim);
    epp.Address(0x1230);
    epp.Mode(c.mode);
    // Register 3 is selected once and the data cycles follow directly. Two reads and one write
    // move 0x30 to 0x33 in the advancing modes.
    epp.Select(3);
    epp.Control(0x00);
    epp.Data();
    epp.Data();
    epp.Control(0x01);
    epp.Data(0x00);  // a write cycle counts as well
    EXPECT_EQ(epp.Read(0), c.advances ? 0x33 : 0x30) << "mode " << int(c.mode);
    EXPECT_EQ(epp.Read(1), 0x12);
  }
}

TEST(SimPort, AddressCounterWrapsInsideThePage) {
  SimProgrammer sim;
  SimEpp epp(sim);
  epp.Address(0x40FF);
  epp.Mode(0x81);
  epp.Select(3);
  epp.Data();
  // The step from 0xFF goes to 0x00 without a carry, so 0x40FF is followed by 0x4000. A block
  // transfer therefore has to stay inside one 256-byte page.
  EXPECT_EQ(epp.Read(0), 0x00);
  EXPECT_EQ(epp.Read(1), 0x40) << "the high byte is latched per page";
}

// Flash whose bank b holds b at offset 0x123 within the bank.
void TagBanks(SimProgrammer& sim) {
  auto& flash = sim.Flash();
  // The 16Mb chip has 128 banks of 0x4000 bytes and the 4Mb chip 32, so each bank number fits the
  // tag byte.
  for (std::size_t bank = 0; bank * 0x4000 < flash.size(); ++bank)
    flash[bank * 0x4000 + 0x123] = static_cast<std::uint8_t>(bank);
}

struct MapCase {
  const char* what;
  ChipModel chip;
  bool mbc1;
  // Written to 0x4000 in the native rows too, where it must not change the bank that is read.
  std::uint8_t secondary;
  std::uint8_t bank;
  std::uint16_t address;
  // The bank number expected from the tag that TagBanks stored.
  std::uint8_t expectBank;
};

// GoogleTest finds this overload through the namespace of MapCase and prints the row's name in
// place of its raw bytes.
void PrintTo(const MapCase& c, std::ostream* out) { *out << c.what; }

class SimBankMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(SimBankMap, ReadsTheExpectedBank) {
  const MapCase& c = GetParam();
  SimProgrammer sim(SimConfig{.chip = c.chip});
  TagBanks(sim);
  SimEpp epp(sim);
  epp.Mode(0x00);
  epp.Mode(0x80);
  // A write to 0x6000 is what switches the card from native to MBC1 mapping, so the native rows
  // leave it out.
  if (c.mbc1) epp.CartWrite(0x6000, 0x00);
  epp.CartWrite(0x4000, c.secondary);
  epp.CartWrite(0x2000, c.bank);
  EXPECT_EQ(epp.CartRead(c.address | 0x123), c.expectBank) << c.what;
}

// Native mapping takes the bank value modulo the chip's bank count: 0x85 becomes 0x05 with 128
// banks, 0x21 becomes 0x01 with 32. MBC1 mapping puts the secondary value above the low five bits,
// so 2 and 0x05 give 0x45, and a low part of 0 counts as 1 in the upper window. The lower window
// shows the secondary bits alone: 3 gives bank 0x60.
INSTANTIATE_TEST_SUITE_P(
    Maps, SimBankMap,
    ::testing::Values(
        MapCase{"native upper window", ChipModel::Flash16Mb, false, 0, 0x21, 0x4000, 0x21},
        MapCase{"native bank 0 in the upper window", ChipModel::Flash16Mb, false, 0, 0x00, 0x4000, 0x00},
        MapCase{"native bank masked to the chip", ChipModel::Flash16Mb, false, 0, 0x85, 0x4000, 0x05},
        MapCase{"native bank masked on the 4Mb chip", ChipModel::Flash4Mb, false, 0, 0x21, 0x4000, 0x01},
        MapCase{"native lower window ignores the secondary", ChipModel::Flash16Mb, false, 1, 0x05, 0x0000, 0x00},
        MapCase{"MBC1 bank 0x20 through the lower window", ChipModel::Flash16Mb, true, 1, 0x00, 0x0000, 0x20},
        MapCase{"MBC1 bank 0x60 through the lower window", ChipModel::Flash16Mb, true, 3, 0x00, 0x0000, 0x60},
        MapCase{"MBC1 upper window, low part 0 reads as 1", ChipModel::Flash16Mb, true, 1, 0x00, 0x4000, 0x21},
        MapCase{"MBC1 upper window combines the bits", ChipModel::Flash16Mb, true, 2, 0x05, 0x4000, 0x45},
        MapCase{"MBC1 plain write of 0x21 reads bank 1", ChipModel::Flash16Mb, true, 0, 0x21, 0x4000, 0x01},
        MapCase{"MBC1 on the 4Mb chip wraps", ChipModel::Flash4Mb, true, 1, 0x03, 0x4000, 0x03}));

TEST(SimBankMapping, ModeZeroReturnsTheCardToNativeMapping) {
  SimProgrammer sim;
  TagBanks(sim);
  SimEpp epp(sim);
  epp.CartWrite(0x6000, 0x01);
  epp.CartWrite(0x4000, 0x01);
  // Bank 0x20 in the lower window proves that MBC1 mapping is on, since native mapping shows bank
  // 0 there.
  EXPECT_EQ(epp.CartRead(0x0123), 0x20);
  epp.Mode(0x80);  // another open mode keeps the mapping
  EXPECT_EQ(epp.CartRead(0x0123), 0x20);
  epp.Mode(0x00);
  EXPECT_EQ(epp.CartRead(0x0123), 0x00);
  EXPECT_EQ(epp.CartRead(0x4123), 0x01) << "bank register back at 1";
  epp.CartWrite(0x2000, 0x21);
  EXPECT_EQ(epp.CartRead(0x4123), 0x21);
}

// Visits banks in rising order the way a backup of a 2 MB MBC1 game does: the upper bits are
// written only at banks 0x00/0x20/0x40/0x60, which are read through the lower window.
TEST(SimBankMapping, Mbc1GameAbove512KBacksUpBankByBank) {
  SimProgrammer sim;
  TagBanks(sim);
  SimEpp epp(sim);
  epp.Mode(0x00);
  for (int bank = 0; bank < 128; ++bank) {
    // Repeated for each bank, while the upper bits are written once in 32 banks, so this write
    // must leave those bits as they are.
    epp.CartWrite(0x6000, 0x00);
    if ((bank & 0x1F) == 0) {
      epp.Address(0x4000);
      epp.Write(3, static_cast<std::uint8_t>(bank >> 5));
    }
    const int low = bank & 0x1F;
    epp.CartWrite(0x2000, static_cast<std::uint8_t>(low));
    // A low part of 0 would read as 1 in the upper window, so bank 0x20 would come out as 0x21
    // there; the lower window shows it properly.
    const std::uint16_t window = low == 0 ? 0x0000 : 0x4000;
    // The block starts at offset 0x100 of the window, so its byte 0x23 is the tag at 0x123.
    ASSERT_EQ(epp.BlockRead(window | 0x100, 256)[0x23], bank) << "bank " << bank;
  }
}

TEST(SimSram, EnableDisableAndDisabledAccess) {
  SimProgrammer sim(SimConfig{.chip = ChipModel::Flash4Mb});
  SimEpp epp(sim);
  epp.Mode(0x00);
  epp.Mode(0x80);
  EXPECT_EQ(epp.CartRead(0xA000), 0xFF) << "disabled after the link is opened";
  epp.CartWrite(0xA000, 0x55);
  EXPECT_EQ(sim.Sram()[0], 0x00) << "writes ignored while disabled";

  epp.CartWrite(0x0000, 0x0A);
  EXPECT_EQ(epp.CartRead(0xA000), 0x00) << "a fresh card's SRAM holds zeros";
  epp.CartWrite(0xA000, 0x55);
  EXPECT_EQ(sim.Sram()[0], 0x55);
  EXPECT_EQ(epp.CartRead(0xA000), 0x55);

  // Any value but 0x0A switches the SRAM off, even 0x1A, which has the same low four bits. The
  // SRAM is enabled again before each value, and the write goes to 0x1FFF to show that the enable
  // register is not limited to address 0x0000.
  for (std::uint8_t off : {0x00, 0x0B, 0xC0, 0x1A}) {
    epp.CartWrite(0x0000, 0x0A);
    epp.CartWrite(0x1FFF, off);
    EXPECT_EQ(epp.CartRead(0xA000), 0xFF) << int(off);
  }
  epp.CartWrite(0x0000, 0x0A);
  epp.Mode(0x00);
  epp.Mode(0x80);
  EXPECT_EQ(epp.CartRead(0xA000), 0xFF) << "closing the link disables the SRAM";
}

TEST(SimSram, TheEnablingSequenceLeavesContentsAlone) {
  SimProgrammer sim;
  sim.Sram()[0x000] = 0x11;
  sim.Sram()[0x100] = 0x22;
  SimEpp epp(sim);
  epp.Mode(0x00);
  epp.Mode(0x80);
  // The second write, 0xC0, switches the SRAM off, so the two writes into the SRAM window are
  // dropped before the last 0x0A switches it on again. Without that order 0x11 and 0x22 would be
  // overwritten.
  for (auto [address, value] : {std::pair<std::uint16_t, std::uint8_t>{0x0000, 0x0A}, {0x0000, 0xC0},
                                {0xA000, 0xA0}, {0xA100, 0xC0}, {0x0000, 0x0A}}) {
    epp.Address(address);
    epp.Write(3, value);
  }
  EXPECT_EQ(epp.CartRead(0xA000), 0x11);
  EXPECT_EQ(epp.CartRead(0xA100), 0x22);
}

TEST(SimSram, BanksPerCardAndPageTransfers) {
  struct Case {
    ChipModel chip;
    int banks;
  };
  for (Case c : {Case{ChipModel::Flash4Mb, 4}, Case{ChipModel::Flash16Mb, 16}, Case{ChipModel::None, 4}}) {
    SimProgrammer sim(SimConfig{.chip = c.chip});
    ASSERT_EQ(sim.Sram().size(), static_cast<std::size_t>(c.banks) * 8192);
    SimEpp epp(sim);
    epp.CartWrite(0x0000, 0x0A);
    // All 16 bank numbers are written whatever the card has, so on a card with 4 banks each bank
    // is written four times.
    for (int bank = 0; bank < 16; ++bank) {
      epp.CartWrite(0x4000, static_cast<std::uint8_t>(bank));
      // Last page of the bank, written with increment: its last byte is 0xBFFF.
      epp.Address(0xBF00);
      epp.Mode(0x81);
      epp.Select(3);
      epp.Control(0x01);
      for (int k = 0; k < 256; ++k) epp.Data(static_cast<std::uint8_t>(bank * 16 + (k & 0x0F)));
    }
    for (int bank = 0; bank < c.banks; ++bank) {
      // Banks above the card's count land on bank % count, so the last writer wins.
      const int writer = bank + c.banks * ((15 - bank) / c.banks);
      // With 4 banks, bank 1 is written as 1, 5, 9 and 13, so the writer is 13 and the last byte
      // is 13 * 16 + 15 = 223. With 16 banks the writer is the bank itself. Bus address 0xBFFF is
      // offset 0x1FFF of the bank.
      EXPECT_EQ(sim.Sram()[bank * 8192 + 0x1FFF], writer * 16 + 15) << "bank " << bank;
      epp.Mode(0x80);
      epp.CartWrite(0x4000, static_cast<std::uint8_t>(bank));
      EXPECT_EQ(epp.BlockRead(0xBF00, 256)[255], writer * 16 + 15);
    }
  }
}

TEST(SimSram, FlashModesDoNotWriteSram) {
  SimProgrammer sim;
  SimEpp epp(sim);
  epp.CartWrite(0x0000, 0x0A);
  epp.Address(0xA000);
  epp.Mode(0x82);
  // The SRAM is enabled and addressed here, so the flash mode alone keeps the write away from it.
  epp.Write(3, 0x77);
  EXPECT_EQ(sim.Sram()[0], 0x00);
}

TEST(SimTime, AccessesAndOutsideTimeAdvanceTheClock) {
  SimProgrammer sim;
  SimEpp epp(sim);
  epp.Write(0, 1);  // control, address cycle, control, data cycle
  EXPECT_EQ(sim.AccessCount(), 4u);
  EXPECT_EQ(sim.SimMicros(), 4u);
  // Time passed from outside moves the clock but does not count as port accesses, and with the
  // chip idle none of it counts as busy time.
  sim.AdvanceMicros(1000);
  EXPECT_EQ(sim.SimMicros(), 1004u);
  EXPECT_EQ(sim.AccessCount(), 4u);
  EXPECT_EQ(sim.BusyMicros(), 0u);
  sim.ResetCounters();
  EXPECT_EQ(sim.SimMicros(), 0u);
  EXPECT_EQ(sim.AccessCount(), 0u);
  sim.AdvanceMicros(~0ull);  // saturates instead of wrapping
  // A lower bound is enough here: a clock that wrapped round to a small value would fail it.
  EXPECT_GT(sim.SimMicros(), 1000u);
}

}  // namespace
}  // namespace quelmix::sim
