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

ChipModel Card(std::uint8_t bits) {
  switch (bits & 0x03) {
    case 1:
      return ChipModel::Flash4Mb;
    case 2:
      return ChipModel::None;
    default:
      return ChipModel::Flash16Mb;
  }
}

std::uint16_t Base(std::uint8_t config) {
  static constexpr std::uint16_t kBases[] = {0x378, 0x278, 0x3BC, 0xFFFC};
  return kBases[(config >> 3) & 0x03];
}

std::uint16_t PortAt(std::uint16_t base, int i) {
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
int Offset(ByteReader& in) {
  const std::uint32_t v = in.Triple();
  return v == 0xFFFFFF ? -1 : static_cast<int>(v & 0x1FFFFF);
}

void SetFault(sim::SimFaults& f, ByteReader& in) {
  const std::uint8_t which = in.Byte();
  switch (which % 11) {
    case 0:
      f.noProgrammer = in.Byte() & 1;
      break;
    case 1:
      f.stuckBitAddress = Offset(in);
      f.stuckBitMask = in.Byte();
      break;
    case 2:
      f.failPageWrites = in.Byte() & 0x07;
      f.failPageAddress = Offset(in);
      break;
    case 3:
      f.statusNeverReady = in.Byte() & 1;
      break;
    case 4:
      f.eraseFails = in.Byte() & 1;
      break;
    case 5:
      f.programFailBit = in.Byte() & 1;
      break;
    case 6:
      f.statusOverride = in.Byte();
      break;
    case 7:
      f.flakyReadAddress = Offset(in);
      f.flakyReadCount = in.Byte();
      break;
    case 8:
      f.flakySramAddress = Offset(in);
      break;
    case 9:  // the card or the cable out after a count of accesses
      (in.Byte() & 1 ? f.unplugAfter : f.pullCardAfter) = in.Byte();
      break;
    default:
      f = sim::SimFaults{};
      break;
  }
}

void CheckCard(sim::SimProgrammer& sim) {
  const ChipModel chip = sim.Config().chip;
  FUZZ_CHECK(sim.Flash().size() == sim::FlashBytes(chip));
  FUZZ_CHECK(sim.Sram().size() == sim::SramBytes(chip));
  FUZZ_CHECK(sim.AccessCount() <= sim.SimMicros());
  FUZZ_CHECK(sim.BusyMicros() <= sim.SimMicros());
}

}  // namespace

void WriteSeeds(SeedWriter& seeds) {
  // Each seed: a card check, then one operation with the link open (none for a plain check).
  const auto record = [&seeds](const std::string& name, ChipModel chip, std::uint8_t config,
                               const std::function<bool(CartLink&)>& operation) {
    RecordedRun run(chip, config);
    FillBank(run.link);
    FUZZ_CHECK(run.link.CheckCard());
    if (operation) {
      run.link.OpenLink();
      FUZZ_CHECK(operation(run.link));
      run.link.CloseLink();
    }
    seeds.Add(name, run.recorder.simInput);
  };
  struct Card {
    const char* name;
    ChipModel chip;
    std::uint8_t config;
  };
  for (const Card& card : {Card{"16mb", ChipModel::Flash16Mb, 0x00}, Card{"4mb", ChipModel::Flash4Mb, 0x01}}) {
    const std::string name = card.name;
    record("check-" + name, card.chip, card.config, nullptr);
    record("erase-" + name, card.chip, card.config, [](CartLink& link) { return link.EraseFlash(); });
    record("program-bank-" + name, card.chip, card.config, [](CartLink& link) { return link.ProgramBank(1); });
    record("sram-" + name, card.chip, card.config, [](CartLink& link) {
      link.EnableSram();
      link.SetSecondaryBank(1);
      link.WriteSramPage(0, 0);
      link.ReadSramPage(0, 256);
      return true;
    });
  }
  record("check-no-chip", ChipModel::None, 0x02, nullptr);
  {
    RecordedRun run(ChipModel::Flash16Mb, 0x04);
    run.recorder.Sim().SetFaults({.noProgrammer = true});
    FUZZ_CHECK(!run.link.CheckCard());
    seeds.Add("check-no-programmer", run.recorder.simInput);
  }
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix::fuzz;
  using quelmix::sim::SimProgrammer;
  ByteReader in(data, size);
  const std::uint8_t config = in.Byte();
  SimProgrammer sim(quelmix::sim::SimConfig{Base(config), Card(config), !(config & 0x04), FastTiming()});
  std::uint16_t base = Base(config);
  while (!in.AtEnd()) {
    const std::uint8_t op = in.Byte();
    const int i = op & 0x0F;
    switch (op & 0x30) {
      case kSimOut: {
        const std::uint16_t port = PortAt(base, i);
        sim.PortOut(port, in.Byte());
        break;
      }
      case kSimIn:
        sim.PortIn(PortAt(base, i));
        break;
      case kSimAdvance:
        sim.AdvanceMicros(static_cast<std::uint64_t>(in.Byte()) << i);
        break;
      default:
        switch (i) {
          case 0: {
            quelmix::sim::SimFaults faults = sim.Faults();
            SetFault(faults, in);
            sim.SetFaults(faults);
            break;
          }
          case 1:
            sim.SetChip(Card(in.Byte()));
            break;
          case 2:
            base = in.Word();
            sim.SetBase(base);
            break;
          case 3:
            sim.ResetCounters();
            break;
          case 4:
            CheckCard(sim);
            break;
          default:
            break;
        }
    }
  }
  CheckCard(sim);
  return 0;
}
