// The port traffic of every file-level operation is exactly the link's primitives in the order
// the operation names them: recorded once through the operation and once by calling the
// primitives by hand on a second, identical card.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cart/CartBench.h"
#include "support/LinkWire.h"
#include "support/RecordingPort.h"

namespace quelmix::test {
namespace {

// Holds two benches with the same chip, SRAM and game, each behind a port that records its
// accesses. A test hands expect a CartOps call for one bench and the matching CartLink calls for
// the other, and both traces must agree access by access. The static helpers are sequences for the
// by-hand side that several tests share. expect compares whole traces and does not clear them, so
// each comparison gets a new Traffic. The header test alone does without this class and builds its
// expected accesses with LinkWire.
class Traffic {
public:
  explicit Traffic(ChipModel chip) : op_(chip), byHand_(chip), opPort_(&op_.sim), byHandPort_(&byHand_.sim) {
    op_.link.setPort(&opPort_);
    byHand_.link.setPort(&byHandPort_);
    for (CartBench* b : {&op_, &byHand_}) {
      b->fillSram();
      b->putOnCard(RomBuilder().bytes());
    }
  }

  // The bench the operation runs on; tests take file paths from it and set its options before
  // calling expect.
  CartBench& op() { return op_; }

  void expect(const std::function<void(CartOps&)>& op, const std::function<void(CartLink&)>& primitives) {
    op(op_.ops);
    primitives(byHand_.link);
    const auto& got = opPort_.trace;
    const auto& want = byHandPort_.trace;
    // Becomes the length of the common start of both traces, which is the index of the first
    // difference. If one trace has 5 accesses and the other the same 5 and 2 more, it stops at 5
    // and the shorter side prints as (end).
    std::size_t same = 0;
    while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
    EXPECT_EQ(got.size(), want.size());
    if (same < got.size() || same < want.size())
      ADD_FAILURE() << "traffic differs at access " << same << ": "
                    << (same < got.size() ? test::formatAccess(got[same]) : "(end)") << " instead of "
                    << (same < want.size() ? test::formatAccess(want[same]) : "(end)");
  }

