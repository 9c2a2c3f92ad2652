// Any port traffic into the simulated programmer: it must not crash, hang or lose track of its
// own card (memory sizes, clocks).
//
// Input: one configuration byte, then operations until the input ends.
//   config: bits 0-1 the card (0 16Mb, 1 4Mb, 2 no chip, 3 16Mb), bit 2 no programmer attached,
//           bits 3-4 the port base (0x378, 0x278, 0x3BC, 0xFFFC: registers past 0xFFFF wrap)
//   operation byte op; kind = op & 0x30 (bits 6-7 are ignored), i = op & 0x0F:
//     0x00 out to port P(i), the value is the next byte
//     0x10 in from port P(i)
//     0x20 time passes outside port accesses: next byte << i microseconds
//     0x30 i = 0 set a fault (next byte picks it, then its value), 1 swap the card (next byte,
//          as config bits 0-1), 2 move the base (next word), 3 reset the counters,
//          4 look at the memories; others do nothing
//   P(i): base + i for i < 8, then base - 1, base + 8, base + 0x400 (ECP registers), the other
//   LPT base, 0x3BC, 0x0000, 0xFFFF, 0x0080
#include <cstdint>
#include <functional>
#include <string>

#include "FuzzSupport.h"
#include "SimTrace.h"

namespace quelmix::fuzz {
namespace {

using sim::ChipModel;

ChipModel card(std::uint8_t bits) {
  switch (bits & 0x03) {
    case 1:
      return ChipModel::Flash4Mb;
    case 2:
      return ChipModel::None;
    default:
      return ChipModel::Flash16Mb;
  }
}

std::uint16_t baseOf(std::uint8_t config) {
  static constexpr std::uint16_t kBases[] = {0x378, 0x278, 0x3BC, 0xFFFC};
  return kBases[(config >> 3) & 0x03];
}

std::uint16_t portAt(std::uint16_t base, int i) {
  if (i < 8) return static_cast<std::uint16_t>(base + i);
  switch (i) {
    case 8:
      return static_cast<std::uint16_t>(base - 1);
    case 9:
      return static_cast<std::uint16_t>(base + 8);
    case 10:
      return static_cast<std::uint16_t>(base + 0x400);
    case 11:
      return base == 0x378 ? 0x278 : 0x378;
    case 12:
      return 0x3BC;
    case 13:
      return 0x0000;
    case 14:
      return 0xFFFF;
    default:
      return 0x0080;
  }
}

// A flash or SRAM offset as tests give them: inside the largest card, or -1 for "none".
int offset(ByteReader& in) {
  const std::uint32_t v = in.triple();
  return v == 0xFFFFFF ? -1 : static_cast<int>(v & 0x1FFFFF);
}

void setFault(sim::SimFaults& f, ByteReader& in) {
  const std::uint8_t which = in.byte();
  switch (which % 11) {
    case 0:
      f.noProgrammer = in.byte() & 1;
      break;
    case 1:
      f.stuckBitAddress = offset(in);
      f.stuckBitMask = in.byte();
      break;
    case 2:
      f.failPageWrites = in.byte() & 0x07;
      f.failPageAddress = offset(in);
      break;
    case 3:
      f.statusNeverReady = in.byte() & 1;
      break;
    case 4:
      f.eraseFails = in.byte() & 1;
      break;
    case 5:
      f.programFailBit = in.byte() & 1;
      break;
    case 6:
      f.statusOverride = in.byte();
      break;
    case 7:
      f.flakyReadAddress = offset(in);
      f.flakyReadCount = in.byte();
      break;
    case 8:
      f.flakySramAddress = offset(in);
      break;
    case 9:  // the card or the cable out after a count of accesses
      (in.byte() & 1 ? f.unplugAfter : f.pullCardAfter) = in.byte();
      break;
    default:
      f = sim::SimFaults{};
      break;
  }
}

void checkCard(sim::SimProgrammer& sim) {
  const ChipModel chip = sim.config().chip;
  FUZZ_CHECK(sim.flash().size() == sim::flashBytes(chip));
  FUZZ_CHECK(sim.sram().size() == sim::sramBytes(chip));
  FUZZ_CHECK(sim.accessCount() <= sim.simMicros());
  FUZZ_CHECK(sim.busyMicros() <= sim.simMicros());
}

}  // namespace

void writeSeeds(SeedWriter& seeds) {
  // Each seed: a card check, then one operation with the link open (none for a plain check).
  const auto record = [&seeds](const std::string& name, ChipModel chip, std::uint8_t config,
                               const std::function<bool(CartLink&)>& operation) {
    RecordedRun run(chip, config);
    fillBank(run.link);
    FUZZ_CHECK(run.link.checkCard());
    if (operation) {
      run.link.openLink();
      FUZZ_CHECK(operation(run.link));
      run.link.closeLink();
    }
    seeds.add(name, run.recorder.simInput);
  };
  struct Card {
    const char* name;
    ChipModel chip;
    std::uint8_t config;
  };
  for (const Card& card : {Card{"16mb", ChipModel::Flash16Mb, 0x00}, Card{"4mb", ChipModel::Flash4Mb, 0x01}}) {
    const std::string name = card.name;
    record("check-" + name, card.chip, card.config, nullptr);
    record("erase-" + name, card.chip, card.config, [](CartLink& link) { return link.eraseFlash(); });
    record("program-bank-" + name, card.chip, card.config, [](CartLink& link) { return link.programBank(1); });
    record("sram-" + name, card.chip, card.config, [](CartLink& link) {
      link.enableSram();
      link.setSecondaryBank(1);
      link.writeSramPage(0, 0);
      link.readSramPage(0, 256);
      return true;
    });
  }
  record("check-no-chip", ChipModel::None, 0x02, nullptr);
  {
    RecordedRun run(ChipModel::Flash16Mb, 0x04);
    run.recorder.sim().setFaults({.noProgrammer = true});
    FUZZ_CHECK(!run.link.checkCard());
    seeds.add("check-no-programmer", run.recorder.simInput);
  }
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix::fuzz;
  using quelmix::sim::SimProgrammer;
  ByteReader in(data, size);
  const std::uint8_t config = in.byte();
  SimProgrammer sim(quelmix::sim::SimConfig{baseOf(config), card(config), !(config & 0x04), fastTiming()});
  std::uint16_t base = baseOf(config);
  while (!in.atEnd()) {
    const std::uint8_t op = in.byte();
    const int i = op & 0x0F;
    switch (op & 0x30) {
      case kSimOut: {
        const std::uint16_t port = portAt(base, i);
        sim.portOut(port, in.byte());
        break;
      }
      case kSimIn:
        sim.portIn(portAt(base, i));
        break;
      case kSimAdvance:
        sim.advanceMicros(static_cast<std::uint64_t>(in.byte()) << i);
        break;
      default:
        switch (i) {
          case 0: {
            quelmix::sim::SimFaults faults = sim.faults();
            setFault(faults, in);
            sim.setFaults(faults);
            break;
          }
          case 1:
            sim.setChip(card(in.byte()));
            break;
          case 2:
            base = in.word();
            sim.setBase(base);
            break;
          case 3:
            sim.resetCounters();
            break;
          case 4:
            checkCard(sim);
            break;
          default:
            break;
        }
    }
  }
  checkCard(sim);
  return 0;
}
