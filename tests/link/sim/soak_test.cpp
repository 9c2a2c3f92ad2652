// Arbitrary port traffic: the simulator must take anything without crashing, reading or writing
// out of bounds, or stopping, and still answer as a programmer afterwards.
#include <gtest/gtest.h>

#include <random>

#include "link/sim/SimEpp.h"
#include "link/sim/SimProgrammer.h"

namespace quelmix::sim {
namespace {

// A command for either chip picked by r; after a program command, a load of length bytes at an
// offset from next() (crossing a page when it is long).
template <class Next>
void command(testing::SimEpp& epp, std::uint32_t r, std::size_t length, Next& next) {
  static constexpr std::uint8_t kThird[] = {0xA0, 0x80, 0x90, 0xF0, 0x70, 0x10};
  const std::uint8_t third = kThird[(r >> 12) % 6];
  if (r & 0x800)
    epp.command16Mb({third, 0xAA, 0x55, static_cast<std::uint8_t>((r & 0x1000) ? 0x10 : 0x60)});
  else
    epp.command4Mb({third});
  if (third == 0xA0)
    epp.flashBlock(next() % 0x200000, std::vector<std::uint8_t>(length, static_cast<std::uint8_t>(r >> 8)));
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
          sim.portIn(port);
          break;
        case 1:  // time passing, or a real command for one of the chips among the noise
          if ((r & 0xF0) == 0) {
            sim.advanceMicros(value * 17u);
          } else if ((r & 0x700) == 0) {
            command(epp, r, value, next);
          }
          break;
        case 2:  // faults come and go
          sim.setFaults({.failPageWrites = static_cast<int>((r >> 4) & 0x1),
                         .statusNeverReady = (r & 0x100) != 0,
                         .eraseFails = (r & 0x200) != 0,
                         .flakyReadAddress = static_cast<int>(r % 0x200000),
                         .flakyReadCount = static_cast<int>(r & 0x3)});
          break;
        default:
          sim.portOut(port, value);
          break;
      }
    }
    EXPECT_EQ(sim.flash().size(), flashBytes(chip));
    EXPECT_EQ(sim.sram().size(), sramBytes(chip));
    sim.setFaults({});
    epp.write(1, 0x12);
    epp.write(0, 0x34);
    EXPECT_EQ(epp.read(1), 0x12);
    EXPECT_EQ(epp.read(0), 0x34);
  }
}

