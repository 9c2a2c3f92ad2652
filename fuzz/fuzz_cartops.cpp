// The file-level cartridge operations against hardware that answers anything: each ends with a
// result, a file it writes is there whole or left exactly as it was, and a save it refuses
// changes nothing on disk.
//
// Input: one byte picks the operation (below, modulo their number), one byte the bank, one byte
// of flags (bit 0: backup by the header's size, not the chip's), then the answers the port gives
// to reads, in order (0xFF once they run out).
#include <QDir>
#include <QFile>
#include <cstdint>

#include "FuzzQt.h"
#include "FuzzSupport.h"
#include "SimTrace.h"
#include "cart/CartOps.h"
#include "cart/RomImage.h"

namespace quelmix::fuzz {
namespace {

// The input byte is taken modulo kOperations, which must stay last: with ten operations, 12 picks
// kEraseFlash. The order is part of the input format, so moving an entry changes what saved inputs
// do.
enum Operation : std::uint8_t {
  kBackup, kFlash, kEraseFlash, kSaveBank, kSaveAll, kLoadBank, kLoadAll, kEraseBank, kEraseAll, kCheck,
  kOperations
};

// Its 25 bytes are no whole number of banks, so a save or backup that reports success but leaves
// the old file fails the size checks.
const QByteArray kOldContents = "what the file held before";

// The files the operations read, and the folder for snapshots. None of these is written again by
// Run, which renews only out.bin.
struct Files {
  Files() : dir(QString::fromStdString(ScratchDir())) {
    RomImageSpec spec;
    spec.title = "FLASH ME";
    const std::vector<std::uint8_t> rom = BuildRomImage(spec);
    Put("rom.gb", QByteArray(reinterpret_cast<const char*>(rom.data()), qsizetype(rom.size())));
    Put("bank.sav", QByteArray(8192, '\x3C'));
    // Sixteen banks of 8192 bytes, 131072 in all, for the load of the whole SRAM.
    Put("all.sav", QByteArray(16 * 8192, '\xC3'));
    QDir(dir).mkpath("snapshots");
  }
  QString Path(const QString& name) const { return QDir(dir).filePath(name); }
  void Put(const QString& name, const QByteArray& bytes) const {
    WriteFileOrDie(Path(name).toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
  }
  QString dir;
};

// Made at the first call and then shared by all runs in the process.
const Files& TheFiles() {
  static const Files files;
  return files;
}

// A file that cannot be opened gives a text that differs from kOldContents, so a refused operation
// that removed the file is noticed.
QByteArray Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Runs one operation; for the ones that write a file, checks it is whole or untouched.
bool Run(CartOps& ops, std::uint8_t operation, std::uint8_t bank, bool headerSize) {
  const Files& files = TheFiles();
  const QString out = files.Path("out.bin");
  files.Put("out.bin", kOldContents);
  bool ok = false;
  // Stays -1 where the operation writes no file or, for a backup, where the size is not fixed
  // beforehand.
  qint64 expected = -1;
  switch (operation % kOperations) {
    case kBackup:
      ok = ops.BackupRom(out, headerSize);
      break;
    case kFlash:
      ok = ops.FlashRom(files.Path("rom.gb"));
      break;
    case kEraseFlash:
      ok = ops.EraseFlashRom();
      break;
    case kSaveBank:
      ok = ops.SaveSramBank(out, bank);
      expected = CartLink::kSramBank;
      break;
    case kSaveAll:
      ok = ops.SaveAllSram(out);
      // The bank count is taken from the link after the save has run, so it is the one the link
      // holds by then.
      expected = qint64(ops.Link().SramBankCount) * CartLink::kSramBank;
      break;
    case kLoadBank:
      ok = ops.LoadSramBank(files.Path("bank.sav"), bank);
      break;
    case kLoadAll:
      ok = ops.LoadAllSram(files.Path("all.sav"));
      break;
    case kEraseBank:
      ok = ops.EraseSramBank(bank);
      break;
    case kEraseAll:
      ok = ops.EraseAllSram();
      break;
    default:
      ok = ops.CheckCard();
      break;
  }
  const QByteArray after = Contents(out);
  if (!ok) {
    // Checked for every operation: a failure, even halfway through, must leave the old file byte
    // for byte.
    FUZZ_CHECK(after == kOldContents);
  } else if (operation % kOperations == kBackup) {
    // The size depends on the header or the chip, so only a non-empty file of whole ROM banks is
    // asked for.
    FUZZ_CHECK(after.size() > 0 && after.size() % CartLink::kRomBank == 0);
  } else if (expected >= 0) {
    FUZZ_CHECK(after.size() == expected);
  } else {
    // Flashing, loading, erasing and checking are never given out.bin, so success must not change
    // it either.
    FUZZ_CHECK(after == kOldContents);
  }
  return ok;
}

}  // namespace

// Runs each listed operation against the simulator and records the port's answers, so the fuzzer
// starts from inputs that get through a whole operation.
void WriteSeeds(SeedWriter& seeds) {
  StartQt(false);
  struct Seed {
    const char* name;
    sim::ChipModel chip;
    std::uint8_t operation, bank, flags;
  };
  const Seed list[] = {
      {"backup-header-size", sim::ChipModel::Flash16Mb, kBackup, 0, 1},
      {"backup-4mb-header-size", sim::ChipModel::Flash4Mb, kBackup, 0, 1},
      {"flash-16mb", sim::ChipModel::Flash16Mb, kFlash, 0, 0},
      {"flash-4mb", sim::ChipModel::Flash4Mb, kFlash, 0, 0},
      {"erase-16mb", sim::ChipModel::Flash16Mb, kEraseFlash, 0, 0},
      {"save-bank", sim::ChipModel::Flash16Mb, kSaveBank, 3, 0},
      {"save-all-4mb", sim::ChipModel::Flash4Mb, kSaveAll, 0, 0},
      {"load-bank", sim::ChipModel::Flash4Mb, kLoadBank, 1, 0},
      {"load-all", sim::ChipModel::Flash16Mb, kLoadAll, 0, 0},
      {"erase-bank", sim::ChipModel::Flash16Mb, kEraseBank, 15, 0},
      {"erase-all-4mb", sim::ChipModel::Flash4Mb, kEraseAll, 0, 0},
      {"check-no-chip", sim::ChipModel::None, kCheck, 0, 0},
  };
  for (const Seed& s : list) {
    RecordedRun run(s.chip, 0);
    RomImageSpec spec;
    spec.title = "ON THE CARD";
    const std::vector<std::uint8_t> rom = BuildRomImage(spec);
    // With no chip the flash may be empty, and copying the image would write past its end.
    if (!run.recorder.Sim().Flash().empty())
      std::copy(rom.begin(), rom.end(), run.recorder.Sim().Flash().begin());
    CartOps ops(run.link);
    ops.SetSnapshotDir(TheFiles().Path("snapshots"));
    // Every seed has to succeed, the card check without a chip included.
    FUZZ_CHECK(Run(ops, s.operation, s.bank, s.flags & 1));
    // These three bytes must keep the order in which the entry point below reads them.
    seeds.Add(s.name, run.AnswersInput({s.operation, s.bank, s.flags}));
  }
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix;
  using namespace quelmix::fuzz;
  StartQt(false);
  ByteReader in(data, size);
  const std::uint8_t operation = in.Byte();
  const std::uint8_t bank = in.Byte();
  const bool headerSize = in.Byte() & 1;
  // A short input may lack some of the three leading bytes. With 2 bytes the head is 2, which
  // leaves the port no answers and keeps the pointer within the data.
  const std::size_t head = size < 3 ? size : 3;
  AnsweringPort port(data + head, size - head);
  // One object serves as both port and host, so the messages checked at the end are those of this
  // link.
  CartLink link(&port, &port);
  UseFuzzLimits(link);
  CartOps ops(link);
  ops.SetSnapshotDir(TheFiles().Path("snapshots"));
  // The result is ignored, as arbitrary answers may lead to success or failure; Run itself checks
  // the file for both.
  Run(ops, operation, bank, headerSize);
  for (const std::string& text : port.messages) FUZZ_CHECK(!text.empty());
  return 0;
}
