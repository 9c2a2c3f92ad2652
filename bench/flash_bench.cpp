// Flashing and verifying a whole card on the simulated programmer: the port traffic against the
// traffic the link's protocol prescribes, the time the real-time model gives the run through
// ppdev against direct port I/O, and a flash started from the window against the same flash
// from the command line.
#include <QEventLoop>
#include <QString>
#include <cstring>
#include <fstream>
#include <vector>

#include "BenchFigures.h"
#include "BenchHarness.h"
#include "core/cart/CartCommands.h"
#include "core/cart/CartOps.h"
#include "core/cart/CartPorts.h"
#include "core/cart/RomImage.h"
#include "gui/panes/CartridgePane.h"
#include "link/CartLink.h"
#include "link/RealTimeModel.h"
#include "link/sim/SimProgrammer.h"
#include "core/cli/Cli.h"
#include "core/common/AppPaths.h"
#include "core/common/SharedOptions.h"

namespace quelmix::bench {

namespace {

using sim::ChipModel;
using sim::SimProgrammer;

// ---- The traffic of one flash-and-verify run, counted by hand ----
//
// One port access is one PortOut or one PortIn. C, A, D, S are the control, EPP address, EPP
// data and status ports; Rn <- v is a register write.
//
//   select register      C, A                                              2
//   register write       select, C, D                                      4
//   open link            S, R2 <- 00, R2 <- 80                             9
//   close link           R2 <- 00, C                                       5
//   set cart address     R0, R1, select 3, C                              11
//   read cart data       select 3, C, D in                                 4
//   write cart byte      R2, R0, R1, R3, C                                17
//   flash data write     R2 <- 82, select 3, C, D, R2 <- 80, select 3     14
//   4Mb command write    set cart address 2000, C, D (bank), R1, R0,
//                        flash data write                                 35
//   16Mb command write   R2 <- 80, then as the 4Mb write                  39
//   three-write command  (unlock/reset/ID exit): 3 x 105 (4Mb), 117 (16Mb)
//   block start          R1, R0, R2, select 3                             14
//   bank read/verify     write cart byte 2000 (bank), then per page:
//                        block start, C, 256 reads:     17 + 64 x 271 = 17361
//
// Card check: open link 9 + probe 30 (open 9, R1 4, R0 4, two register reads of 4, close 5)
// + flash detection + close link 5.
// Flash detection, 4Mb card: ID entry 6 x 35, two address-and-read of 15, ID exit 105 = 345.
// Flash detection, 16Mb card: ID entry 210, one address-and-read of 15 (the byte at 0x0000 is
// not the 4Mb maker code), 16Mb ID 117, two address-and-read of 15, reset 117 = 489.
// Erase, 16Mb card: six command writes 234, one status read 4, reset 117 = 355.
//
// The completion tests read until the part is done, so their count depends on how long the part
// takes. The traffic run therefore uses parts that finish at once, where every test makes its
// least reads: two toggle reads (8) for a 4Mb page, one status read (4) for a 16Mb unit.
//
// 4Mb page: unlock 105, write cart byte 17, block start 14, 256 data, R2 4, R0 <- FF 4,
//   toggle test 8, R0 4, R2 4, select 2, C 1, 256 read back                         = 675
//   bank: 64 pages + bank verify = 64 x 675 + 17361                                 = 60561
// 16Mb half page: unlock 117, write cart byte 17, block start 14, 128 data, R2 4,
//   status 4, reset 117, write cart byte 17, block start 14, C 1, 128 read back     = 561
//   bank: 128 half pages + reset + bank verify = 128 x 561 + 117 + 17361            = 89286
//
// Flash run (the cartridge pane's flash operation): card check, flash detection again, the erase
// (16Mb only), the write pass (one bank programming per bank), the verify pass (one bank verify
// per bank), close link.
constexpr std::uint64_t kBankVerify = 17 + 64 * (14 + 1 + 256);
constexpr std::uint64_t kProbe = 9 + 4 + 4 + 4 + 4 + 5;
constexpr std::uint64_t kDetect4Mb = 6 * 35 + 15 + 15 + 3 * 35;
constexpr std::uint64_t kDetect16Mb = 6 * 35 + 15 + 3 * 39 + 15 + 15 + 3 * 39;
constexpr std::uint64_t kErase16Mb = 6 * 39 + 4 + 3 * 39;
constexpr std::uint64_t kPage4Mb = 3 * 35 + 17 + 14 + 256 + 4 + 4 + 8 + 4 + 4 + 2 + 1 + 256;
constexpr std::uint64_t kHalfPage16Mb = 3 * 39 + 17 + 14 + 128 + 4 + 4 + 3 * 39 + 17 + 14 + 1 + 128;
constexpr std::uint64_t kBank4Mb = 64 * kPage4Mb + kBankVerify;
constexpr std::uint64_t kBank16Mb = 128 * kHalfPage16Mb + 3 * 39 + kBankVerify;
static_assert(kBankVerify == 17361 && kPage4Mb == 675 && kHalfPage16Mb == 561);
static_assert(kDetect4Mb == 345 && kDetect16Mb == 489 && kErase16Mb == 355);

std::uint64_t expectedAccesses(ChipModel chip, std::uint64_t banks) {
  const bool big = chip == ChipModel::Flash16Mb;
  const std::uint64_t detect = big ? kDetect16Mb : kDetect4Mb;
  const std::uint64_t checkCard = 9 + kProbe + detect + 5;
  const std::uint64_t erase = big ? kErase16Mb : 0;
  const std::uint64_t bank = big ? kBank16Mb : kBank4Mb;
  return checkCard + detect + erase + banks * bank + banks * kBankVerify + 5;
}

// Reports nothing anywhere; its pump passes the simulated time of one turn, as the command
// line's and the window's do, so busy chips finish while the link waits.
class QuietHost : public LinkHost {
public:
  explicit QuietHost(SimProgrammer& sim) : sim_(sim) {}
  void statusMessage(MessageColour, const std::string&) override { ++messages; }
  void setLabel(Label, const std::string&) override {}
  void setProgressMax(int) override {}
  void setProgressPos(int) override {}
  void setAction(const std::string&, std::optional<std::uint32_t>) override {}
  void pump() override { sim_.advanceMicros(CartPorts::kMicrosPerPump); }
  std::uint16_t portBase() override { return 0x378; }
  bool directIoFirst() override { return false; }
  int messages = 0;

private:
  SimProgrammer& sim_;
};

struct Card {
  const char* name;
  ChipModel chip;
  std::size_t bytes;
};

struct Outcome {
  bool ok = true;
  std::uint64_t accesses = 0;
  LinkAccesses work;
};

// One flash run of the image file on sim, with its counters.
Outcome run(SimProgrammer& sim, const std::string& file, const std::vector<std::uint8_t>& image) {
  QuietHost host(sim);
  CartLink link(&sim, &host);
  CartOps ops(link);
  Outcome out;
  sim.resetCounters();
  out.ok = ops.flashRom(QString::fromStdString(file));
  out.accesses = sim.accessCount();
  out.work = link.accesses();
  const std::vector<std::uint8_t>& flash = sim.flash();
  out.ok = out.ok && host.messages == 0 && std::memcmp(flash.data(), image.data(), image.size()) == 0;
  return out;
}

std::string writeImage(const Card& card, const std::vector<std::uint8_t>& image) {
  const std::string file = scratchPath(std::string("flash-") + card.name + ".gb");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return file;
}

std::vector<std::uint8_t> imageFor(const Card& card) {
  RomImageSpec spec;
  spec.romSizeCode = card.chip == ChipModel::Flash16Mb ? 6 : 4;  // 2 MB, 512 KB
  return buildRomImage(spec);
}

void trafficFigures(Table& table, const Card& card) {
  const std::string label = std::string("flash+verify ") + card.name;
  const std::vector<std::uint8_t> image = imageFor(card);
  // The 16Mb card check reads the byte at 0x0000 as counted above only when it is not the 4Mb
  // maker code.
  if (image.size() != card.bytes || image[0] == 0xDA) {
    table.failed(label, "the generated image does not fit the card");
    return;
  }
  const std::string file = writeImage(card, image);
  const auto banks = card.bytes / CartLink::kRomBank;

  // Traffic, with parts that finish at once.
  sim::SimConfig instant;
  instant.chip = card.chip;
  instant.timing.page4MbMicros = instant.timing.erase4MbMicros = 0;
  instant.timing.halfPage16MbMicros = instant.timing.erase16MbMicros = 0;
  SimProgrammer quick(instant);
  const Outcome traffic = run(quick, file, image);
  if (!traffic.ok) {
    table.failed(label, "the card did not take the image");
    return;
  }
  const double bytes = double(card.bytes);
  // Compared as whole counts; shown per data byte with the count beside it.
  auto perByte = [bytes](double count) {
    return fixed(count / bytes, 4) + " (" + std::to_string(std::uint64_t(count)) + ")";
  };
  table.equal(label + ": port accesses per data byte (parts finish at once)", double(traffic.accesses),
              double(expectedAccesses(card.chip, banks)), perByte);

  // The model: each back end's cost per access (RealTimeModel.cpp names the source of each)
  // and the chips' datasheet busy times in place of the polls. ppdev pays a system call for
  // every control write, single cycle, run and switch between address and data cycles.
  const double direct = realMicros(traffic.work, PortPath::DirectIo) * 1e-6;
  const double ppdev = realMicros(traffic.work, PortPath::Ppdev) * 1e-6;
  const std::string modelled = label + ": modelled time on the real programmer, ppdev vs direct port I/O";
  if (card.chip == ChipModel::Flash16Mb)
    table.atMost(modelled, ppdev, direct, 1.15, seconds);
  else
    table.shown(modelled, ppdev, direct, seconds);
}

// The same flash of a 2 MB image onto the simulated card in the program's data folder, started
// from the cartridge pane (its worker thread, the window's pump, the widgets updated) and from
// the command line.
void windowAgainstCommandLine(Table& table) {
  const Card card{"2 MB on 16Mb card", ChipModel::Flash16Mb, 0x200000};
  const std::string caption = "flash+verify 2 MB on 16Mb card: from the window (from the command line)";
  const std::vector<std::uint8_t> image = imageFor(card);
  const std::string file = writeImage(card, image);
  const QString fileName = QString::fromStdString(file);
  const std::string cardDir = AppPaths::dataFile("card").toStdString();
  options().useSimulator = true;
  CartridgePane pane;
  pane.resize(600, 200);
  pane.show();
  bool paneOk = true, cliOk = true;
  auto fromWindow = [&] {
    QEventLoop loop;
    bool flashed = false;
    QObject::connect(&pane, &CartridgePane::operationFinished, &loop, &QEventLoop::quit);
    if (!pane.run(
            CartCommands::flashRom(fileName), [](MessageColour, const QString&) {}, [&](bool ok) { flashed = ok; })) {
      paneOk = false;
      return;
    }
    loop.exec();
    paneOk = paneOk && flashed;
  };
  auto fromCommandLine = [&] {
    const auto quiet = [](const std::string&) {};
    cliOk = cli::runCliWords({"--port", "sim", "--card", cardDir, "flash", file}, quiet, quiet, false) == 0 && cliOk;
  };
  const BestPair best = bestWallOfBoth(3, {fromWindow}, {fromCommandLine});
  const std::vector<std::uint8_t>& flash = pane.simulator().flash();
  if (!paneOk || !cliOk || flash.size() < image.size() || std::memcmp(flash.data(), image.data(), image.size()) != 0) {
    table.failed(caption, "the card did not take the image");
    return;
  }
  table.atMost(caption, best.measured, best.baseline, 1.5, seconds);
}

}  // namespace

void addFlashFigures(Table& table) {
  note("flash and verify on the simulated cards");
  trafficFigures(table, {"2 MB on 16Mb card", ChipModel::Flash16Mb, 0x200000});
  trafficFigures(table, {"512 KB on 4Mb card", ChipModel::Flash4Mb, 0x80000});
  note("a 2 MB flash from the window and from the command line");
  windowAgainstCommandLine(table);
}

}  // namespace quelmix::bench
