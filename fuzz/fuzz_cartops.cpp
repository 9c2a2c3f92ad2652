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
#include "core/cart/CartOps.h"
#include "core/cart/RomImage.h"

namespace quelmix::fuzz {
namespace {

// The order is part of the input encoding: the operation byte is taken modulo kOperations, so 13
// gives 3, kSaveBank. Inserting or moving an entry changes what existing corpus files do.
enum Operation : std::uint8_t {
  kBackup,
  kFlash,
  kEraseFlash,
  kSaveBank,
  kSaveAll,
  kLoadBank,
  kLoadAll,
  kEraseBank,
  kEraseAll,
  kCheck,
  kOperations
};

// Marks a file as untouched. Its 25 bytes are no whole number of banks, so a backup that claims
// success without writing fails the size check.
const QByteArray kOldContents = "what the file held before";

// The files the flash and load operations read, made once per process: a ROM image, a save of one
// 8192-byte bank and a save of sixteen banks, 131072 bytes.
struct Files {
  Files() : dir(QString::fromStdString(scratchDir())) {
    RomImageSpec spec;
    spec.title = "FLASH ME";
    const std::vector<std::uint8_t> rom = buildRomImage(spec);
    put("rom.gb", QByteArray(reinterpret_cast<const char*>(rom.data()), qsizetype(rom.size())));
    put("bank.sav", QByteArray(8192, '\x3C'));
    put("all.sav", QByteArray(16 * 8192, '\xC3'));
    QDir(dir).mkpath("snapshots");
  }
  QString path(const QString& name) const { return QDir(dir).filePath(name); }
  void put(const QString& name, const QByteArray& bytes) const {
    writeFileOrDie(path(name).toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
  }
  QString dir;
};

const Files& theFiles() {
  static const Files files;
  return files;
}

QByteArray contents(const QString& path) {
  QFile f(path);
  // The placeholder differs from kOldContents, so an operation that deletes the file fails the
  // check just as one that alters it does.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Runs one operation; for the ones that write a file, checks it is whole or untouched.
bool runOperation(CartOps& ops, std::uint8_t operation, std::uint8_t bank, bool headerSize) {
  const Files& files = theFiles();
  const QString out = files.path("out.bin");
  // Put back before each run, because an earlier save or backup may have replaced it.
  files.put("out.bin", kOldContents);
  bool ok = false;
  // Stays -1 for operations that must leave out.bin alone. A backup leaves it at -1 too and has
  // its own check, as its length depends on the header or the chip.
  qint64 expected = -1;
  switch (operation % kOperations) {
    case kBackup:
      ok = ops.backupRom(out, headerSize);
      break;
    case kFlash:
      ok = ops.flashRom(files.path("rom.gb"));
      break;
    case kEraseFlash:
      ok = ops.eraseFlashRom();
      break;
    case kSaveBank:
      ok = ops.saveSramBank(out, bank);
      expected = CartLink::kSramBank;
      break;
    case kSaveAll:
      ok = ops.saveAllSram(out);
      // Read after the save, so it is the bank count the link holds by then; 4 banks of 8192 bytes
      // would make 32768.
      expected = qint64(ops.link().sramBankCount) * CartLink::kSramBank;
      break;
    case kLoadBank:
      ok = ops.loadSramBank(files.path("bank.sav"), bank);
      break;
    case kLoadAll:
      ok = ops.loadAllSram(files.path("all.sav"));
      break;
    case kEraseBank:
      ok = ops.eraseSramBank(bank);
      break;
    case kEraseAll:
      ok = ops.eraseAllSram();
      break;
    // Only remainder 9, kCheck, gets here.
    default:
      ok = ops.checkCard();
      break;
  }
  const QByteArray after = contents(out);
  if (!ok) {
    FUZZ_CHECK(after == kOldContents);
  } else if (operation % kOperations == kBackup) {
    // Zero is a multiple of every bank size, so an empty file has to be ruled out separately.
    FUZZ_CHECK(after.size() > 0 && after.size() % CartLink::kRomBank == 0);
  } else if (expected >= 0) {
    FUZZ_CHECK(after.size() == expected);
  } else {
    FUZZ_CHECK(after == kOldContents);
  }
  return ok;
}

}  // namespace

void writeSeeds(SeedWriter& seeds) {
  // Seeds are written from LLVMFuzzerInitialize, before the first input could have started Qt.
  startQt(false);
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
    const std::vector<std::uint8_t> rom = buildRomImage(spec);
    // The flash may be empty, as with no chip, and copying a ROM into it would then write out of
    // bounds.
    if (!run.recorder.sim().flash().empty()) std::copy(rom.begin(), rom.end(), run.recorder.sim().flash().begin());
    CartOps ops(run.link);
    ops.setSnapshotDir(theFiles().path("snapshots"));
    // Each recorded operation must succeed, the check with no chip included, so every seed begins
    // as a complete, successful run.
    FUZZ_CHECK(runOperation(ops, s.operation, s.bank, s.flags & 1));
    // The three head bytes match what the decoder below reads first; the recorded answers then
    // replay in the same order.
    seeds.add(s.name, run.answersInput({s.operation, s.bank, s.flags}));
  }
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix;
  using namespace quelmix::fuzz;
  startQt(false);
  ByteReader in(data, size);
  const std::uint8_t operation = in.byte();
  const std::uint8_t bank = in.byte();
  const bool headerSize = in.byte() & 1;
  // Keeps the pointer within the input. With 2 bytes, head is 2, the flags read as 0 and the port
  // has no answers, so every read gives 0xFF.
  const std::size_t head = size < 3 ? size : 3;
  AnsweringPort port(data + head, size - head);
  CartLink link(&port, &port);
  // Bounds each status or toggle poll at 1024 reads, since answers from a list may never show the
  // chip as ready.
  useFuzzLimits(link);
  CartOps ops(link);
  ops.setSnapshotDir(theFiles().path("snapshots"));
  // The result is not checked, because arbitrary answers may rightly make an operation fail;
  // runOperation itself checks the file against the outcome.
  runOperation(ops, operation, bank, headerSize);
  for (const std::string& text : port.messages) FUZZ_CHECK(!text.empty());
  return 0;
}
