// Every way a cartridge operation can fail, one row each: what goes wrong (a simulated hardware
// fault or a file that misbehaves on a real disk), the operation, the exact lines it posts in
// order, its result, and what must survive: the user's file of that name keeps its bytes, no
// temporary is left beside it, and the card is unchanged where nothing was meant to be written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdio>
#include <optional>

#include "system/faults/FaultBench.h"
#include "support/ScratchMount.h"
#include "core/common/QuelmixError.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using sim::ChipModel;
using test::FaultBench;
using test::RomBuilder;
using test::ScratchMount;
using Label = LinkHost::Label;

enum class Op { Backup, Flash, EraseFlash, SaveBank, SaveAll, SaveGame, LoadBank, LoadAll, EraseBank, EraseAll };

bool writes(Op op) { return op == Op::Backup || op == Op::SaveBank || op == Op::SaveAll || op == Op::SaveGame; }
bool reads(Op op) { return op == Op::Flash || op == Op::LoadBank || op == Op::LoadAll; }

// Where the operation's file lies.
enum class Place {
  Scratch,   // a plain folder
  ReadOnly,  // a read-only file system
  FullDisk,  // a file system with 4 KB free
  Missing,   // nowhere: no file of that name exists
};

// What the card must look like afterwards.
enum class Card { Kept, Changed };

struct Row {
  const char* name;
  ChipModel chip;
  Op op;
  Place place = Place::Scratch;
  // The file an operation that reads one is given (empty: made by the row's setup or Missing).
  QByteArray source;
  // Faults and hooks, set once the card and the file are in place.
  std::function<void(FaultBench&, const QString& file)> setup;
  // Exact lines in order; "{file}" stands for the operation's file. A raised error's text last.
  std::vector<std::string> lines;
  bool result = false;
  bool raises = false;
  Card card = Card::Kept;
  int bank = 0;
};

// The game on the card and in the files: 64 KB, four banks that all differ.
QByteArray gameBytes() { return RomBuilder().title("FAULTS").romSizeCode(1).data(); }
QByteArray filled(int size, char fill = 0x5A) { return QByteArray(size, fill); }
const QByteArray kEarlier = "the user's earlier file of this name";

// A flash offset in bank 1 and the number the verify line gives for it.
constexpr int kBank1Byte = 0x4123;

std::string expand(std::string line, const QString& file) {
  const std::string key = "{file}";
  const auto at = line.find(key);
  if (at != std::string::npos) line.replace(at, key.size(), file.toStdString());
  return line;
}

// Runs the hook once, at the first pump turn after the chip was identified by the operation
// itself (its second detection; the card check made the first): with the 16Mb chip that turn
// is the chip erase, which comes after the file's size was taken and the file was opened.
void atEraseAfterSizeCheck(FaultBench& b, std::function<void()> hook) {
  auto detections = std::make_shared<int>(0);
  b.host.onLabel = [detections](Label label, const std::string& caption) {
    if (label == Label::FlashRamSize && caption == "16Mb") ++*detections;
  };
  b.host.onPump = [detections, hook, done = std::make_shared<bool>(false)] {
    if (*detections == 2 && !*done) {
      *done = true;
      hook();
    }
  };
}

void atCaption(FaultBench& b, const std::string& caption, std::function<void()> hook) {
  b.host.onLabel = [caption, hook](Label label, const std::string& text) {
    if (label == Label::Task && text == caption) hook();
  };
}

// Runs the hook once, when the card check has found the 16Mb chip.
void atChipFound(FaultBench& b, std::function<void()> hook) {
  b.host.onLabel = [hook, done = std::make_shared<bool>(false)](Label label, const std::string& caption) {
    if (label == Label::FlashRamSize && caption == "16Mb" && !*done) {
      *done = true;
      hook();
    }
  };
}

const std::string kNotTheCard =
    "The card did not answer as at the start (pulled out, or the cable unplugged?): what was read is not the "
    "card's, and {file} was not written.";