  static void headerReads(CartLink& link) {
    // 0x150 is included, so this reads 81 bytes into buffer[0] to buffer[80].
    for (int a = 0x100; a <= 0x150; ++a) {
      link.setCartAddress(std::uint16_t(a));
      link.buffer[a - 0x100] = link.portIn(std::uint16_t(link.eppDataPort));
    }
  }
  // The page function is a parameter so that reading and writing share one walk: the bank is
  // selected once, then 32 pages of 256 bytes cover its 8 KB. The offset is the bank's place in
  // the link's buffer, not on the card.
  static void pages(CartLink& link, std::uint8_t bank, int offset, void (CartLink::*page)(int, int)) {
    link.setSecondaryBank(bank);
    for (int p = 0; p < 32; ++p) (link.*page)(p, offset + p * 256);
  }
  static void readAll(CartLink& link) {
    link.checkCard();
    link.enableSram();
    // Banks take turns in the first 32 KB of the buffer: bank 3 goes to 24576, bank 4 to 0 again
    // and bank 5 to 8192.
    for (int k = 0; k < link.sramBankCount; ++k) pages(link, std::uint8_t(k), (k % 4) * 8192, &CartLink::readSramPage);
    link.closeLink();
  }
  static void clear(CartLink& link, std::uint8_t bank) {
    link.setSecondaryBank(bank);
    for (int p = 0; p < 32; ++p) link.clearSramPage(p);
  }
  // Makes no port traffic itself, but must come before the calls that write or verify, which work
  // from the buffer. The data has to fit the buffer, as nothing here checks its size.
  static void load(CartLink& link, const QByteArray& data) {
    std::memcpy(link.buffer.data(), data.constData(), std::size_t(data.size()));
  }

private:
  // Declared before the ports because members are built in this order and each port is given the
  // address of its bench's sim.
  CartBench op_, byHand_;
  RecordingPort opPort_, byHandPort_;
};

TEST(OpsTraffic, HeaderIsReadByteByByteFrom0x100To0x150) {
  CartBench bench;
  bench.putOnCard(RomBuilder().bytes());
  RecordingPort port(&bench.sim);
  // The card check runs before the recording port is put in, so its accesses stay out of the
  // trace.
  bench.link.checkCard();
  bench.link.setPort(&port);
  ASSERT_TRUE(bench.ops.readCartHeader());
  test::LinkWire wire;
  for (int a = 0x100; a <= 0x150; ++a) wire.setCartAddress(std::uint16_t(a)).read();
  // Ends the test on a different length, so the loop below cannot index past the shorter sequence.
  ASSERT_EQ(port.trace.size(), wire.size());
  for (std::size_t i = 0; i < wire.size(); ++i)
    ASSERT_EQ(test::formatAccess(port.trace[i], false), test::formatAccess(wire.accesses()[i], false)) << i;
}

TEST(OpsTraffic, Backup) {
  Traffic t(ChipModel::Flash16Mb);
  t.expect([&](CartOps& ops) { ops.backupRom(t.op().path("b.gb"), true); },
           [](CartLink& link) {
             link.checkCard();
             Traffic::headerReads(link);
             // The game has two banks, and each is verified right after it is read, before the
             // next one is touched.
             for (std::uint8_t b : {0, 1}) {
               link.readBank(b);
               link.verifyBank(b);
             }
             link.closeLink();
           });
}

TEST(OpsTraffic, FlashBothChipsAndErase) {
  for (ChipModel chip : {ChipModel::Flash4Mb, ChipModel::Flash16Mb}) {
    Traffic t(chip);
    const QByteArray rom = RomBuilder().seed(9).data();
    const QString file = writeFile(t.op().path("g.gb"), rom);
    t.expect([&](CartOps& ops) { ops.flashRom(file); },
             [&](CartLink& link) {
               link.checkCard();
               link.detectFlash();
               // Only the 16Mb chip is erased before programming; the 4Mb chip is programmed
               // straight away.
               if (chip == ChipModel::Flash16Mb) link.eraseFlash();
               // Every bank is written before the first is verified, so the order is write 0,
               // write 1, verify 0, verify 1. The buffer is loaded anew for each bank in both
               // passes.
               for (int pass = 0; pass < 2; ++pass)
                 for (std::uint8_t b : {0, 1}) {
                   Traffic::load(link, rom.mid(b * 16384, 16384));
                   if (pass == 0)
                     link.programBank(b);
                   else
                     link.verifyBank(b);
                 }
               link.closeLink();
             });
  }
  // An erase asked for by itself does run on the 4Mb chip, although flashing that chip leaves it
  // out.
  Traffic t(ChipModel::Flash4Mb);
  t.expect([](CartOps& ops) { ops.eraseFlashRom(); },
           [](CartLink& link) {
             link.checkCard();
             link.detectFlash();
             link.eraseFlash();
             link.closeLink();
           });
}

TEST(OpsTraffic, SramSaves) {
  Traffic bank(ChipModel::Flash16Mb);
  bank.expect([&](CartOps& ops) { ops.saveSramBank(bank.op().path("s.sav"), 5); },
              [](CartLink& link) {
                link.checkCard();
                link.enableSram();
                // A single bank uses the start of the buffer whatever its number, so bank 5 has
                // offset 0 here and not 8192 as in readAll.
                Traffic::pages(link, 5, 0, &CartLink::readSramPage);
                link.closeLink();
              });
  Traffic all(ChipModel::Flash16Mb);
  all.expect([&](CartOps& ops) { ops.saveAllSram(all.op().path("a.sav")); },
             [](CartLink& link) { Traffic::readAll(link); });
}

TEST(OpsTraffic, SramLoads) {
  Traffic bank(ChipModel::Flash4Mb);
  const QByteArray data(8192, 'q');
  const QString bankFile = writeFile(bank.op().path("b.sav"), data);
  bank.expect([&](CartOps& ops) { ops.loadSramBank(bankFile, 2); },
              [&](CartLink& link) {
                link.checkCard();
                link.enableSram();
                Traffic::load(link, data);
                Traffic::pages(link, 2, 0, &CartLink::writeSramPage);
                link.closeLink();
              });
  Traffic all(ChipModel::Flash4Mb);
  QByteArray four;
  // Each bank gets its own letter, so banks written in the wrong order would change the recorded
  // values.
  for (char c : {'a', 'b', 'c', 'd'}) four += QByteArray(8192, c);
  const QString allFile = writeFile(all.op().path("a.sav"), four);
  // The all-banks load ends without closing the link.
  all.expect([&](CartOps& ops) { ops.loadAllSram(allFile); },
             [&](CartLink& link) {
               link.checkCard();
               link.enableSram();
               // All 32 KB go into the buffer at once, and each bank is then written from its own
               // offset, bank 3 from 24576.
               Traffic::load(link, four);
               for (std::uint8_t k = 0; k < 4; ++k) Traffic::pages(link, k, k * 8192, &CartLink::writeSramPage);
             });
}

TEST(OpsTraffic, SramErasesOpenTheSramOnceOrForEveryBank) {
  Traffic bank(ChipModel::Flash4Mb);
  bank.expect([](CartOps& ops) { ops.eraseSramBank(3); },
              [](CartLink& link) {
                link.checkCard();
                link.enableSram();
                Traffic::clear(link, 3);
                link.closeLink();
              });
  Traffic all(ChipModel::Flash16Mb);
  all.expect([](CartOps& ops) { ops.eraseAllSram(); },
             [](CartLink& link) {
               link.checkCard();
               for (std::uint8_t k = 0; k < 16; ++k) {
                 // Inside the loop on purpose: erasing all banks enables the SRAM 16 times, while
                 // reading them all in readAll does it once.
                 link.enableSram();
                 Traffic::clear(link, k);
               }
               link.closeLink();
             });
}

TEST(OpsTraffic, SnapshotIsAnOperationOfItsOwnBeforeTheChange) {
  Traffic t(ChipModel::Flash4Mb);
  // With a directory set, the erase first saves the SRAM; without one, as in the test above, it
  // goes straight to its own card check.
  t.op().ops.setSnapshotDir(t.op().path("snapshots"));
  t.expect([](CartOps& ops) { ops.eraseSramBank(1); },
           [](CartLink& link) {
             // The snapshot checks the card and closes the link by itself, so the erase after it
             // has to start with a card check of its own.
             Traffic::readAll(link);
             link.checkCard();
             link.enableSram();
             Traffic::clear(link, 1);
             link.closeLink();
           });
}

}  // namespace
}  // namespace quelmix::test
