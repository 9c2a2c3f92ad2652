// The link against hardware that answers anything: a broken cable, another device on the port,
// a card that lies. Every operation must end (bounded polls and retries) and must not crash.
//
// Input: one byte of operations to run after the card check, one byte of bank, then the answers
// the port gives to reads, in order; past the end every read floats high (0xFF).
//   operations: bit 0 erase, bit 1 program the bank, bit 2 verify it, bit 3 read it, bit 4 write
//   an SRAM page, bit 5 read one, bit 6 clear one, bit 7 MBC1 mapping. They run even when the
//   card check fails, so that every path sees odd answers.
#include <cstdint>

#include "FuzzSupport.h"
#include "SimTrace.h"

namespace quelmix::fuzz {
namespace {

enum LinkOps : std::uint8_t {
  kErase = 0x01,
  kProgram = 0x02,
  kVerify = 0x04,
  kRead = 0x08,
  kSramWrite = 0x10,
  kSramRead = 0x20,
  kSramClear = 0x40,
  kMbc1 = 0x80,
};

void runOperations(CartLink& link, std::uint8_t ops, std::uint8_t bank) {
  link.checkCard();
  if (ops & kMbc1) link.mbc1Mode = true;
  link.openLink();
  if (ops & kErase) link.eraseFlash();
  if (ops & kProgram) link.programBank(bank);
  if (ops & kVerify) link.verifyBank(bank);
  if (ops & kRead) link.readBank(bank);
  if (ops & (kSramWrite | kSramRead | kSramClear)) {
    link.enableSram();
    link.setSecondaryBank(bank & 0x0F);
    const int page = bank & 0x1F;
    if (ops & kSramWrite) link.writeSramPage(page, 0);
    if (ops & kSramRead) link.readSramPage(page, CartLink::kBufferSize - 256);
    if (ops & kSramClear) link.clearSramPage(page);
  }
  link.closeLink();
}

}  // namespace

void writeSeeds(SeedWriter& seeds) {
  struct Seed {
    const char* name;
    sim::ChipModel chip;
    std::uint8_t ops;
  };
  for (const Seed& s :
       {Seed{"check-16mb", sim::ChipModel::Flash16Mb, 0}, Seed{"check-4mb", sim::ChipModel::Flash4Mb, 0},
        Seed{"check-no-chip", sim::ChipModel::None, 0}, Seed{"erase-16mb", sim::ChipModel::Flash16Mb, kErase},
        Seed{"erase-4mb", sim::ChipModel::Flash4Mb, kErase},
        Seed{"program-16mb", sim::ChipModel::Flash16Mb, kProgram | kVerify},
        Seed{"program-4mb", sim::ChipModel::Flash4Mb, kProgram | kVerify},
        Seed{"read-4mb-mbc1", sim::ChipModel::Flash4Mb, kRead | kMbc1},
        Seed{"sram-16mb", sim::ChipModel::Flash16Mb, kSramWrite | kSramRead | kSramClear}}) {
    RecordedRun run(s.chip, 0);
    fillBank(run.link);
    runOperations(run.link, s.ops, 1);
    seeds.add(s.name, run.answersInput({s.ops, 1}));
  }
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix;
  using namespace quelmix::fuzz;
  ByteReader in(data, size);
  const std::uint8_t ops = in.byte();
  const std::uint8_t bank = in.byte();
  AnsweringPort port(data + (size < 2 ? size : 2), size < 2 ? 0 : size - 2);
  CartLink link(&port, &port);
  useFuzzLimits(link);
  fillBank(link);
  runOperations(link, ops, bank);
  for (const std::string& text : port.messages) FUZZ_CHECK(!text.empty());
  return 0;
}