// The simulator's answers and clocks for a long run of mixed traffic, folded into one figure and
// compared with the figure this model gave when it was recorded. Any change in what a read
// returns, in the clock, in the chip's busy time or in the card's memories shows here; a change
// to the model that is meant records new figures, with the reason in its commit.
// The traffic: commands for either chip with page loads of any length, completion polls in every
// mode, block reads of flash, SRAM and open bus, mapper writes, register and mode writes, time
// passing outside the port, base and card swaps, stray accesses; in the second run of each card
// also faults coming and going.
class Digest {
public:
  void add(std::uint64_t value, int bytes = 8) {
    for (int i = 0; i < bytes; ++i) {
      hash_ = (hash_ ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    }
  }
  // Eight bytes at a time: the memories are folded in often.
  void add(const std::vector<std::uint8_t>& bytes) {
    add(bytes.size());
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      std::uint64_t word = 0;
      for (int k = 7; k >= 0; --k) word = word << 8 | bytes[i + k];
      hash_ = (hash_ ^ word) * 0x100000001B3ull;
    }
    for (; i < bytes.size(); ++i) add(bytes[i], 1);
  }
  std::uint64_t value() const { return hash_; }

private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Every read is folded into the digest as it is answered.
class DigestPort : public Port {
public:
  DigestPort(SimProgrammer& sim, Digest& digest) : sim_(sim), digest_(digest) {}
  void portOut(std::uint16_t port, std::uint8_t value) override { sim_.portOut(port, value); }
  std::uint8_t portIn(std::uint16_t port) override {
    const std::uint8_t answer = sim_.portIn(port);
    digest_.add(answer, 1);
    return answer;
  }

private:
  SimProgrammer& sim_;
  Digest& digest_;
};

SimFaults randomFaults(std::uint32_t r, std::uint32_t offset) {
  SimFaults f;
  switch (r % 9) {
    case 0:
      f.noProgrammer = true;
      break;
    case 1:
      f.stuckBitAddress = static_cast<int>(offset & 0x7FFF);
      f.stuckBitMask = static_cast<std::uint8_t>(r >> 8);
      break;
    case 2:
      f.failPageWrites = static_cast<int>((r >> 8) & 0x3);
      f.failPageAddress = (r & 0x1000) ? -1 : static_cast<int>(offset & 0x7FFF);
      break;
    case 3:
      f.statusNeverReady = true;
      break;
    case 4:
      f.eraseFails = true;
      break;
    case 5:
      f.programFailBit = true;
      break;
    case 6:
      f.statusOverride = static_cast<std::uint8_t>(r >> 8);
      break;
    case 7:
      f.flakyReadAddress = static_cast<int>(offset & 0x7FFF);
      f.flakyReadCount = static_cast<int>((r >> 8) & 0x7);
      f.flakySramAddress = static_cast<int>(offset & 0x1FFFF);
      break;
    default:
      break;  // all clear
  }
  return f;
}

std::uint64_t recordedRun(ChipModel chip, bool withFaults) {
  SimConfig config{.chip = chip};
  config.timing.page4MbMicros = 700;  // busy long enough for polls to meet the end
  config.timing.halfPage16MbMicros = 300;
  config.timing.erase4MbMicros = 3000;
  config.timing.erase16MbMicros = 3000;
  SimProgrammer sim(config);
  Digest digest;
  DigestPort port(sim, digest);
  std::mt19937 random(20240615u + static_cast<unsigned>(chip));
  auto next = [&] { return static_cast<std::uint32_t>(random()); };
  std::uint16_t base = 0x378;
  testing::SimEpp at378(port, 0x378), at278(port, 0x278);
  static constexpr std::uint8_t kModes[] = {0x00, 0x80, 0x81, 0x82, 0x83, 0x80, 0x81};
  for (int i = 0; i < 40000; ++i) {
    const std::uint32_t r = next();
    const auto value = static_cast<std::uint8_t>(r >> 8);
    testing::SimEpp& epp = base == 0x378 ? at378 : at278;
    switch ((r >> 28) & 0x0F) {
      case 0:
      case 1:
        command(epp, r, 1 + value, next);
        break;
      case 2:  // completion polls at the held address, in whatever mode is set
      case 3:
      case 4: {
        if (r & 0x100) {
          epp.select(3);
          epp.control(0x00);
        }
        for (std::uint32_t n = next() % 1500; n > 0; --n) epp.data();
        break;
      }
      case 5:  // block reads: flash, SRAM, open bus
        epp.blockRead(static_cast<std::uint16_t>(r & 0xFFFF), 1 + value % 300);
        break;
      case 6:  // mapper: RAM enable, bank, secondary bank, MBC1 mapping
        epp.cartWrite(static_cast<std::uint16_t>((r & 0x6000) | (value & 0x0F)), (r & 0x100) ? 0x0A : value);
        break;
      case 7:  // a register, a mode
        if (r & 0x100)
          epp.mode(kModes[value % 7]);
        else
          epp.write(static_cast<std::uint8_t>(r & 0x3), value);
        break;
      case 8:  // time passing outside the port
        sim.advanceMicros(value * 7u);
        break;
      case 9:  // the card looked at from outside, the counters started again
        if (r & 0x100) {
          const std::vector<std::uint8_t>& flash = sim.flash();  // lets the chip settle
          if ((r & 0x1E00) == 0) digest.add(flash);
        } else
          sim.resetCounters();
        break;
      case 10:  // now and then another port base or another card, then reads straight away
        if (r & 0x600) {
          if (withFaults && (r & 0x1800) == 0) {
            const std::uint32_t kind = next();
            sim.setFaults(randomFaults(kind, next()));
          }
          break;
        }
        if (r & 0x100) {
          base = base == 0x378 ? 0x278 : 0x378;
          sim.setBase(base);
        } else {
          sim.setChip(chip);
        }
        for (int n = 0; n < 3; ++n) at378.data(), at278.data();
        break;
      default: {  // single accesses to the ports of either base, sometimes anywhere at all
        const std::uint16_t at = (r & 0x0F) == 0
                                     ? static_cast<std::uint16_t>(r >> 12)
                                     : static_cast<std::uint16_t>(((r & 0x10) ? 0x278 : 0x378) + (r >> 5) % 5);
        if (r & 0x20)
          port.portIn(at);
        else
          port.portOut(at, value);
        break;
      }
    }
    digest.add(sim.simMicros());
    digest.add(sim.accessCount());
    digest.add(sim.busyMicros());
  }
  digest.add(sim.flash());
  digest.add(sim.sram());
  digest.add(static_cast<std::uint64_t>(sim.faults().flakyReadCount));
  digest.add(static_cast<std::uint64_t>(sim.faults().failPageWrites));
  return digest.value();
}

TEST(SimSoak, MixedTrafficAnswersAsRecorded) {
  struct Case {
    ChipModel chip;
    bool withFaults;
    std::uint64_t recorded;
  };
  const Case cases[] = {
      {ChipModel::Flash4Mb, false, 0x5C0A02032B14BE99ull}, {ChipModel::Flash16Mb, false, 0xFB062B3509987CB8ull},
      {ChipModel::None, false, 0xE5B7C3F157C1CCD8ull},     {ChipModel::Flash4Mb, true, 0x842AD3DDD7A40967ull},
      {ChipModel::Flash16Mb, true, 0x2CDF88D835F13BEBull}, {ChipModel::None, true, 0xA2C367AB6D3A23D0ull},
  };
  for (const Case& c : cases) {
    const std::uint64_t digest = recordedRun(c.chip, c.withFaults);
    EXPECT_EQ(digest, c.recorded) << "chip " << flashBytes(c.chip) << " bytes, faults " << c.withFaults;
  }
}

}  // namespace
}  // namespace quelmix::sim
