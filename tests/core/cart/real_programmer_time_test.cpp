// What a run would take on the real programmer: the link's count of an operation's accesses
// against a count made by hand from the protocol, the time the model gives for it through
// direct port I/O and through ppdev, and the closing line's wording.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "core/cart/CartOps.h"
#include "core/cart/CartPorts.h"
#include "link/CartLink.h"
#include "link/RealTimeModel.h"
#include "link/sim/SimProgrammer.h"
#include "support/RecordingHost.h"
#include "support/RomBuilder.h"

namespace quelmix::test {
namespace {

// ---- The count by hand
//
// A piece of the protocol: control writes, status writes, single address and data cycles, runs
// of data cycles and their bytes, accesses inside completion polls, switches between address
// and data cycles inside the piece, and the kinds of its first and last cycle ('A', 'D' or none).
// Joining two pieces adds a switch where one ends on a kind and the next begins on the other.
// A poll's own switches and the one into it are not counted; it leaves the port on its last kind.
struct Count {
  std::uint64_t control = 0, status = 0, address = 0, data = 0, runs = 0, bytes = 0, poll = 0, switches = 0;
  char first = 0, last = 0;
  std::uint64_t accesses() const { return control + status + address + data + bytes + poll; }
};

Count operator+(Count a, const Count& b) {
  if (a.last && b.first && a.last != b.first) ++a.switches;
  a.control += b.control;
  a.status += b.status;
  a.address += b.address;
  a.data += b.data;
  a.runs += b.runs;
  a.bytes += b.bytes;
  a.poll += b.poll;
  a.switches += b.switches;
  if (!a.first) a.first = b.first;
  if (b.last) a.last = b.last;
  return a;
}
Count times(int n, const Count& piece) {
  Count all;
  for (int i = 0; i < n; ++i) all = all + piece;
  return all;
}
Count poll(const Count& reads) {
  Count p;
  p.poll = reads.accesses();
  p.last = reads.last;
  return p;
}
Count run(std::uint64_t bytes) { return {.runs = 1, .bytes = bytes, .first = 'D', .last = 'D'}; }

const Count C{.control = 1};
const Count S{.status = 1};
const Count A{.address = 1, .first = 'A', .last = 'A'};
const Count D{.data = 1, .first = 'D', .last = 'D'};
const Count kStart{.last = 'D'};  // a port is opened for data cycles

const Count Select = C + A;
const Count Reg = Select + C + D;
const Count Open = S + Reg + Reg;
const Count Close = Reg + C;
const Count SetCartAddress = Reg + Reg + Select + C;
const Count ReadCartData = Select + C + D;
const Count WriteCartByte = Reg + Reg + Reg + Reg + C;
const Count FlashData = Reg + Select + C + D + Reg + Select;
const Count Flash4Mb = SetCartAddress + C + D + Reg + Reg + FlashData;
const Count Flash16Mb = Reg + Flash4Mb;
const Count BlockStart = Reg + Reg + Reg + Select;
const Count Probe = Open + Reg + Reg + Select + C + D + Select + C + D + Close;
// The 4Mb ID entry, then the 4Mb ID or (not the 4Mb maker at 0x0000) the 16Mb ID and reset.
const Count Detect4Mb =
    times(6, Flash4Mb) + SetCartAddress + ReadCartData + SetCartAddress + ReadCartData + times(3, Flash4Mb);
const Count Detect16Mb = times(6, Flash4Mb) + SetCartAddress + ReadCartData + times(3, Flash16Mb) + SetCartAddress +
                         ReadCartData + SetCartAddress + ReadCartData + times(3, Flash16Mb);
const Count BankRead = WriteCartByte + times(64, BlockStart + C + run(256));  // and a bank verify that agrees
// Parts that finish at once: one status read, two toggle reads.
const Count Erase16Mb = times(6, Flash16Mb) + poll(ReadCartData) + times(3, Flash16Mb);
const Count HalfPage16Mb = times(3, Flash16Mb) + WriteCartByte + BlockStart + run(128) + Reg + poll(ReadCartData) +
                           times(3, Flash16Mb) + WriteCartByte + BlockStart + C + run(128);
const Count Page4Mb = times(3, Flash4Mb) + WriteCartByte + BlockStart + run(256) + Reg + Reg +
                      poll(ReadCartData + ReadCartData) + Reg + Reg + Select + C + run(256);
const Count Bank16Mb = times(128, HalfPage16Mb) + times(3, Flash16Mb) + BankRead;
const Count Bank4Mb = times(64, Page4Mb) + BankRead;
const Count HeaderByte = SetCartAddress + D;

// Card check, a second flash detection, the erase (16Mb only), the write pass, the verify pass.
const Count kFlash2MbOn16Mb = kStart + Open + Probe + Detect16Mb + Close + Detect16Mb + Erase16Mb +
                              times(128, Bank16Mb) + times(128, BankRead) + Close;
const Count kFlash512KbOn4Mb =
    kStart + Open + Probe + Detect4Mb + Close + Detect4Mb + times(32, Bank4Mb) + times(32, BankRead) + Close;
// Card check, the header, every bank read and read again.
const Count kBackup2Mb =
    kStart + Open + Probe + Detect16Mb + Close + times(81, HeaderByte) + times(128, BankRead + BankRead) + Close;
const Count kErase16Mb = kStart + Open + Probe + Detect16Mb + Close + Detect16Mb + Erase16Mb + Close;

// The datasheet work of each operation: units programmed, chip erases and 4Mb ID waits (one
// per flash detection), by chip.
struct ChipWork {
  std::array<std::uint64_t, 2> units{}, erases{}, idWaits{};
};

// The model by hand: direct I/O, 1 us per port instruction and a status read after every EPP
// cycle; ppdev, 0.5 us per system call, per read()/write() one control write, per byte the
// cycle and its status read, one call per switch of cycle kind.
double directMicros(const Count& c, double busy) {
  return double(c.control) + double(c.status) + 2.0 * double(c.address + c.data) + 2.0 * double(c.bytes) + busy;
}
double ppdevMicros(const Count& c, double busy) {
  return 1.5 * double(c.control) + 3.5 * double(c.address + c.data) + 1.5 * double(c.runs) + 2.0 * double(c.bytes) +
         0.5 * double(c.switches) + busy;
}
// W29C040: 5 ms a page; MX29F1610A: 0.9 ms a half page, 20.8 s a chip erase; 10 ms an ID wait.
double busyMicros(const ChipWork& w) {
  return 5000.0 * double(w.units[0]) + 900.0 * double(w.units[1]) + 50000.0 * double(w.erases[0]) +
         20.8e6 * double(w.erases[1]) + 10000.0 * double(w.idWaits[0]);
}

struct OperationCase {
  const char* name;
  sim::ChipModel chip;
  std::function<bool(CartOps&, const QString& dir)> run;
  Count count;
  ChipWork work;
  std::uint64_t accesses;  // the same count as the flash benchmark's
  const char* line;
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

class OperationTime : public ::testing::TestWithParam<OperationCase> {};

TEST_P(OperationTime, TheLinksCountAndTheModelAgreeWithTheHandCount) {
  const OperationCase& c = GetParam();
  QTemporaryDir dir;
  sim::SimConfig config{0x378, c.chip, true};
  config.timing = {0, 0, 0, 0, 2};  // chips that finish at once: the least poll reads
  sim::SimProgrammer card(config);
  RecordingHost host;
  CartLink link(&card, &host);
  CartOps ops(link);
  ops.setPortSource([&]() -> Port* { return &card; });
  // A game on the card for the backup; the card's first byte is not the 4Mb maker code.
  const std::vector<std::uint8_t> game = RomBuilder().cartType(0x19).romSizeCode(6).bytes();
  if (c.chip == sim::ChipModel::Flash16Mb) std::copy(game.begin(), game.end(), card.flash().begin());
  ASSERT_NE(card.flash()[0], 0xDA);

  card.resetCounters();
  const LinkAccesses before = link.accesses();
  ASSERT_TRUE(c.run(ops, dir.path())) << (host.texts().empty() ? "" : host.texts().back());
  const LinkAccesses did = link.accesses() - before;

  const Count& want = c.count;
  EXPECT_EQ(want.accesses(), c.accesses);
  EXPECT_EQ(card.accessCount(), c.accesses);
  EXPECT_EQ(did.controlWrites, want.control);
  EXPECT_EQ(did.statusWrites, want.status);
  EXPECT_EQ(did.addressCycles, want.address);
  EXPECT_EQ(did.dataCycles, want.data);
  EXPECT_EQ(did.blockRuns, want.runs);
  EXPECT_EQ(did.blockBytes, want.bytes);
  EXPECT_EQ(did.pollAccesses, want.poll);
  EXPECT_EQ(did.cycleSwitches, want.switches);
  for (int chip = 0; chip < 2; ++chip) {
    EXPECT_EQ(did.unitsProgrammed[chip], c.work.units[chip]) << chip;
    EXPECT_EQ(did.chipErases[chip], c.work.erases[chip]) << chip;
    EXPECT_EQ(did.idWaits[chip], c.work.idWaits[chip]) << chip;
  }
  const double busy = busyMicros(c.work);
  EXPECT_DOUBLE_EQ(realMicros(did, PortPath::DirectIo), directMicros(want, busy));
  EXPECT_DOUBLE_EQ(realMicros(did, PortPath::Ppdev), ppdevMicros(want, busy));
  EXPECT_EQ(realProgrammerLine(did), c.line);
}

bool flashOf(CartOps& ops, const QString& dir, std::uint8_t sizeCode) {
  return ops.flashRom(RomBuilder().cartType(0x19).romSizeCode(sizeCode).seed(3).write(dir, "game.gb"));
}

INSTANTIATE_TEST_SUITE_P(
    Model, OperationTime,
    ::testing::Values(
        OperationCase{
            "Flash2MbOn16Mb",
            sim::ChipModel::Flash16Mb,
            [](CartOps& ops, const QString& dir) { return flashOf(ops, dir, 6); },
            kFlash2MbOn16Mb,
            {.units = {0, 16384}, .erases = {0, 1}, .idWaits = {2, 0}},
            13652198,
            "On the real programmer this would take about 1 min 00 s (direct port I/O) to 1 min 06 s (ppdev)."},
        OperationCase{"Flash512KbOn4Mb",
                      sim::ChipModel::Flash4Mb,
                      [](CartOps& ops, const QString& dir) { return flashOf(ops, dir, 4); },
                      kFlash512KbOn4Mb,
                      {.units = {2048, 0}, .erases = {0, 0}, .idWaits = {2, 0}},
                      2494243,
                      "On the real programmer this would take about 15.0 s (direct port I/O) to 15.5 s (ppdev)."},
        OperationCase{"Backup2Mb",
                      sim::ChipModel::Flash16Mb,
                      [](CartOps& ops, const QString& dir) { return ops.backupRom(dir + "/back.gb", true); },
                      kBackup2Mb,
                      {.idWaits = {1, 0}},
                      4445926,
                      "On the real programmer this would take about 8.8 s (direct port I/O) to 9.1 s (ppdev)."},
        OperationCase{"Erase16Mb",
                      sim::ChipModel::Flash16Mb,
                      [](CartOps& ops, const QString&) { return ops.eraseFlashRom(); },
                      kErase16Mb,
                      {.erases = {0, 1}, .idWaits = {2, 0}},
                      1382,
                      "On the real programmer this would take about 20.8 s (direct port I/O) to 20.8 s (ppdev)."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The line

TEST(RealProgrammerLine, GivesBothBackEndsFromASecondOn) {
  struct Case {
    const char* name;
    LinkAccesses work;
    const char* line;
  };
  LinkAccesses idWaits94, idWaits95, controls, pages, cycles;
  idWaits94.idWaits[0] = 94;  // 0.94 s on either
  idWaits95.idWaits[0] = 95;
  controls.controlWrites = 1'000'000;  // a port instruction, and a system call more through ppdev
  pages.unitsProgrammed[0] = 11'990;   // 59.95 s
  cycles.dataCycles = 20'000'000;      // 40 s and 70 s
  for (const Case& c : {Case{"nothing", {}, ""}, Case{"below a second", idWaits94, ""},
                        Case{"a second", idWaits95,
                             "On the real programmer this would take about 1.0 s (direct port I/O) to 1.0 s (ppdev)."},
                        Case{"per back end", controls,
                             "On the real programmer this would take about 1.0 s (direct port I/O) to 1.5 s (ppdev)."},
                        Case{"a minute", pages,
                             "On the real programmer this would take about 1 min 00 s (direct port I/O) to 1 min 00 s "
                             "(ppdev)."},
                        Case{"seconds to minutes", cycles,
                             "On the real programmer this would take about 40.0 s (direct port I/O) to 1 min 10 s "
                             "(ppdev)."}}) {
    EXPECT_EQ(realProgrammerLine(c.work), c.line) << c.name;
  }
}

}  // namespace
}  // namespace quelmix::test