// The backup's warning for the game with the high byte of its stored global checksum flipped.
std::string wrongSumWarning() {
  const QByteArray game = gameBytes();
  unsigned sum = 0;
  for (int i = 0; i < game.size(); ++i)
    if (i != 0x14E && i != 0x14F) sum += std::uint8_t(game[i]);
  const int stored = (std::uint8_t(game[0x14E]) ^ 0xFF) << 8 | std::uint8_t(game[0x14F]);
  char text[96];
  std::snprintf(text, sizeof text, "Warning: the backup's global checksum is 0x%04X, the header says 0x%04X.",
                sum & 0xFFFF, stored);
  return text;
}

void truncate(const QString& file, qint64 size) { QFile(file).resize(size); }

std::vector<Row> rows() {
  auto faults = [](std::function<void(sim::SimFaults&)> f) {
    return [f](FaultBench& b, const QString&) {
      sim::SimFaults set = b.sim.faults();
      f(set);
      b.sim.setFaults(set);
    };
  };
  auto absent = faults([](sim::SimFaults& f) { f.noProgrammer = true; });
  auto poke = [](int address, std::uint8_t value) {
    return [address, value](FaultBench& b, const QString&) { b.sim.flash()[std::size_t(address)] = value; };
  };
  // The user changes or removes the file the operation is working on: it is no longer theirs
  // to keep.
  auto userEdits = [](FaultBench& b, const QString& file) { b.kept.erase(file); };

  const QByteArray game = gameBytes();
  const QByteArray bank = filled(8192, 0x3C);
  const QByteArray allBanks16 = filled(131072, 0x6B);

  return {
      // ---- programmer absent: every operation stops at the card check, quietly
      {"AbsentBackup", ChipModel::Flash16Mb, Op::Backup, Place::Scratch, {}, absent, {}},
      {"AbsentFlash", ChipModel::Flash16Mb, Op::Flash, Place::Scratch, game, absent, {}},
      {"AbsentEraseFlash", ChipModel::Flash16Mb, Op::EraseFlash, Place::Scratch, {}, absent, {}},
      {"AbsentSaveBank", ChipModel::Flash16Mb, Op::SaveBank, Place::Scratch, {}, absent, {}},
      {"AbsentSaveAll", ChipModel::Flash16Mb, Op::SaveAll, Place::Scratch, {}, absent, {}},
      {"AbsentLoadBank", ChipModel::Flash16Mb, Op::LoadBank, Place::Scratch, bank, absent, {}},
      {"AbsentLoadAll", ChipModel::Flash16Mb, Op::LoadAll, Place::Scratch, allBanks16, absent, {}},
      {"AbsentEraseBank", ChipModel::Flash16Mb, Op::EraseBank, Place::Scratch, {}, absent, {}},
      {"AbsentEraseAll", ChipModel::Flash16Mb, Op::EraseAll, Place::Scratch, {}, absent, {}},

      // ---- programmer there, no flash chip answers
      {"NoChipFlash", ChipModel::None, Op::Flash, Place::Scratch, game, {}, {}},
      {"NoChipEraseFlash", ChipModel::None, Op::EraseFlash, Place::Scratch, {}, {}, {}},
      {"NoChipBackup", ChipModel::None, Op::Backup, Place::Scratch, {}, {}, {"No gameboy game present."}},

      // ---- backup: the header judged bad creates no file and replaces none
      {"BackupNoGame",
       ChipModel::Flash16Mb,
       Op::Backup,
       Place::Scratch,
       {},
       poke(0x104, 0x00),
       {"No gameboy game present."}},
      {"BackupRomSizeCode",
       ChipModel::Flash16Mb,
       Op::Backup,
       Place::Scratch,
       {},
       poke(0x148, 0x52),
       {"Rom size error 82"}},
      {"BackupRamSizeCode", ChipModel::Flash16Mb, Op::Backup, Place::Scratch, {}, poke(0x149, 5), {"Ram size error 5"}},
      {"BackupChecksum", ChipModel::Flash16Mb, Op::Backup, Place::Scratch, {}, poke(0x14D, 0x00), {"Checksum error"}},
      // One read of a byte comes back wrong: the check-read catches it.
      {"BackupCheckReadDiffers",
       ChipModel::Flash16Mb,
       Op::Backup,
       Place::Scratch,
       {},
       faults([](sim::SimFaults& f) {
         f.flakyReadAddress = kBank1Byte;
         f.flakyReadCount = 1;
       }),
       {"Verify Error at " + std::to_string(kBank1Byte), "Bad check-read on backup rom"},
       true},
      // Every check-read of the byte differs from the read before it: the bank never reads the
      // same twice, and the backup ends rather than keep either read.
      {"BackupBankNeverReadsTheSame",
       ChipModel::Flash16Mb,
       Op::Backup,
       Place::Scratch,
       {},
       [](FaultBench& b, const QString&) {
         b.host.onPump = [&b] {
           if (b.host.actions.empty()) return;
           b.sim.setFaults(
               {.flakyReadAddress = kBank1Byte, .flakyReadCount = b.host.actions.back().letter == "v" ? 1 : 0});
         };
       },
       [] {
         const std::string verify = "Verify Error at " + std::to_string(kBank1Byte);
         return std::vector<std::string>{verify, "Bad check-read on backup rom", verify, verify, verify};
       }()},
      // ---- backup: the destination refuses the file
      {"BackupReadOnlyDestination",
       ChipModel::Flash16Mb,
       Op::Backup,
       Place::ReadOnly,
       {},
       {},
       {"Could not create file {file}: Read-only file system"}},
      {"BackupFullDisk",
       ChipModel::Flash16Mb,
       Op::Backup,
       Place::FullDisk,
       {},
       {},
       {"File write error on {file}: No space left on device"}},

      // ---- flash: the file
      {"FlashMissingFile",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Missing,
       {},
       {},
       {"Cannot open file {file}: No such file or directory"},
       false,
       true},
      {"FlashEmptyFile",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       QByteArray(),
       [](FaultBench& b, const QString& f) { b.keep(f, {}); },
       {"filesize error!"}},
      {"FlashOneBankFile", ChipModel::Flash16Mb, Op::Flash, Place::Scratch, game.left(16384), {}, {"filesize error!"}},
      {"FlashThreeBankFile", ChipModel::Flash16Mb, Op::Flash, Place::Scratch, filled(49152), {}, {"filesize error!"}},
      {"FlashTooLargeFor4Mb", ChipModel::Flash4Mb, Op::Flash, Place::Scratch, filled(1048576), {}, {"filesize error!"}},
      {"FlashTooLargeFor16Mb",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       filled(2097152 + 32768),
       {},
       {"filesize error!"}},
      // A save file of a flashable size chosen by mistake: refused before the erase.
      {"FlashFileWithoutLogo",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       filled(32768),
       {},
       {"No Game Boy logo in {file} (at 0x104): a Game Boy would not start it. Nothing was written."}},
      {"FlashFileVanishesBeforeSizeCheck",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       [userEdits](FaultBench& b, const QString& f) {
         userEdits(b, f);
         b.host.onPump = [f] { QFile::remove(f); };
       },
       {"Cannot open file {file}: No such file or directory"},
       false,
       true},
      // Removed while open: the write pass still reads it; the verify pass cannot open it again.
      {"FlashFileVanishesAfterSizeCheck",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       [userEdits](FaultBench& b, const QString& f) {
         userEdits(b, f);
         atEraseAfterSizeCheck(b, [f] { QFile::remove(f); });
       },
       {"Could not open file {file}: No such file or directory"},
       false,
       false,
       Card::Changed},
      {"FlashFileShrinksAfterSizeCheck",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       [userEdits](FaultBench& b, const QString& f) {
         userEdits(b, f);
         atEraseAfterSizeCheck(b, [f] { truncate(f, 40000); });
       },
       {"Cant read from file {file}: the file got shorter while it was read"},
       false,
       false,
       Card::Changed},
      {"FlashFileVanishesBeforeVerifyPass",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       [userEdits](FaultBench& b, const QString& f) {
         userEdits(b, f);
         atCaption(b, "Verify:", [f] { QFile::remove(f); });
       },
       {"Could not open file {file}: No such file or directory"},
       false,
       false,
       Card::Changed},
      {"FlashFileShrinksBeforeVerifyPass",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       [userEdits](FaultBench& b, const QString& f) {
         userEdits(b, f);
         atCaption(b, "Verify:", [f] { truncate(f, 40000); });
       },
       {"Load file error: the file got shorter while it was read"},
       false,
       false,
       Card::Changed},

      // ---- flash: the chip
      {"FlashPageNeverPrograms16Mb",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       faults([](sim::SimFaults& f) {
         f.failPageWrites = 1000;
         f.failPageAddress = kBank1Byte;
       }),
       {"Write failed... after retries.", "write cart error at bank 1"},
       false,
       false,
       Card::Changed},
      {"FlashPageNeverPrograms4Mb",
       ChipModel::Flash4Mb,
       Op::Flash,
       Place::Scratch,
       game,
       faults([](sim::SimFaults& f) {
         f.failPageWrites = 1000;
         f.failPageAddress = kBank1Byte;
       }),
       {"retry write error!!!", "write cart error at bank 1"},
       false,
       false,
       Card::Changed},
      {"FlashStuckBit16Mb",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       faults([](sim::SimFaults& f) {
         f.stuckBitAddress = kBank1Byte;
         f.stuckBitMask = 0x80;
       }),
       {"Write failed... after retries.", "write cart error at bank 1"},
       false,
       false,
       Card::Changed},
      {"FlashStatusNeverReadyInErase",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       faults([](sim::SimFaults& f) { f.statusNeverReady = true; }),
       {"Flash status never became ready.", "erase error!!!", "Failed to erase 16Mb flash"}},
      {"FlashStatusNeverReadyInProgram",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       [](FaultBench& b, const QString&) {
         atCaption(b, "Flash:", [&b] { b.sim.setFaults({.statusNeverReady = true}); });
       },
       {"Flash status never became ready.", "write error wait status!!!", "write cart error at bank 0"},
       false,
       false,
       Card::Changed},
      {"FlashEraseFails16Mb",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       faults([](sim::SimFaults& f) { f.eraseFails = true; }),
       {"Fail in erase!!!", "erase error!!!", "Failed to erase 16Mb flash"}},
      {"FlashProgramFailBit16Mb",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       faults([](sim::SimFaults& f) { f.programFailBit = true; }),
       {"Fail in program flashRam!!!", "write error wait status!!!", "write cart error at bank 0"},
       false,
       false,
       Card::Changed},
      {"FlashSecondPassDiffers",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       [](FaultBench& b, const QString&) {
         atCaption(b, "Verify:", [&b] { b.sim.setFaults({.flakyReadAddress = kBank1Byte, .flakyReadCount = 1}); });
       },
       {"Verify Error at " + std::to_string(kBank1Byte), "Verify cart rerror at bank 1"},
       false,
       false,
       Card::Changed},
      // A bit that flips on one read-back only: the unit is written again and the flash succeeds.
      {"FlashOneReadBackFlips16Mb",
       ChipModel::Flash16Mb,
       Op::Flash,
       Place::Scratch,
       game,
       faults([](sim::SimFaults& f) {
         f.flakyReadAddress = kBank1Byte;
         f.flakyReadCount = 1;
       }),
       {},
       true,
       false,
       Card::Changed},
      {"FlashOneReadBackFlips4Mb",
       ChipModel::Flash4Mb,
       Op::Flash,
       Place::Scratch,
       game,
       faults([](sim::SimFaults& f) {
         f.flakyReadAddress = kBank1Byte;
         f.flakyReadCount = 1;
       }),
       {},
       true,
       false,
       Card::Changed},
      {"FlashStatusNeverReady4Mb", ChipModel::Flash4Mb, Op::Flash, Place::Scratch, game,
       faults([](sim::SimFaults& f) { f.statusNeverReady = true; }),
       [] {
         std::vector<std::string> lines(16, "write error check(d6)!!!");
         lines.push_back("retry write error!!!");
         lines.push_back("write cart error at bank 0");
         return lines;
       }(),
       false, false, Card::Changed},

      // ---- flash erase
      {"EraseFlashFails16Mb",
       ChipModel::Flash16Mb,
       Op::EraseFlash,
       Place::Scratch,
       {},
       faults([](sim::SimFaults& f) { f.eraseFails = true; }),
       {"Fail in erase!!!", "erase error!!!"}},
      {"EraseFlashFails4Mb",
       ChipModel::Flash4Mb,
       Op::EraseFlash,
       Place::Scratch,
       {},
       faults([](sim::SimFaults& f) { f.eraseFails = true; }),
       {"erase error!!!"}},
      {"EraseFlashStatusNeverReady",
       ChipModel::Flash16Mb,
       Op::EraseFlash,
       Place::Scratch,
       {},
       faults([](sim::SimFaults& f) { f.statusNeverReady = true; }),
       {"Flash status never became ready.", "erase error!!!"}},

      // ---- SRAM: banks the card does not have
      {"SaveBankBeyondCard",
       ChipModel::Flash4Mb,
       Op::SaveBank,
       Place::Scratch,
       {},
       {},
       {"Invalid SRAM Bank Number"},
       false,
       false,
       Card::Kept,
       4},
      {"LoadBankBeyondCard",
       ChipModel::Flash4Mb,
       Op::LoadBank,
       Place::Scratch,
       bank,
       {},
       {"Invalid SRAM Bank Number"},
       false,
       false,
       Card::Kept,
       4},
      {"EraseBankBeyondCard",
       ChipModel::Flash4Mb,
       Op::EraseBank,
       Place::Scratch,
       {},
       {},
       {"Invalid SRAM Bank Number"},
       false,
       false,
       Card::Kept,
       15},
      // ---- SRAM: save files that cannot be written
      {"SaveBankReadOnlyDestination",
       ChipModel::Flash16Mb,
       Op::SaveBank,
       Place::ReadOnly,
       {},
       {},
       {"Could not create file :{file}: Read-only file system"}},
      {"SaveBankFullDisk",
       ChipModel::Flash16Mb,
       Op::SaveBank,
       Place::FullDisk,
       {},
       {},
       {"Could not write to file :{file}: No space left on device"}},
      {"SaveAllReadOnlyDestination",
       ChipModel::Flash16Mb,
       Op::SaveAll,
       Place::ReadOnly,
       {},
       {},
       {"Could not create file {file}: Read-only file system"}},
      {"SaveAllFullDisk",
       ChipModel::Flash16Mb,
       Op::SaveAll,
       Place::FullDisk,
       {},
       {},
       {"Write file error. No space left on device."}},
      // ---- SRAM: save files that cannot be read
      {"LoadBankMissingFile",
       ChipModel::Flash16Mb,
       Op::LoadBank,
       Place::Missing,
       {},
       {},
       {"Could not open file {file}: No such file or directory"}},
      {"LoadBankShortFile",
       ChipModel::Flash16Mb,
       Op::LoadBank,
       Place::Scratch,
       bank.left(8191),
       {},
       {"Could not read 8k from file {file}: it holds 8191 bytes, a bank takes 8192; nothing was written."}},
      {"LoadAllMissingFile",
       ChipModel::Flash16Mb,
       Op::LoadAll,
       Place::Missing,
       {},
       {},
       {"Could not open file {file}: No such file or directory"}},
      {"LoadAllEmptyFile",
       ChipModel::Flash16Mb,
       Op::LoadAll,
       Place::Scratch,
       QByteArray(),
       [](FaultBench& b, const QString& f) { b.keep(f, {}); },
       {"error reading file {file}: it holds 0 bytes, the card's 16 SRAM banks take 131072; nothing was written."}},
      // An SRAM cell that reads back wrong: the copies have no read-back check, so the save
      // takes the byte as read and the load reports success (the card's cell holds the file's
      // byte; only reading it is wrong). The save's file is replaced whole, but by the misread
      // copy: the earlier save of that name is gone and nothing tells the user. The load's file
      // is untouched.
      {"SaveBankSramReadsWrong",
       ChipModel::Flash16Mb,
       Op::SaveBank,
       Place::Scratch,
       {},
       faults([](sim::SimFaults& f) { f.flakySramAddress = 0x10; }),
       {},
       true},
      {"LoadBankSramReadsWrong",
       ChipModel::Flash16Mb,
       Op::LoadBank,
       Place::Scratch,
       bank,
       faults([](sim::SimFaults& f) { f.flakySramAddress = 0x10; }),
       {},
       true,
       false,
       Card::Changed},
      // A card pulled out or a cable unplugged half way reads 0xFF from then on (here during the
      // read of bank 1, which the check-read catches), and both reads of every later bank agree: the global checksum (a
      // backup) or a last page of 0xFF and a second
      // card check (a save) tell, and the earlier file of that name is kept. A load or an erase
      // cannot tell (no read follows their writes) and still reports success.
      {"BackupCardPulled",
       ChipModel::Flash16Mb,
       Op::Backup,
       Place::Scratch,
       {},
       [](FaultBench& b, const QString&) {
         atCaption(b, "Backup:", [&b] { b.sim.setFaults({.pullCardAfter = 40000}); });
       },
       {"Verify Error at 16384", "Bad check-read on backup rom", kNotTheCard}},
      {"BackupCableUnplugged",
       ChipModel::Flash16Mb,
       Op::Backup,
       Place::Scratch,
       {},
       [](FaultBench& b, const QString&) {
         atCaption(b, "Backup:", [&b] { b.sim.setFaults({.unplugAfter = 40000}); });
       },
       {"Verify Error at 16384", "Bad check-read on backup rom", kNotTheCard}},
      {"BackupWrongGlobalChecksum",
       ChipModel::Flash16Mb,
       Op::Backup,
       Place::Scratch,
       {},
       [](FaultBench& b, const QString&) { b.sim.flash()[0x14E] ^= 0xFF; },
       {wrongSumWarning()},
       true},
      {"SaveAllCardPulled",
       ChipModel::Flash16Mb,
       Op::SaveAll,
       Place::Scratch,
       {},
       [](FaultBench& b, const QString&) { atChipFound(b, [&b] { b.sim.setFaults({.pullCardAfter = 20000}); }); },
       {kNotTheCard}},
      {"SaveBankCableUnplugged",
       ChipModel::Flash16Mb,
       Op::SaveBank,
       Place::Scratch,
       {},
       [](FaultBench& b, const QString&) { atChipFound(b, [&b] { b.sim.setFaults({.unplugAfter = 5000}); }); },
       {kNotTheCard}},
      // The game's own save size (32 KB of the card's 128 KB): its last page is the one checked.
      {"SaveGameCardPulled",
       ChipModel::Flash16Mb,
       Op::SaveGame,
       Place::Scratch,
       {},
       [](FaultBench& b, const QString&) {
         b.putOnCard(RomBuilder().title("FAULTS").romSizeCode(1).ramSizeCode(3).bytes());
         atChipFound(b, [&b] { b.sim.setFaults({.pullCardAfter = 20000}); });
       },
       {"Game save size: 32 KB.", kNotTheCard}},
      // Its size is known before a bank is written: none of them is.
      {"LoadAllShortFile",
       ChipModel::Flash16Mb,
       Op::LoadAll,
       Place::Scratch,
       allBanks16.left(32768),
       {},
       {"error reading file {file}: it holds 32768 bytes, the card's 16 SRAM banks take 131072; nothing was written."}},
  };
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class CartFaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(CartFaultMatrix, Row) {
  const Row& row = GetParam();
  FaultBench b(row.chip);
  // The card holds the game to back up, or an older game that a flash replaces.
  RomBuilder onCard = RomBuilder().title("FAULTS").romSizeCode(1);
  if (row.op == Op::Flash) onCard.title("OLDER").seed(0x77);
  if (row.chip != ChipModel::None) b.putOnCard(onCard.bytes());
  b.fillSram();

  std::optional<ScratchMount> mount;
  QString file;
  switch (row.place) {
    case Place::Scratch:
      file = b.path("user.file");
      if (writes(row.op)) b.keep(file, kEarlier);
      if (reads(row.op) && !row.source.isEmpty()) b.keep(file, row.source);
      break;
    case Place::Missing:
      file = b.path("gone.file");
      break;
    case Place::ReadOnly:
      mount.emplace(b.path("ro"), 256 * 1024);
      if (mount->mounted()) {
        file = mount->file("user.file");
        b.keep(file, kEarlier);
        ASSERT_TRUE(mount->makeReadOnly());
      } else {
        // Without the right to mount: a folder that is a regular file refuses root as well.
        ASSERT_TRUE(test::writeBytes(b.path("plain"), "a file, not a folder"));
        file = b.path("plain/user.file");
      }
      break;
    case Place::FullDisk:
      mount.emplace(b.path("full"), 256 * 1024);
      if (!mount->mounted()) GTEST_SKIP() << "full disk: " << mount->reason();
      file = mount->file("user.file");
      b.keep(file, kEarlier);
      ASSERT_TRUE(mount->fillLeaving(4096));
      break;
  }
  if (row.setup) row.setup(b, file);
  const QStringList before = QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden);
  const QByteArray flash = b.flash();
  const QByteArray sram = b.sram();

  bool result = false;
  std::vector<std::string> expected;
  for (const auto& line : row.lines) expected.push_back(expand(line, file));
  try {
    switch (row.op) {
      case Op::Backup:
        result = b.ops.backupRom(file, true);
        break;
      case Op::Flash:
        result = b.ops.flashRom(file);
        break;
      case Op::EraseFlash:
        result = b.ops.eraseFlashRom();
        break;
      case Op::SaveBank:
        result = b.ops.saveSramBank(file, std::uint8_t(row.bank));
        break;
      case Op::SaveAll:
        result = b.ops.saveAllSram(file);
        break;
      case Op::SaveGame:
        result = b.ops.saveGameSram(file);
        break;
      case Op::LoadBank:
        result = b.ops.loadSramBank(file, std::uint8_t(row.bank));
        break;
      case Op::LoadAll:
        result = b.ops.loadAllSram(file);
        break;
      case Op::EraseBank:
        result = b.ops.eraseSramBank(std::uint8_t(row.bank));
        break;
      case Op::EraseAll:
        result = b.ops.eraseAllSram();
        break;
    }
    EXPECT_FALSE(row.raises) << "no error was raised";
    EXPECT_EQ(result, row.result);
  } catch (const QuelmixError& e) {
    ASSERT_TRUE(row.raises) << "raised: " << e.what();
    b.host.messages.push_back({kMessageError, e.what()});
  }
  EXPECT_EQ(b.host.texts(), expected);
  EXPECT_FALSE(b.anySuccessLine());
  // A game-size save first says the size it found, as progress.
  for (const auto& m : b.host.messages)
    EXPECT_EQ(m.colour, row.op == Op::SaveGame && &m == &b.host.messages.front() ? kMessageProgress : kMessageError)
        << m.text;

  // The user's files keep their bytes (but a file the row's own operation was asked to write
  // and wrote).
  if (!(row.result && writes(row.op))) {
    EXPECT_EQ(b.changed(), std::vector<std::string>{});
  }
  // Nothing half-written is left beside them.
  if (!row.result) {
    for (const QString& name : QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden))
      EXPECT_TRUE(before.contains(name)) << "left behind: " << name.toStdString();
  }

  // A flash that succeeded put the whole file on the card.
  if (row.result && row.op == Op::Flash) {
    EXPECT_TRUE(b.flash().left(row.source.size()) == row.source) << "the card does not hold the file";
  }
  // A backup that succeeded holds the game exactly as the card holds it.
  if (row.result && row.op == Op::Backup) {
    EXPECT_TRUE(test::readBytes(file) == flash.left(65536)) << "the backup differs from the card";
  }
  if (row.card == Card::Kept) {
    EXPECT_TRUE(b.flash() == flash) << "the flash was changed";
    EXPECT_TRUE(b.sram() == sram) << "the SRAM was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CartFaultMatrix, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelmix
