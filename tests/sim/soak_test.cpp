// Arbitrary port traffic: the simulator must take anything without crashing, reading or writing
// out of bounds, or stopping, and still answer as a programmer afterwards.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "SimEpp.h"
#include "cart/sim/SimProgrammer.h"

namespace quelmix::sim {
namespace {

// A command for either chip picked by r; after a program command, a load of length bytes at an
// offset from next() (crossing a page when it is long).
template <class Next>
void Command(testing::SimEpp& epp, std::uint32_t r, std::size_t length, Next& next) {
  static constexpr std::uint8_t kThird[] = {0xA0, 0x80, 0x90, 0xF0, 0x70, 0x10};
  const std::uint8_t third = kThird[(r >> 12) % 6];
  if (r & 0x800)
    epp.Command16Mb({third, 0xAA, 0x55, static_cast<std::uint8_t>((r & 0x1000) ? 0x10 : 0x60)});
  else
    epp.Command4Mb({third});
  if (third == 0xA0) epp.FlashBlock(next() % 0x200000, std::vector<std::uint8_t>(length, static_cast<std::uint8_t>(r >> 8)));
}

TEST(SimSoak, PseudoRandomTrafficIsHarmless) {
  for (ChipModel chip : {ChipModel::Flash4Mb, ChipModel::Flash16Mb, ChipModel::None}) {
    SimConfig config{.chip = chip};
    config.timing.page4MbMicros = 50;  // short busy times, so that many operations end
    config.timing.halfPage16MbMicros = 20;
    config.timing.erase4MbMicros = 500;
    config.timing.erase16MbMicros = 500;
    SimProgrammer sim(config);
    std::mt19937 random(20240601u + static_cast<unsigned>(chip));
    auto next = [&] { return static_cast<std::uint32_t>(random()); };
    testing::SimEpp epp(sim);
    for (int i = 0; i < 200000; ++i) {
      const std::uint32_t r = next();
      // Mostly the programmer's own ports, sometimes anything at all.
      const std::uint16_t port =
          (r & 0x0F) == 0 ? static_cast<std::uint16_t>(r >> 16) : static_cast<std::uint16_t>(0x378 + 2 + (r >> 4) % 3);
      const auto value = static_cast<std::uint8_t>(r >> 8);
      switch ((r >> 28) & 0x07) {
        case 0:
          sim.PortIn(port);
          break;
        case 1:  // time passing, or a real command for one of the chips among the noise
          if ((r & 0xF0) == 0) {
            sim.AdvanceMicros(value * 17u);
          } else if ((r & 0x700) == 0) {
            Command(epp, r, value, next);
          }
          break;
        case 2:  // faults come and go
          sim.Faults().statusNeverReady = (r & 0x100) != 0;
          sim.Faults().eraseFails = (r & 0x200) != 0;
          sim.Faults().flakyReadAddress = static_cast<int>(r % 0x200000);
          sim.Faults().flakyReadCount = static_cast<int>(r & 0x3);
          sim.Faults().failPageWrites = static_cast<int>((r >> 4) & 0x1);
          break;
        default:
          sim.PortOut(port, value);
          break;
      }
    }
    EXPECT_EQ(sim.Flash().size(), FlashBytes(chip));
    EXPECT_EQ(sim.Sram().size(), SramBytes(chip));
    sim.Faults() = SimFaults{};
    epp.Write(1, 0x12);
    epp.Write(0, 0x34);
    EXPECT_EQ(epp.Read(1), 0x12);
    EXPECT_EQ(epp.Read(0), 0x34);
  }
}

// Once its faults have been handed out, a simulator decodes every access in full; until then
// data cycles and completion polls take shorter ways. Driven alike, with no fault ever set, the
// two must agree on every read, the clock, the chip's busy time and the card's memories.
class TwinPort : public Port {
public:
  TwinPort(SimProgrammer& shortWays, SimProgrammer& fullDecode) : a_(shortWays), b_(fullDecode) {}
  void PortOut(std::uint16_t port, std::uint8_t value) override {
    a_.PortOut(port, value);
    b_.PortOut(port, value);
  }
  std::uint8_t PortIn(std::uint16_t port) override {
    const std::uint8_t answer = a_.PortIn(port);
    const std::uint8_t reference = b_.PortIn(port);
    if (answer != reference && mismatches++ == 0)
      first = "port " + std::to_string(port) + " read " + std::to_string(answer) + " instead of " +
              std::to_string(reference) + " at access " + std::to_string(b_.AccessCount());
    return reference;
  }
  int mismatches = 0;
  std::string first;

private:
  SimProgrammer& a_;
  SimProgrammer& b_;
};

TEST(SimSoak, ShortWaysAnswerAsTheFullDecode) {
  for (ChipModel chip : {ChipModel::Flash4Mb, ChipModel::Flash16Mb, ChipModel::None}) {
    SimConfig config{.chip = chip};
    config.timing.page4MbMicros = 700;  // busy long enough for polls to meet the end
    config.timing.halfPage16MbMicros = 300;
    config.timing.erase4MbMicros = 3000;
    config.timing.erase16MbMicros = 3000;
    SimProgrammer shortWays(config), fullDecode(config);
    fullDecode.Faults();  // all clear, but from now on looked at on every access
    TwinPort twin(shortWays, fullDecode);
    std::mt19937 random(20240615u + static_cast<unsigned>(chip));
    auto next = [&] { return static_cast<std::uint32_t>(random()); };
    std::uint16_t base = 0x378;
    testing::SimEpp at378(twin, 0x378), at278(twin, 0x278);
    static constexpr std::uint8_t kModes[] = {0x00, 0x80, 0x81, 0x82, 0x83, 0x80, 0x81};
    for (int i = 0; i < 40000; ++i) {
      const std::uint32_t r = next();
      const auto value = static_cast<std::uint8_t>(r >> 8);
      testing::SimEpp& epp = base == 0x378 ? at378 : at278;
      switch ((r >> 28) & 0x0F) {
        case 0:
        case 1:
          Command(epp, r, 1 + value, next);
          break;
        case 2:  // completion polls at the held address, in whatever mode is set
        case 3:
        case 4: {
          if (r & 0x100) {
            epp.Select(3);
            epp.Control(0x00);
          }
          for (std::uint32_t n = next() % 1500; n > 0; --n) epp.Data();
          break;
        }
        case 5:  // block reads: flash, SRAM, open bus
          epp.BlockRead(static_cast<std::uint16_t>(r & 0xFFFF), 1 + value % 300);
          break;
        case 6:  // mapper: RAM enable, bank, secondary bank, MBC1 mapping
          epp.CartWrite(static_cast<std::uint16_t>((r & 0x6000) | (value & 0x0F)), (r & 0x100) ? 0x0A : value);
          break;
        case 7:  // a register, a mode
          if (r & 0x100)
            epp.Mode(kModes[value % 7]);
          else
            epp.Write(static_cast<std::uint8_t>(r & 0x3), value);
          break;
        case 8:  // time passing outside the port
          shortWays.AdvanceMicros(value * 7u);
          fullDecode.AdvanceMicros(value * 7u);
          break;
        case 9:  // the card looked at from outside, the counters started again
          if (r & 0x100) {
            ASSERT_EQ(shortWays.Flash(), fullDecode.Flash()) << "step " << i;
          } else {
            shortWays.ResetCounters();
            fullDecode.ResetCounters();
          }
          break;
        case 10:  // now and then another port base or another card, then reads straight away
          if (r & 0x600) break;
          if (r & 0x100) {
            base = base == 0x378 ? 0x278 : 0x378;
            shortWays.SetBase(base);
            fullDecode.SetBase(base);
          } else {
            shortWays.SetChip(chip);
            fullDecode.SetChip(chip);
          }
          for (int n = 0; n < 3; ++n) at378.Data(), at278.Data();
          break;
        default: {  // single accesses to the ports of either base, sometimes anywhere at all
          const std::uint16_t at = (r & 0x0F) == 0 ? static_cast<std::uint16_t>(r >> 12)
                                                   : static_cast<std::uint16_t>(((r & 0x10) ? 0x278 : 0x378) + (r >> 5) % 5);
          if (r & 0x20)
            twin.PortIn(at);
          else
            twin.PortOut(at, value);
          break;
        }
      }
      ASSERT_EQ(twin.mismatches, 0) << "step " << i << ": " << twin.first;
      ASSERT_EQ(shortWays.SimMicros(), fullDecode.SimMicros()) << "step " << i;
      ASSERT_EQ(shortWays.AccessCount(), fullDecode.AccessCount()) << "step " << i;
      ASSERT_EQ(shortWays.BusyMicros(), fullDecode.BusyMicros()) << "step " << i;
    }
    EXPECT_EQ(shortWays.Flash(), fullDecode.Flash());
    EXPECT_EQ(shortWays.Sram(), fullDecode.Sram());
  }
}

}  // namespace
}  // namespace quelmix::sim
