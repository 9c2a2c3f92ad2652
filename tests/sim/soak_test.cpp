// Arbitrary port traffic: the simulator must take anything without crashing, reading or writing
// out of bounds, or stopping, and still answer as a programmer afterwards.
#include <gtest/gtest.h>

#include <random>

#include "SimEpp.h"
#include "cart/sim/SimProgrammer.h"

namespace quelmix::sim {
namespace {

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
            static constexpr std::uint8_t kThird[] = {0xA0, 0x80, 0x90, 0xF0, 0x70, 0x10};
            const std::uint8_t third = kThird[(r >> 12) % 6];
            if (r & 0x800)
              epp.Command16Mb({third, 0xAA, 0x55, static_cast<std::uint8_t>((r & 0x1000) ? 0x10 : 0x60)});
            else
              epp.Command4Mb({third});
            if (third == 0xA0) epp.FlashBlock(next() % 0x200000, std::vector<std::uint8_t>(value, value));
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

}  // namespace
}  // namespace quelmix::sim
