// The cartridge header check on any header the card may hold: the verdict follows the checks in
// their order, the checksum agrees with the standard one, and a header read from the card over
// the link arrives byte for byte and gets the same verdict.
//
// Input: one byte picks the chip (bit 0: the 4Mb chip), then the header area, ROM 0x100 to 0x150
// (missing bytes are 0).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "SimTrace.h"
#include "core/cart/CartHeader.h"
#include "core/cart/CartOps.h"
#include "core/cart/RomImage.h"

namespace quelmix::fuzz {
namespace {

// Turns a ROM address into an index into the header area: with the area starting at 0x100, address
// 0x147 becomes 0x47.
constexpr int idx(int romAddress) { return romAddress - kHeaderStart; }

// Keeps the messages for the checks to compare. Given a simulator, which it does not own, each
// pump lets 10 simulated microseconds pass, so a busy chip can finish while the link waits;
// without one, pump() does nothing.
class QuietHost : public LinkHost {
public:
  explicit QuietHost(sim::SimProgrammer* sim = nullptr) : sim_(sim) {}
  void statusMessage(MessageColour, const std::string& text) override { messages.push_back(text); }
  void setLabel(Label, const std::string&) override {}
  void setProgressMax(int) override {}
  void setProgressPos(int) override {}
  void setAction(const std::string&, std::optional<std::uint32_t>) override {}
  void pump() override {
    if (sim_) sim_->advanceMicros(kPumpMicros);
  }
  std::uint16_t portBase() override { return 0x378; }
  bool directIoFirst() override { return false; }
  std::vector<std::string> messages;

private:
  sim::SimProgrammer* sim_;
};

// Walks the checks as a ladder of logo, ROM size, RAM size and checksum, where the first failure
// decides the message and size codes not yet reached must be unset. A header with ROM size code 7
// and RAM size code 5 must give "Rom size error 7" and no RAM size code.
void checkVerdict(const HeaderVerdict& v, const std::uint8_t* area) {
  const bool logo = std::equal(kGameBoyLogo.begin(), kGameBoyLogo.end(), area + idx(HeaderAt::Logo));
  FUZZ_CHECK(v.ok == v.message.empty());
  if (!logo) {
    FUZZ_CHECK(v.message == "No gameboy game present." && !v.cartType && !v.romSizeCode);
    return;
  }
  // An empty optional never equals a byte, so these comparisons also prove the values are present
  // before they are dereferenced below.
  FUZZ_CHECK(v.cartType == area[idx(HeaderAt::CartType)]);
  FUZZ_CHECK(v.romSizeCode == area[idx(HeaderAt::RomSize)]);
  if (*v.romSizeCode > 6) {
    FUZZ_CHECK(v.message == "Rom size error " + std::to_string(*v.romSizeCode) && !v.ramSizeCode && !v.ok);
    return;
  }
  FUZZ_CHECK(v.ramSizeCode == area[idx(HeaderAt::RamSize)]);
  if (*v.ramSizeCode > 4) {
    FUZZ_CHECK(v.message == "Ram size error " + std::to_string(*v.ramSizeCode) && !v.ok);
    return;
  }
  FUZZ_CHECK(v.ok == (headerChecksum(area) == area[idx(HeaderAt::HeaderChecksum)]));
  if (!v.ok) FUZZ_CHECK(v.message == "Checksum error");
  if (v.ok) FUZZ_CHECK(banksForRomSizeCode(*v.romSizeCode) >= 2 && banksForRomSizeCode(*v.romSizeCode) <= 128);
}

}  // namespace

void writeSeeds(SeedWriter& seeds) {
  // pokeAt is a ROM address, not an index into the area, and -1 leaves the image alone. The byte
  // is changed after the image is built, so the rest of the header stays as built.
  auto header = [](std::uint8_t chip, const RomImageSpec& spec, int pokeAt = -1, std::uint8_t value = 0) {
    std::vector<std::uint8_t> rom = buildRomImage(spec);
    if (pokeAt >= 0) rom[static_cast<size_t>(pokeAt)] = value;
    std::vector<std::uint8_t> input{chip};
    input.insert(input.end(), rom.begin() + kHeaderStart, rom.begin() + kHeaderStart + kHeaderAreaSize);
    return input;
  };
  RomImageSpec plain;
  RomImageSpec mbc1;
  mbc1.title = "BIG MBC1";
  mbc1.cartType = 0x03;
  mbc1.romSizeCode = 6;
  mbc1.ramSizeCode = 3;
  RomImageSpec colour;
  colour.title = "COLOUR";
  colour.colourFlag = 0xC0;
  colour.cartType = 0x1B;
  colour.romSizeCode = 5;
  seeds.add("plain", header(0, plain));
  seeds.add("mbc1-2mb", header(0, mbc1));
  seeds.add("colour-4mb-chip", header(1, colour));
  // The last of the logo's 48 bytes, so a comparison that stops early would miss it.
  seeds.add("bad-logo", header(0, plain, HeaderAt::Logo + 47, 0x00));
  // Codes 7 and 5 here and in the next seed are the first ones past the accepted limits of 6 and
  // 4.
  seeds.add("rom-size-7", header(0, plain, HeaderAt::RomSize, 7));
  seeds.add("ram-size-5", header(0, plain, HeaderAt::RamSize, 5));
  seeds.add("bad-checksum", header(0, plain, HeaderAt::HeaderChecksum, 0x00));
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix;
  using namespace quelmix::fuzz;
  ByteReader in(data, size);
  const bool chip4Mb = in.byte() & 1;
  std::uint8_t area[kHeaderAreaSize] = {};
  const std::string bytes = in.bytes(kHeaderAreaSize);
  std::copy(bytes.begin(), bytes.end(), area);

  const HeaderVerdict verdict = judgeHeader(area);
  checkVerdict(verdict, area);

  // From the link's buffer, as after a header read.
  {
    QuietHost host;
    // No port is given: the check has only the link's buffer to work from, with the header area at
    // its start, whereas the simulated flash below holds it at its ROM address.
    CartLink link(nullptr, &host);
    std::copy(area, area + kHeaderAreaSize, link.buffer.begin());
    CartOps ops(link);
    FUZZ_CHECK(ops.checkCartHeader() == verdict.ok);
    FUZZ_CHECK(host.messages.size() == (verdict.ok ? 0u : 1u));
    if (!verdict.ok) FUZZ_CHECK(host.messages[0] == verdict.message);
    FUZZ_CHECK(link.mbc1Mode == verdict.mbc1Mode);
    // A bad logo leaves the verdict without a ROM size code, and then there is nothing to compare.
    if (verdict.romSizeCode) FUZZ_CHECK(link.romSizeCode == *verdict.romSizeCode);
  }

  // From the card in the simulated programmer, over the port.
  {
    sim::SimProgrammer programmer(
        sim::SimConfig{0x378, chip4Mb ? sim::ChipModel::Flash4Mb : sim::ChipModel::Flash16Mb, true, fastTiming()});
    std::copy(area, area + kHeaderAreaSize, programmer.flash().begin() + kHeaderStart);
    // The host needs the programmer so that pumping moves the simulated clock on.
    QuietHost host(&programmer);
    CartLink link(&programmer, &host);
    useFuzzLimits(link);
    CartOps ops(link);
    FUZZ_CHECK(ops.checkCard());
    FUZZ_CHECK(ops.readCartHeader() == verdict.ok);
    // Compared whatever the verdict, since a refused header must still arrive whole.
    FUZZ_CHECK(std::equal(area, area + kHeaderAreaSize, link.buffer.begin()));
    FUZZ_CHECK(link.mbc1Mode == verdict.mbc1Mode);
  }
  return 0;
}
