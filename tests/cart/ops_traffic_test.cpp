// The port traffic of every file-level operation is exactly the link's primitives in the order
// the operation names them: recorded once through the operation and once by calling the
// primitives by hand on a second, identical card.
#include <gtest/gtest.h>

#include <cstring>

#include "CartBench.h"
#include "support/LinkWire.h"
#include "support/RecordingPort.h"

namespace quelmix {
namespace {

using sim::ChipModel;
using test::CartBench;
using test::RecordingPort;
using test::RomBuilder;

// Holds two cards prepared alike, each behind a recording port. Expect runs the operation on one
// and the hand-written primitives on the other, then compares the two traces. Both sides go
// through CartLink, so this pins the choice and order of primitives, not the bytes a primitive
// itself sends.
class Traffic {
public:
  explicit Traffic(ChipModel chip) : op_(chip), byHand_(chip), opPort_(&op_.sim), byHandPort_(&byHand_.sim) {
    op_.link.SetPort(&opPort_);
    byHand_.link.SetPort(&byHandPort_);
    // The SRAM and flash are filled directly in the simulator's memory, past the ports, so the
    // preparation leaves nothing in the traces.
    for (CartBench* b : {&op_, &byHand_}) {
      b->FillSram();
      b->PutOnCard(RomBuilder().Bytes());
    }
  }

  CartBench& Op() { return op_; }

  // The traces are never cleared, so each Traffic object serves a single Expect; a second
  // operation needs a new one.
  void Expect(const std::function<void(CartOps&)>& op, const std::function<void(CartLink&)>& primitives) {
    op(op_.ops);
    primitives(byHand_.link);
    const auto& got = opPort_.trace;
    const auto& want = byHandPort_.trace;
    // Becomes the index of the first difference. If got has 10 accesses, want has 12 and the first
    // 10 agree, it stops at 10 and the message shows "(end)" instead of want's access 10.
    std::size_t same = 0;
    while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
    EXPECT_EQ(got.size(), want.size());
    if (same < got.size() || same < want.size())
      ADD_FAILURE() << "traffic differs at access " << same << ": "
                    << (same < got.size() ? test::FormatAccess(got[same]) : "(end)") << " instead of "
                    << (same < want.size() ? test::FormatAccess(want[same]) : "(end)");
  }

