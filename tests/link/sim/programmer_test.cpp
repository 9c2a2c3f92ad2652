// The programmer's port, registers, address modes, the card's bank maps and its SRAM, driven by
// raw EPP traffic.
#include <gtest/gtest.h>

#include "link/sim/SimProgrammer.h"
#include "link/sim/SimEpp.h"

namespace quelmix::sim {
namespace {

using testing::SimEpp;

// Drives a SimProgrammer through single port accesses and checks what it answers and what its
// memories hold. SimEpp turns register, mode, cartridge and flash operations into those accesses,
// while sram() and flash() look straight at the card, so a wrong read can be told from a wrong
// store. Each test builds its own simulator and shares no state with the others. Within a test
// order matters: the bank map and the SRAM switch keep their state until a mapper write or mode
// 0x00 changes it.
constexpr std::uint16_t kBase = 0x378;

TEST(SimPort, RegistersReadBackWhatWasWritten) {
  SimProgrammer sim;
  SimEpp epp(sim);
  epp.write(1, 0x12);
  epp.write(0, 0x34);
  EXPECT_EQ(epp.read(1), 0x12);
  EXPECT_EQ(epp.read(0), 0x34);
  epp.write(2, 0x81);
  EXPECT_EQ(epp.read(2), 0x81);
}

TEST(SimPort, ParallelPortRegistersAnswerPlausibly) {
  SimProgrammer sim;
  sim.portOut(kBase + 1, 0x01);  // clears the EPP time-out bit on real ports
  EXPECT_EQ(sim.portIn(kBase + 1) & 0x01, 0) << "no EPP time-out with a programmer attached";
  sim.portOut(kBase + 2, 0x04);
  EXPECT_EQ(sim.portIn(kBase + 2) & 0x3F, 0x04);
  EXPECT_EQ(sim.portIn(kBase + 0), 0xFF);
  // Every control value is accepted, including ones the link never writes.
  SimEpp epp(sim);
  // The loop ends with 0xFF in the control port. The register write after it still works because
  // each SimEpp write sets the control port again before its address and data cycles.
  for (int c = 0; c < 256; ++c) sim.portOut(kBase + 2, static_cast<std::uint8_t>(c));
  epp.write(0, 0x5A);
  EXPECT_EQ(epp.read(0), 0x5A);
}

TEST(SimPort, PortsOtherThanTheProgrammersDoNothing) {
  SimProgrammer sim;
  SimEpp epp(sim);
  epp.write(0, 0x11);
  // Around base 0x378 these are the data port and ports past the EPP data port 0x37C; 0x27B and
  // 0x27C are the EPP address and data ports of another base. A stray hit would replace the 0x11
  // in register 0.
  for (std::uint16_t port : {0x0000, 0x0377, 0x0378, 0x037D, 0x037F, 0x027B, 0x027C, 0xFFFF}) {
    sim.portOut(port, 0x00);
    sim.portOut(port, 0x99);
  }
  EXPECT_EQ(epp.read(0), 0x11);
  EXPECT_EQ(sim.portIn(0x027C), 0xFF);
}

TEST(SimPort, AnswersAtAnotherBase) {
  SimProgrammer sim(SimConfig{.base = 0x278});
  SimEpp epp(sim, 0x278);
  epp.write(1, 0x12);
  EXPECT_EQ(epp.read(1), 0x12);
  // Moving the base keeps the registers: the 0x12 written through 0x278 is read back through
  // 0x378.
  sim.setBase(0x378);
  EXPECT_EQ(SimEpp(sim, 0x378).read(1), 0x12);
  EXPECT_EQ(sim.config().base, 0x378);
}

TEST(SimPort, NoProgrammerReadsFFEverywhere) {
  SimConfig absent;
  absent.programmerPresent = false;
  SimProgrammer unplugged(absent);
  // Absence comes in two forms, fixed in the configuration or switched on as a fault. Only the
  // second can be lifted again, which the end of the test uses to look at the registers.
  SimProgrammer faulty;
  faulty.setFaults({.noProgrammer = true});
  for (SimProgrammer* sim : {&unplugged, &faulty}) {
    SimEpp epp(*sim);
    epp.write(1, 0x12);
    epp.write(0, 0x34);
    EXPECT_EQ(epp.read(1), 0xFF);
    EXPECT_EQ(epp.read(0), 0xFF);
    EXPECT_EQ(epp.cartRead(0x0000), 0xFF);
    for (std::uint16_t port = kBase; port < kBase + 8; ++port) EXPECT_EQ(sim->portIn(port), 0xFF) << port;
  }
  // Writes made while nothing answered went nowhere.
  faulty.setFaults({});
  SimEpp epp(faulty);
  EXPECT_EQ(epp.read(1), 0x00);
  EXPECT_EQ(epp.read(0), 0x00);
}

// A card pulled out leaves the programmer answering and the cartridge bus floating; a cable
// pulled out leaves nothing answering. Both after a given number of further accesses.
TEST(SimPort, CardOrCableGoneAfterSoManyAccesses) {
  struct Case {
    const char* what;
    SimFaults faults;
    // What register 0 gives once the count has run out: 0x34 while the programmer still takes
    // writes, 0xFF when nothing answers.
    std::uint8_t registerAfter;
  };
  const Case cases[] = {{"card pulled", {.pullCardAfter = 50}, 0x34}, {"cable unplugged", {.unplugAfter = 50}, 0xFF}};
  for (const Case& c : cases) {
    SimProgrammer sim;
    sim.sram()[0x10] = 0x66;
    sim.flash()[0x4001] = 0x55;
    SimEpp epp(sim);
    epp.cartWrite(0x0000, 0x0A);  // SRAM on
    // Set only after the SRAM is switched on, so that the 50 accesses start with the first read
    // below.
    sim.setFaults(c.faults);
    EXPECT_EQ(epp.cartRead(0xA010), 0x66) << c.what;   // 12 accesses
    EXPECT_EQ(epp.flashRead(0x4001), 0x55) << c.what;  // 32 more: 44 in all
    // This read starts at access 45 and needs 12, so its data cycle is access 56, past the limit
    // of 50.
    EXPECT_EQ(epp.cartRead(0xA010), 0xFF) << c.what;
    EXPECT_EQ(epp.flashRead(0x4001), 0xFF) << c.what;
    epp.cartWrite(0xA010, 0x00);
    epp.write(0, 0x34);
    EXPECT_EQ(epp.read(0), c.registerAfter) << c.what;
    EXPECT_EQ(sim.sram()[0x10], 0x66) << c.what << ": a write reached the card";
    // Each case sets one of the two counters, so a single sum serves both.
    EXPECT_EQ(sim.faults().pullCardAfter + sim.faults().unplugAfter, -1) << c.what << ": the count ran out";
  }
}

TEST(SimPort, AddressHoldAndIncrementPerMode) {
  struct Case {
    std::uint8_t mode;
    bool advances;
  };
  // Bit 0 of the mode decides whether the address advances: 0x81 and 0x83 count, the even modes
  // hold.
  for (Case c : {Case{0x00, false}, Case{0x80, false}, Case{0x81, true}, Case{0x82, false}, Case{0x83, true}}) {
    SimProgrammer sim;
    SimEpp epp(sim);
    epp.address(0x1230);
    epp.mode(c.mode);
    epp.select(3);
    epp.control(0x00);
    // The answers don't matter here, only the cycles. Two reads and one write take the low byte
    // from 0x30 to 0x33 in a counting mode.
    epp.data();
    epp.data();
    epp.control(0x01);
    epp.data(0x00);  // a write cycle counts as well
    EXPECT_EQ(epp.read(0), c.advances ? 0x33 : 0x30) << "mode " << int(c.mode);
    EXPECT_EQ(epp.read(1), 0x12);
  }
}

TEST(SimPort, AddressCounterWrapsInsideThePage) {
  SimProgrammer sim;
  SimEpp epp(sim);
  epp.address(0x40FF);
  epp.mode(0x81);
  epp.select(3);
  epp.data();
  EXPECT_EQ(epp.read(0), 0x00);
  // There is no carry from 0xFF into the high byte, so a transfer that crosses a page has to set
  // the address again.
  EXPECT_EQ(epp.read(1), 0x40) << "the high byte is latched per page";
}

// Flash whose bank b holds b at offset 0x123 within the bank.
void tagBanks(SimProgrammer& sim) {
  // The 16Mb chip has 128 banks, so every bank number fits in the one byte that marks it.
  auto& flash = sim.flash();
  for (std::size_t bank = 0; bank * 0x4000 < flash.size(); ++bank)
    flash[bank * 0x4000 + 0x123] = static_cast<std::uint8_t>(bank);
}

// One mapping and the bank it must show. The secondary value goes to 0x4000 and the bank value to
// 0x2000; the address is the start of the window that is read.
struct MapCase {
  const char* what;
  ChipModel chip;
  bool mbc1;
  std::uint8_t secondary;
  std::uint8_t bank;
  std::uint16_t address;
  std::uint8_t expectBank;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of MapCase.
// Without it a failing case is printed as raw bytes.
void PrintTo(const MapCase& c, std::ostream* out) { *out << c.what; }

class SimBankMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(SimBankMap, ReadsTheExpectedBank) {
  const MapCase& c = GetParam();
  SimProgrammer sim(SimConfig{.chip = c.chip});
  tagBanks(sim);
  SimEpp epp(sim);
  epp.mode(0x00);
  epp.mode(0x80);
  // The write to 0x6000 itself selects the MBC1 mapping, whatever its value: 0x00 does it here and
  // 0x01 in the test of mode zero.
  if (c.mbc1) epp.cartWrite(0x6000, 0x00);
  epp.cartWrite(0x4000, c.secondary);
  epp.cartWrite(0x2000, c.bank);
  EXPECT_EQ(epp.cartRead(c.address | 0x123), c.expectBank) << c.what;
}

// Native mapping masks the bank to the chip's size: 0x85 & 0x7F is 0x05 with 128 banks, 0x21 &
// 0x1F is 0x01 with 32. MBC1 takes five low bits, turns 0 into 1 in the upper window and adds the
// secondary bits above them: secondary 2 with bank 5 gives 0x40 + 0x05 = 0x45.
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
  tagBanks(sim);
  SimEpp epp(sim);
  epp.cartWrite(0x6000, 0x01);
  epp.cartWrite(0x4000, 0x01);
  EXPECT_EQ(epp.cartRead(0x0123), 0x20);
  epp.mode(0x80);  // another open mode keeps the mapping
  EXPECT_EQ(epp.cartRead(0x0123), 0x20);
  epp.mode(0x00);
  EXPECT_EQ(epp.cartRead(0x0123), 0x00);
  EXPECT_EQ(epp.cartRead(0x4123), 0x01) << "bank register back at 1";
  // The same write under MBC1 would show bank 0x01, so 0x21 proves that native mapping is back.
  epp.cartWrite(0x2000, 0x21);
  EXPECT_EQ(epp.cartRead(0x4123), 0x21);
}

// Visits banks in rising order the way a backup of a 2 MB MBC1 game does: the upper bits are
// written only at banks 0x00/0x20/0x40/0x60, which are read through the lower window.
TEST(SimBankMapping, Mbc1GameAbove512KBacksUpBankByBank) {
  SimProgrammer sim;
  tagBanks(sim);
  SimEpp epp(sim);
  epp.mode(0x00);
  for (int bank = 0; bank < 128; ++bank) {
    epp.cartWrite(0x6000, 0x00);
    // Banks 0x21 to 0x3F rely on the upper bits written at 0x20. The repeated write to 0x6000 must
    // therefore leave the secondary register alone.
    if ((bank & 0x1F) == 0) {
      epp.address(0x4000);
      epp.write(3, static_cast<std::uint8_t>(bank >> 5));
    }
    const int low = bank & 0x1F;
    epp.cartWrite(0x2000, static_cast<std::uint8_t>(low));
    // In the upper window a low part of 0 reads as 1, so bank 0x20 would come back as 0x21.
    const std::uint16_t window = low == 0 ? 0x0000 : 0x4000;
    ASSERT_EQ(epp.blockRead(window | 0x100, 256)[0x23], bank) << "bank " << bank;
  }
}

TEST(SimSram, EnableDisableAndDisabledAccess) {
  SimProgrammer sim(SimConfig{.chip = ChipModel::Flash4Mb});
  SimEpp epp(sim);
  epp.mode(0x00);
  epp.mode(0x80);
  EXPECT_EQ(epp.cartRead(0xA000), 0xFF) << "disabled after the link is opened";
  epp.cartWrite(0xA000, 0x55);
  // Looks at the memory itself, because a disabled SRAM reads 0xFF whether or not the write got
  // through.
  EXPECT_EQ(sim.sram()[0], 0x00) << "writes ignored while disabled";

  epp.cartWrite(0x0000, 0x0A);
  EXPECT_EQ(epp.cartRead(0xA000), 0x00) << "a fresh card's SRAM holds zeros";
  epp.cartWrite(0xA000, 0x55);
  EXPECT_EQ(sim.sram()[0], 0x55);
  EXPECT_EQ(epp.cartRead(0xA000), 0x55);

  // 0x1A ends in the same four bits as 0x0A and still disables, so the whole byte counts. Writing
  // to 0x1FFF shows that the switch answers at the top of its range too.
  for (std::uint8_t off : {0x00, 0x0B, 0xC0, 0x1A}) {
    epp.cartWrite(0x0000, 0x0A);
    epp.cartWrite(0x1FFF, off);
    EXPECT_EQ(epp.cartRead(0xA000), 0xFF) << int(off);
  }
  epp.cartWrite(0x0000, 0x0A);
  epp.mode(0x00);
  epp.mode(0x80);
  EXPECT_EQ(epp.cartRead(0xA000), 0xFF) << "closing the link disables the SRAM";
}

TEST(SimSram, TheEnablingSequenceLeavesContentsAlone) {
  SimProgrammer sim;
  sim.sram()[0x000] = 0x11;
  sim.sram()[0x100] = 0x22;
  SimEpp epp(sim);
  epp.mode(0x00);
  epp.mode(0x80);
  // The 0xC0 switches the SRAM off before the writes to 0xA000 and 0xA100, which are then ignored.
  // If it stayed on, 0xA0 and 0xC0 would replace the marks.
  for (auto [address, value] : {std::pair<std::uint16_t, std::uint8_t>{0x0000, 0x0A},
                                {0x0000, 0xC0},
                                {0xA000, 0xA0},
                                {0xA100, 0xC0},
                                {0x0000, 0x0A}}) {
    epp.address(address);
    epp.write(3, value);
  }
  EXPECT_EQ(epp.cartRead(0xA000), 0x11);
  EXPECT_EQ(epp.cartRead(0xA100), 0x22);
}

TEST(SimSram, BanksPerCardAndPageTransfers) {
  struct Case {
    ChipModel chip;
    int banks;
  };
  for (Case c : {Case{ChipModel::Flash4Mb, 4}, Case{ChipModel::Flash16Mb, 16}, Case{ChipModel::None, 4}}) {
    SimProgrammer sim(SimConfig{.chip = c.chip});
    ASSERT_EQ(sim.sram().size(), static_cast<std::size_t>(c.banks) * 8192);
    SimEpp epp(sim);
    epp.cartWrite(0x0000, 0x0A);
    for (int bank = 0; bank < 16; ++bank) {
      epp.cartWrite(0x4000, static_cast<std::uint8_t>(bank));
      // Last page of the bank, written with increment: its last byte is 0xBFFF.
      epp.address(0xBF00);
      epp.mode(0x81);
      epp.select(3);
      epp.control(0x01);
      for (int k = 0; k < 256; ++k) epp.data(static_cast<std::uint8_t>(bank * 16 + (k & 0x0F)));
    }
    for (int bank = 0; bank < c.banks; ++bank) {
      // Banks above the card's count land on bank % count, so the last writer wins.
      const int writer = bank + c.banks * ((15 - bank) / c.banks);
      // With 4 banks, bank 1 is written as 1, 5, 9 and 13. The writer is 1 + 4 * (14 / 4) = 13,
      // and the last byte is 13 * 16 + 15 = 223.
      EXPECT_EQ(sim.sram()[bank * 8192 + 0x1FFF], writer * 16 + 15) << "bank " << bank;
      epp.mode(0x80);
      epp.cartWrite(0x4000, static_cast<std::uint8_t>(bank));
      EXPECT_EQ(epp.blockRead(0xBF00, 256)[255], writer * 16 + 15);
    }
  }
}

TEST(SimSram, FlashModesDoNotWriteSram) {
  SimProgrammer sim;
  SimEpp epp(sim);
  // The SRAM is on, so only mode 0x82 can be what keeps the write out.
  epp.cartWrite(0x0000, 0x0A);
  epp.address(0xA000);
  epp.mode(0x82);
  epp.write(3, 0x77);
  EXPECT_EQ(sim.sram()[0], 0x00);
}

TEST(SimTime, AccessesAndOutsideTimeAdvanceTheClock) {
  SimProgrammer sim;
  SimEpp epp(sim);
  epp.write(0, 1);  // control, address cycle, control, data cycle
  EXPECT_EQ(sim.accessCount(), 4u);
  // Each port access costs one simulated microsecond. Time added from outside moves the clock but
  // not the access count.
  EXPECT_EQ(sim.simMicros(), 4u);
  sim.advanceMicros(1000);
  EXPECT_EQ(sim.simMicros(), 1004u);
  EXPECT_EQ(sim.accessCount(), 4u);
  EXPECT_EQ(sim.busyMicros(), 0u);
  sim.resetCounters();
  EXPECT_EQ(sim.simMicros(), 0u);
  EXPECT_EQ(sim.accessCount(), 0u);
  sim.advanceMicros(~0ull);  // saturates instead of wrapping
  EXPECT_GT(sim.simMicros(), 1000u);
}

}  // namespace
}  // namespace quelmix::sim