  static void HeaderReads(CartLink& link) {
    // Both ends are included, which makes 81 bytes, stored at Buffer[0] to Buffer[80].
    for (int a = 0x100; a <= 0x150; ++a) {
      link.SetCartAddress(std::uint16_t(a));
      link.Buffer[a - 0x100] = link.PortIn(std::uint16_t(link.EppDataPort));
    }
  }
  // One bank is 32 pages of 256 bytes, 8192 in all. The offset says where the bank starts in
  // Buffer: with 8192, page 31 lies at 16128. Reading and writing pages take the same arguments,
  // so the page primitive is passed in.
  static void Pages(CartLink& link, std::uint8_t bank, int offset, void (CartLink::*page)(int, int)) {
    link.SetSecondaryBank(bank);
    for (int p = 0; p < 32; ++p) (link.*page)(p, offset + p * 256);
  }
  static void ReadAll(CartLink& link) {
    link.CheckCard();
    link.EnableSram();
    // The banks take turns in four slots of the buffer: bank 5 goes to offset 8192, and no offset
    // goes beyond 24576.
    for (int k = 0; k < link.SramBankCount; ++k) Pages(link, std::uint8_t(k), (k % 4) * 8192, &CartLink::ReadSramPage);
    link.CloseLink();
  }
  static void Clear(CartLink& link, std::uint8_t bank) {
    // The bank is selected once and stays in force for all 32 pages.
    link.SetSecondaryBank(bank);
    for (int p = 0; p < 32; ++p) link.ClearSramPage(p);
  }
  // Touches memory only and makes no traffic. The primitives for programming and writing take no
  // data argument, so their bytes must be in Buffer beforehand; data must not be longer than
  // Buffer.
  static void Load(CartLink& link, const QByteArray& data) { std::memcpy(link.Buffer.data(), data.constData(), std::size_t(data.size())); }

private:
  CartBench op_, byHand_;
  RecordingPort opPort_, byHandPort_;
};

TEST(OpsTraffic, HeaderIsReadByteByByteFrom0x100To0x150) {
  CartBench bench;
  bench.PutOnCard(RomBuilder().Bytes());
  RecordingPort port(&bench.sim);
  // Done before the recording port is put in, so the trace holds the header reads alone.
  bench.link.CheckCard();
  bench.link.SetPort(&port);
  ASSERT_TRUE(bench.ops.ReadCartHeader());
  // The expected accesses come from LinkWire rather than from a second CartLink, so here the
  // accesses of the primitives are checked as well.
  test::LinkWire wire;
  for (int a = 0x100; a <= 0x150; ++a) wire.SetCartAddress(std::uint16_t(a)).Read();
  // ASSERT, because the loop below indexes both sequences by the same i and must not run past the
  // shorter one.
  ASSERT_EQ(port.trace.size(), wire.Size());
  for (std::size_t i = 0; i < wire.Size(); ++i)
    ASSERT_EQ(test::FormatAccess(port.trace[i], false), test::FormatAccess(wire.Accesses()[i], false)) << i;
}

TEST(OpsTraffic, Backup) {
  Traffic t(ChipModel::Flash16Mb);
  t.Expect([&](CartOps& ops) { ops.BackupRom(t.Op().Path("b.gb"), true); },
           [](CartLink& link) {
             link.CheckCard();
             Traffic::HeaderReads(link);
             // Each bank is verified right after it is read, unlike flashing, where the whole
             // image is programmed before the first bank is verified.
             for (std::uint8_t b : {0, 1}) {
               link.ReadBank(b);
               link.VerifyBank(b);
             }
             link.CloseLink();
           });
}

TEST(OpsTraffic, FlashBothChipsAndErase) {
  for (ChipModel chip : {ChipModel::Flash4Mb, ChipModel::Flash16Mb}) {
    Traffic t(chip);
    const QByteArray rom = RomBuilder().Seed(9).Data();
    const QString file = RomBuilder::WriteBytes(t.Op().dir.path(), "g.gb", rom);
    t.Expect([&](CartOps& ops) { ops.FlashRom(file); },
             [&](CartLink& link) {
               link.CheckCard();
               link.DetectFlash();
               // Only the 16Mb card is erased as part of flashing; for the 4Mb card the expected
               // traffic goes straight from detection to programming.
               if (chip == ChipModel::Flash16Mb) link.EraseFlash();
               for (int pass = 0; pass < 2; ++pass)
                 for (std::uint8_t b : {0, 1}) {
                   // Buffer holds one bank at a time, always from its start, so the verifying pass
                   // has to load bank 0 again after bank 1 has taken its place.
                   Traffic::Load(link, rom.mid(b * 16384, 16384));
                   if (pass == 0)
                     link.ProgramBank(b);
                   else
                     link.VerifyBank(b);
                 }
               link.CloseLink();
             });
  }
  Traffic t(ChipModel::Flash4Mb);
  t.Expect([](CartOps& ops) { ops.EraseFlashRom(); },
           [](CartLink& link) {
             link.CheckCard();
             link.DetectFlash();
             link.EraseFlash();
             link.CloseLink();
           });
}

TEST(OpsTraffic, SramSaves) {
  Traffic bank(ChipModel::Flash16Mb);
  bank.Expect([&](CartOps& ops) { ops.SaveSramBank(bank.Op().Path("s.sav"), 5); },
              [](CartLink& link) {
                link.CheckCard();
                link.EnableSram();
                // A single bank lands at the start of Buffer whatever its number, hence offset 0
                // for bank 5.
                Traffic::Pages(link, 5, 0, &CartLink::ReadSramPage);
                link.CloseLink();
              });
  Traffic all(ChipModel::Flash16Mb);
  all.Expect([&](CartOps& ops) { ops.SaveAllSram(all.Op().Path("a.sav")); }, [](CartLink& link) { Traffic::ReadAll(link); });
}

TEST(OpsTraffic, SramLoads) {
  Traffic bank(ChipModel::Flash4Mb);
  const QByteArray data(8192, 'q');
  const QString bankFile = RomBuilder::WriteBytes(bank.Op().dir.path(), "b.sav", data);
  bank.Expect([&](CartOps& ops) { ops.LoadSramBank(bankFile, 2); },
              [&](CartLink& link) {
                link.CheckCard();
                link.EnableSram();
                Traffic::Load(link, data);
                Traffic::Pages(link, 2, 0, &CartLink::WriteSramPage);
                link.CloseLink();
              });
  Traffic all(ChipModel::Flash4Mb);
  QByteArray four;
  // A different letter for each bank, so that banks written in the wrong order would change the
  // trace. Four banks are 32 KB, all the SRAM of the 4Mb card.
  for (char c : {'a', 'b', 'c', 'd'}) four += QByteArray(8192, c);
  const QString allFile = RomBuilder::WriteBytes(all.Op().dir.path(), "a.sav", four);
  // The all-banks load ends without closing the link.
  all.Expect([&](CartOps& ops) { ops.LoadAllSram(allFile); },
             [&](CartLink& link) {
               link.CheckCard();
               link.EnableSram();
               Traffic::Load(link, four);
               // The whole file is loaded once, so bank k is taken from k * 8192: bank 3 starts at
               // 24576.
               for (std::uint8_t k = 0; k < 4; ++k) Traffic::Pages(link, k, k * 8192, &CartLink::WriteSramPage);
             });
}

TEST(OpsTraffic, SramErasesOpenTheSramOnceOrForEveryBank) {
  Traffic bank(ChipModel::Flash4Mb);
  bank.Expect([](CartOps& ops) { ops.EraseSramBank(3); },
              [](CartLink& link) {
                link.CheckCard();
                link.EnableSram();
                Traffic::Clear(link, 3);
                link.CloseLink();
              });
  Traffic all(ChipModel::Flash16Mb);
  all.Expect([](CartOps& ops) { ops.EraseAllSram(); },
             [](CartLink& link) {
               link.CheckCard();
               // The all-banks erase enables the SRAM again before each of the 16 banks but closes
               // the link once, at the end. Moving EnableSram out of the operation's loop would
               // shorten its trace and fail here.
               for (std::uint8_t k = 0; k < 16; ++k) {
                 link.EnableSram();
                 Traffic::Clear(link, k);
               }
               link.CloseLink();
             });
}

TEST(OpsTraffic, SnapshotIsAnOperationOfItsOwnBeforeTheChange) {
  Traffic t(ChipModel::Flash4Mb);
  // Set on the operation's side only; the by-hand side spells out the reads. The other tests set
  // no snapshot folder and so expect no such reads.
  t.Op().ops.SetSnapshotDir(t.Op().Path("snapshots"));
  t.Expect([](CartOps& ops) { ops.EraseSramBank(1); },
           [](CartLink& link) {
             // All four banks are read although only bank 1 is erased. ReadAll ends by closing the
             // link, which is why the erase starts over with CheckCard and EnableSram.
             Traffic::ReadAll(link);
             link.CheckCard();
             link.EnableSram();
             Traffic::Clear(link, 1);
             link.CloseLink();
           });
}

}  // namespace
}  // namespace quelmix
