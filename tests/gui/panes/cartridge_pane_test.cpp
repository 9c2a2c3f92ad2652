/*
 * Drives a CartridgePane through its buttons, its erase and drop methods and its session, against
 * a simulated programmer, and checks the status lines, labels, files and card memory that result.
 * A test sets the global options and queues the dialog answers, starts an operation, and looks at
 * the outcome after waitIdle has seen it end. The pane's lines collect in posted in the order they
 * came, and tests clear it between operations to compare whole lists. The options are shared by
 * the whole process, so the fixture resets them before and after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QApplication>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include "gui/kit/Dialogs.h"
#include "gui/ChildWidget.h"
#include "core/common/AppPaths.h"
#include "support/ScratchMount.h"
#include "core/common/SharedOptions.h"
#include "core/cart/KnownDumps.h"
#include "core/cart/RomChecks.h"
#include "core/cart/CartSession.h"
#include "gui/panes/CartridgePane.h"
#include "link/CartLink.h"
#include "link/sim/SimProgrammer.h"
#include "core/library/GameListModel.h"
#include "gui/panes/GameListPane.h"
#include "support/RomBuilder.h"
#include "support/ScriptedDialogs.h"

namespace quelmix {
namespace {

using sim::ChipModel;
using test::readFile;
using test::RomBuilder;
using test::ScriptedDialogs;

// What the real programmer takes for a 32 KB game on the 16Mb card (its chip erase most of it),
// and for the erase alone.
const QString kFlash32KbTime =
    "On the real programmer this would take about 21.4 s (direct port I/O) to 21.5 s (ppdev).";
// At one decimal both ways of reaching the port take the same time for an erase. The 32 KB of
// kFlash32KbTime add 0.6 s to it by direct port I/O and 0.7 s through ppdev.
const QString kEraseTime = "On the real programmer this would take about 20.8 s (direct port I/O) to 20.8 s (ppdev).";

// One status line as the pane handed it out, with the colour that marks it as progress, success or
// error.
struct Posted {
  MessageColour colour;
  QString text;
};

// Holds one pane at a time, built on the simulator with a 16Mb chip. Files go to a temporary
// folder and dialogs are answered by answers, so an operation runs without a user. Tests that need
// a pane in its starting state call newPane, which keeps what posted has collected.
class CartridgePaneTest : public testing::Test {
protected:
  void SetUp() override {
    // The options come before the pane, which already shows the port choice in its caption when it
    // is built.
    options() = SharedOptions{};
    options().useSimulator = true;
    newPane();
    pane->simulator().setChip(ChipModel::Flash16Mb);
  }
  void TearDown() override {
    // The pane goes first and takes its worker with it, so no operation is still running when the
    // options change.
    pane.reset();
    options() = SharedOptions{};
  }
  void newPane() {
    // Without this reset, make_unique would build the new pane while the old one still exists, and
    // both would be alive for a moment.
    pane.reset();
    pane = std::make_unique<CartridgePane>();
    pane->onStatusMessage = [this](MessageColour colour, const QString& text) { posted.push_back({colour, text}); };
    pane->resize(600, 120);
    pane->show();
  }
  QStringList shownTexts() const {
    QStringList out;
    for (const auto& p : posted) out << p.text;
    return out;
  }
  // Returns null when no button has that name, which is why click checks the result before using
  // it.
  QAbstractButton* buttonNamed(const char* name) { return pane->findChild<QAbstractButton*>(name); }
  // Clicks and waits for the operation (if one started) to end.
  void click(const char* name) {
    QAbstractButton* button = buttonNamed(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
    ASSERT_TRUE(pane->waitIdle(120000));
  }
  // The counterpart of click for operations started by a method or a lambda. It suits starts that
  // may be refused as well, since an idle pane has nothing to wait for.
  void Run(const std::function<void()>& start) {
    start();
    ASSERT_TRUE(pane->waitIdle(120000));
  }
  QString romFile(const RomBuilder& rom, const QString& name = "game.gb") { return rom.write(dir.path(), name); }
  QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
  // The lines a flash or a backup of file closes with, without a known-good list.
  static QStringList sumLines(const QString& file) {
    // The expected lines come from the same functions that check a ROM elsewhere. Tests that use
    // them prove that the pane shows the right lines in the right place, not that the sums
    // themselves are correct. The null list leaves out the verdict line.
    QStringList lines;
    for (const std::string& line : romReportLines(checkRom(readFile(file)), nullptr))
      lines << QString::fromStdString(line);
    return lines;
  }

  QTemporaryDir dir;
  ScriptedDialogs answers;
  std::unique_ptr<CartridgePane> pane;
  std::vector<Posted> posted;
};

TEST_F(CartridgePaneTest, ControlsAsDesigned) {
  // The port is known from the start: the simulator here.
  EXPECT_EQ(pane->groupFrame->title(), "GB Exchanger (simulated)");
  EXPECT_EQ(test::child<QLabel>(pane, "lblGBExchanger")->text(), "");
  EXPECT_EQ(test::child<QLabel>(pane, "Label1")->text(), "Flash Ram:");
  EXPECT_EQ(test::child<QLabel>(pane, "lblFlashRamSize")->text(), "");
  const struct {
    const char* name;
    const char* hint;
  } buttons[] = {{"tbtnCheckCard", "Check GBExchanger Card"},
                 {"tbtnLoadSram", "Copy SRAM From PC to Doctor GB Card."},
                 {"tbtnSaveSRAM", "Copy SRAM From Doctor GB Card to PC."},
                 {"tbtnRomOpen", "Flah Rom From PC"},
                 {"tbtnRomSave", "Backup Rom To PC"}};
  // Icons are only checked for being there, while the hints must match to the letter.
  for (const auto& b : buttons) {
    auto* button = pane->findChild<QToolButton*>(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->toolTip(), b.hint);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->parentWidget(), test::child<QToolBar>(pane, "ToolBar1"));
  }
  EXPECT_EQ(pane->findChild<QLabel*>("Label3")->text(), "SRam");
  EXPECT_EQ(pane->findChild<QLabel*>("Label4")->text(), "Game");
  // All, Game size and the banks 0 to 15 make 18 entries. Bank n therefore sits at index n + 2,
  // which the SRAM tests below rely on: index 5 is bank 3, index 17 bank 15.
  ASSERT_EQ(test::child<QComboBox>(pane, "comBank")->count(), 18);
  EXPECT_EQ(test::child<QComboBox>(pane, "comBank")->itemText(0), "All");
  EXPECT_EQ(test::child<QComboBox>(pane, "comBank")->itemText(1), "Game size");
  EXPECT_EQ(test::child<QComboBox>(pane, "comBank")->itemText(2), "0");
  EXPECT_EQ(test::child<QComboBox>(pane, "comBank")->itemText(17), "15");
  // More than the 18 entries, so the open list shows them without scrolling.
  EXPECT_EQ(test::child<QComboBox>(pane, "comBank")->maxVisibleItems(), 32);
  EXPECT_EQ(test::child<QComboBox>(pane, "comBank")->currentIndex(), 0);
  EXPECT_EQ(test::child<QCheckBox>(pane, "chkUseDetectedSize")->text(), "Auto-Size");
  EXPECT_TRUE(test::child<QCheckBox>(pane, "chkUseDetectedSize")->isChecked());
  // The range before any operation; a flash or a backup sets its own, as the tests below show.
  EXPECT_EQ(test::child<QProgressBar>(pane, "ProgressBar1")->minimum(), 0);
  EXPECT_EQ(test::child<QProgressBar>(pane, "ProgressBar1")->maximum(), 1024);
  EXPECT_EQ(test::child<QLabel>(pane, "pnlTask")->text(), "");
  EXPECT_EQ(test::child<QLabel>(pane, "pnlAction")->text(), ".");
  EXPECT_EQ(test::child<QLabel>(pane, "pnlAction")->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_TRUE(test::child<QLabel>(pane, "pnlAction")->font().bold());
}

TEST_F(CartridgePaneTest, ShowingThePaneAgainChoosesAllBanks) {
  test::child<QComboBox>(pane, "comBank")->setCurrentIndex(5);
  // refit alone has to bring the choice back from bank 3 to All; the pane is neither rebuilt nor
  // hidden here.
  pane->refit();
  EXPECT_EQ(test::child<QComboBox>(pane, "comBank")->currentIndex(), 0);
}

TEST_F(CartridgePaneTest, DialogsAndCancelledDialogs) {
  const struct {
    const char* button;
    const char* title;
    const char* filter;
    const char* ext;
    bool save;
  } cases[] = {
      {"tbtnRomSave", "Backup Rom To PC", "Gameboy Roms (*.GB;*.GBC)|*.GB;*.GBC|All Files (*.*)|*.*", "GB", true},
      {"tbtnRomOpen", "Flash Rom From PC", "Gameboy Roms (*.GB;*.GBC)|*.GB;*.GBC|All Files (*.*)|*.*", "GB", false},
      {"tbtnLoadSram", "Transfer SRAM from GBExchanger to PC",
       "Gameboy Saves (*.SAV;*.SRM)|*.SAV;*.SRM|All Files (*.*)|*.*", "SAV", false},
      {"tbtnSaveSRAM", "Transfer SRAM from GBExchanger to PC.",
       "Gameboy Saves (*.SAV;*.SRM)|*.SAV;*.SRM|All Files (*.*)|*.*", "SAV", true},
  };
  for (const auto& c : cases) {
    // The dialogs pile up in answers from case to case, and the size check below expects just the
    // one this button opened. No file answer is queued, so each dialog counts as cancelled.
    answers.fileDialogs.clear();
    click(c.button);
    ASSERT_EQ(answers.fileDialogs.size(), 1u) << c.button;
    EXPECT_EQ(answers.fileDialogs[0].title, c.title);
    EXPECT_EQ(answers.fileDialogs[0].filter, c.filter);
    EXPECT_EQ(answers.fileDialogs[0].defaultExt, c.ext);
    EXPECT_EQ(answers.fileDialogs[0].save, c.save);
    // A backup or a save asks before it replaces a file.
    EXPECT_EQ(answers.fileDialogs[0].confirmOverwrite, c.save);
  }
  // Checked after all four buttons: a cancelled dialog posts no line, not even the one that
  // normally opens a flash or a backup.
  EXPECT_TRUE(posted.empty());
  EXPECT_FALSE(pane->busy());
}

TEST_F(CartridgePaneTest, CheckFlashAndBackupThroughTheButtons) {
  click("tbtnCheckCard");
  EXPECT_EQ(shownTexts(), QStringList{"GBExchanger Found."});
  EXPECT_EQ(posted.back().colour, kMessageSuccess);
  EXPECT_EQ(test::child<QLabel>(pane, "lblGBExchanger")->text(), "Found");
  EXPECT_EQ(test::child<QLabel>(pane, "lblFlashRamSize")->text(), "16Mb");

  posted.clear();
  // Size code 2 means 32 KB shifted left twice: 128 KB, or eight banks of 16 KB. The progress
  // ranges checked below follow from this.
  const QString rom = romFile(RomBuilder().cartType(0x01).romSizeCode(2));
  answers.fileAnswers << rom;
  click("tbtnRomOpen");
  // The real programmer's time for the 128 KB (the 16Mb chip's erase most of it) and the
  // checksums come before the closing line, which is the last one shown.
  EXPECT_EQ(shownTexts(), (QStringList{"Flash Cart...",
                                       "On the real programmer this would take about 23.3 s (direct port I/O) to "
                                       "23.7 s (ppdev)."} +
                           sumLines(rom) + QStringList{"Flashed rom from " + rom + "."}));
  EXPECT_EQ(posted.front().colour, kMessageProgress);
  EXPECT_EQ(posted.back().colour, kMessageSuccess);
  // The task label is emptied at the end, while the bar and the action mark keep their last state.
  EXPECT_EQ(test::child<QLabel>(pane, "pnlTask")->text(), "");
  // For the eight banks a flash counts the bank numbers 0 to 7, so its bar is full at 7. The
  // backup further down counts to 8 for the same banks.
  EXPECT_EQ(test::child<QProgressBar>(pane, "ProgressBar1")->maximum(), 7);
  EXPECT_EQ(test::child<QProgressBar>(pane, "ProgressBar1")->value(), 7);
  EXPECT_EQ(test::child<QLabel>(pane, "pnlAction")->text(), "v");
  EXPECT_EQ(test::child<QLabel>(pane, "pnlAction")->palette().color(QPalette::WindowText), QColor(0, 0, 255));

  posted.clear();
  const QString backup = path("backup.gb");
  answers.fileAnswers << backup;
  click("tbtnRomSave");
  // The checksum lines that close a backup are tested below.
  EXPECT_EQ(shownTexts().first(), "Backup Rom...");
  EXPECT_EQ(shownTexts().last(), "Rom backed-up to " + backup + ".");
  // Auto-Size is on, so the backup ends where the header says the game does, and the two files can
  // be compared whole.
  EXPECT_EQ(readFile(backup), readFile(rom));
  EXPECT_EQ(test::child<QProgressBar>(pane, "ProgressBar1")->maximum(), 8);
  EXPECT_EQ(test::child<QProgressBar>(pane, "ProgressBar1")->value(), 8);

  // Auto-Size off: the whole chip.
  test::child<QCheckBox>(pane, "chkUseDetectedSize")->setChecked(false);
  answers.fileAnswers << backup;
  click("tbtnRomSave");
  // 16 megabits are 2097152 bytes. The header's 128 KB no longer matter, and the earlier, shorter
  // backup of the same name has been replaced.
  EXPECT_EQ(QFileInfo(backup).size(), 2097152);

  // The virtual card keeps the game for the next start.
  newPane();
  // With the detected size the new backup is 128 KB again; the whole chip would never equal the
  // ROM file. Nothing has been flashed since newPane, so the game can only come from the kept
  // card.
  test::child<QCheckBox>(pane, "chkUseDetectedSize")->setChecked(true);
  const QString again = path("again.gb");
  answers.fileAnswers << again;
  click("tbtnRomSave");
  EXPECT_EQ(readFile(again), readFile(rom));
}

TEST_F(CartridgePaneTest, SramButtonsFollowTheBankChoice) {
  auto& sram = pane->simulator().sram();
  // Fills each 8192-byte bank with its number plus one. A byte then tells which bank it came from:
  // bank 0 holds 1, bank 3 holds 4.
  for (std::size_t i = 0; i < sram.size(); ++i) sram[i] = std::uint8_t(i / 8192 + 1);
  const QString all = path("all.sav"), one = path("three.sav");
  answers.fileAnswers << all;
  click("tbtnSaveSRAM");
  test::child<QComboBox>(pane, "comBank")->setCurrentIndex(5);
  answers.fileAnswers << one;
  click("tbtnSaveSRAM");
  EXPECT_EQ(shownTexts(), (QStringList{"All SRAM saved to " + all + ".", "SRAM bank 3 saved to " + one + "."}));
  // 16 banks of 8192 bytes.
  EXPECT_EQ(QFileInfo(all).size(), 131072);
  EXPECT_EQ(readFile(one), QByteArray(8192, 4));

  posted.clear();
  // Index 2 is bank 0, so the file saved from bank 3 goes into another bank. Its first byte must
  // turn from 1 to 4, which a load into the wrong bank would not do.
  test::child<QComboBox>(pane, "comBank")->setCurrentIndex(2);
  answers.fileAnswers << one;
  click("tbtnLoadSram");
  EXPECT_EQ(shownTexts(), QStringList{"SRAM bank 0 loaded from " + one + "."});
  EXPECT_EQ(pane->simulator().sram()[0], 4);
  EXPECT_TRUE(QFileInfo::exists(pane->lastSnapshot()));

  posted.clear();
  test::child<QComboBox>(pane, "comBank")->setCurrentIndex(0);
  answers.fileAnswers << all;
  click("tbtnLoadSram");
  EXPECT_EQ(shownTexts(), QStringList{"All SRAM loaded from " + all + "."});
  // The file of all banks was saved before bank 0 was overwritten, so loading it brings the 1
  // back.
  EXPECT_EQ(pane->simulator().sram()[0], 1);
}

TEST_F(CartridgePaneTest, GameSizeEntrySavesAndLoadsWhatTheHeaderAsksFor) {
  // RAM size code 2 in the header stands for 8 KB, one bank. The save size is taken from this
  // header on the card, so the image has to be in the flash before the SRAM buttons are used.
  const auto game = RomBuilder().cartType(0x10).ramSizeCode(2).bytes();
  auto& flash = pane->simulator().flash();
  // Puts the image straight into the simulator's memory without a flash operation, so posted stays
  // empty for the first comparison.
  std::fill(flash.begin(), flash.end(), 0xFF);
  std::copy(game.begin(), game.end(), flash.begin());
  auto& sram = pane->simulator().sram();
  for (std::size_t i = 0; i < sram.size(); ++i) sram[i] = std::uint8_t(i / 8192 + 1);
  ASSERT_EQ(test::child<QComboBox>(pane, "comBank")->findText("Game size"), 1);
  test::child<QComboBox>(pane, "comBank")->setCurrentIndex(1);
  const QString saved = path("game.srm");
  answers.fileAnswers << saved;
  click("tbtnSaveSRAM");
  EXPECT_EQ(shownTexts(), (QStringList{"Game save size: 8 KB.", "Game-size SRAM saved to " + saved + "."}));
  // Only bank 0 is saved, and it was filled with 0 + 1.
  EXPECT_EQ(readFile(saved), QByteArray(8192, 1));

  posted.clear();
  // 8192 bytes of save data and 48 more, 8240 in all. The surplus is recognised as clock data, so
  // the file is not refused for its size.
  const QString withClock = test::writeFile(path("emu.sav"), QByteArray(8192, 9) + QByteArray(48, 0x20));
  answers.fileAnswers << withClock;
  click("tbtnLoadSram");
  EXPECT_EQ(shownTexts(),
            (QStringList{"Game save size: 8 KB.",
                         "The last 48 bytes of " + withClock + " are clock data; they were not written to the card.",
                         "Game-size SRAM loaded from " + withClock + "."}));
  // Bytes 8191 and 8192 lie on either side of the bank boundary. The first has the file's 9, the
  // second still bank 1's own 2, so neither the clock data nor anything else ran over.
  EXPECT_EQ(pane->simulator().sram()[8191], 9);
  EXPECT_EQ(pane->simulator().sram()[8192], 2);

  posted.clear();
  // Refused before an operation starts, so there is nothing to wait for. The Game size entry is
  // good for saving and loading but not for erasing.
  pane->eraseSram();
  EXPECT_FALSE(pane->busy());
  EXPECT_EQ(shownTexts(), QStringList{"Erase SRAM works on All or one bank; choose one of them."});
  EXPECT_EQ(pane->simulator().sram()[8192], 2);
}

// A flash and a backup close with the same lines the command line prints.
TEST_F(CartridgePaneTest, FlashAndBackupCloseWithTheirChecksumsAndTheKnownGoodVerdict) {
  const QString rom = romFile(RomBuilder().title("LISTED"));
  const RomChecks checks = checkRom(readFile(rom));
  const QStringList sums = sumLines(rom);
  // The header checksum comes first and the hash last; both are compared with the functions that
  // make them.
  ASSERT_EQ(sums.size(), 3);
  EXPECT_EQ(sums[0], QString::fromStdString(headerChecksumLine(checks)));
  EXPECT_EQ(sums[2], QString::fromStdString(hashLine(checks)));

  // A list whose single entry has the size and SHA-1 of the ROM made above, so the lookup must hit
  // it and show the entry's game name.
  const QString dat = test::writeFile(
      path("gb.dat"), ("<datafile><game name=\"Listed Game\"><rom name=\"x.gb\" size=\"" +
                       QString::number(checks.size) + "\" sha1=\"" + checks.sha1 + "\"/></game></datafile>")
                          .toUtf8());
  const struct {
    QString list;
    QStringList verdict;
  } cases[] = {
      {QString(), {}},
      {dat, {"Matches: Listed Game"}},
      {test::writeFile(path("other.dat"),
                       "<datafile><game name=\"B\"><rom name=\"b\" size=\"1\" crc=\"00000000\"/></game></datafile>"),
       {"Not in the list"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.toStdString());
    // Changed on a pane that already exists: each operation has to look at the list named at that
    // time. An empty name stands for no list and gives no verdict line.
    options().datFileName = c.list;
    posted.clear();
    answers.fileAnswers << rom;
    click("tbtnRomOpen");
    EXPECT_EQ(shownTexts(), (QStringList{"Flash Cart...", kFlash32KbTime} + sums + c.verdict +
                             QStringList{"Flashed rom from " + rom + "."}));

    posted.clear();
    // The drop has its own opening and closing lines; the time, the sums and the verdict in
    // between must be the same as with the button.
    DraggedGame game;
    game.caption = "Listed";
    game.path = rom;
    Run([&] { pane->flashDroppedGames({game}); });
    EXPECT_EQ(shownTexts(), (QStringList{"Flashing rom with Listed", kFlash32KbTime} + sums + c.verdict +
                             QStringList{"Flashed Rom OK."}));

    posted.clear();
    // The backup reads back the game just flashed, so the sums of the original file hold for it
    // too. It shows no time estimate.
    const QString back = path("back.gb");
    answers.fileAnswers << back;
    click("tbtnRomSave");
    EXPECT_EQ(shownTexts(),
              (QStringList{"Backup Rom..."} + sums + c.verdict + QStringList{"Rom backed-up to " + back + "."}));
  }

  // A failed flash closes with its failure line alone.
  posted.clear();
  // 40000 bytes is 32768 plus 7232, no whole number of 16 KB banks. The last list of the loop is
  // still set, so a checksum or verdict line after a failure would show up here.
  const QString odd = test::writeFile(path("odd.gb"), QByteArray(40000, 0));
  answers.fileAnswers << odd;
  click("tbtnRomOpen");
  EXPECT_EQ(shownTexts(), (QStringList{"Flash Cart...", "filesize error!", "Failed to flash rom."}));
}

TEST_F(CartridgePaneTest, EraseMenuItems) {
  auto& sram = pane->simulator().sram();
  // Neither 0x00, the value an erase leaves, nor anything the erase would write: a byte still at
  // 0x77 was not touched.
  std::fill(sram.begin(), sram.end(), 0x77);
  Run([&] { pane->eraseFlash(); });
  EXPECT_EQ(shownTexts(), (QStringList{"Erasing Flash Rom...", kEraseTime, "Erase Flash Rom OK."}));

  posted.clear();
  test::child<QComboBox>(pane, "comBank")->setCurrentIndex(5);
  Run([&] { pane->eraseSram(); });
  EXPECT_EQ(shownTexts(), (QStringList{"Erasing SRAM Bank 3", "Erase SRAM OK."}));
  // The first byte of bank 3 is cleared, and that of bank 2 is not, so the erase kept to the
  // chosen bank.
  EXPECT_EQ(pane->simulator().sram()[3 * 8192], 0x00);
  EXPECT_EQ(pane->simulator().sram()[2 * 8192], 0x77);

  posted.clear();
  test::child<QComboBox>(pane, "comBank")->setCurrentIndex(0);
  Run([&] { pane->eraseSram(); });
  EXPECT_EQ(shownTexts(), (QStringList{"Erasing All SRAM", "Erase SRAM OK."}));
  EXPECT_EQ(pane->simulator().sram()[2 * 8192], 0x00);

  posted.clear();
  // Index -1 is a combo box without a choice. The erase then does nothing at all, where a guess at
  // All would wipe the card.
  test::child<QComboBox>(pane, "comBank")->setCurrentIndex(-1);
  pane->eraseSram();
  EXPECT_FALSE(pane->busy());
  EXPECT_TRUE(posted.empty());
}

TEST_F(CartridgePaneTest, NoProgrammerGivesOnlyTheHandlersLines) {
  // The fault stays set for the whole loop, so each command meets a port where nothing answers.
  pane->simulator().setFaults({.noProgrammer = true});
  const QString rom = romFile(RomBuilder());
  // Each command is a lambda that queues its own file just before the click. Queued in advance,
  // the answers could reach the wrong dialog.
  const struct {
    std::function<void()> start;
    QStringList lines;
  } cases[] = {
      {[&] { buttonNamed("tbtnCheckCard")->click(); }, {"GBExchanger Not Found."}},
      {[&] {
         // This ROM is 32768 bytes, no fit for the 131072 of All, yet no line about the size is
         // expected: the absent programmer ends the load first.
         answers.fileAnswers << rom;
         buttonNamed("tbtnLoadSram")->click();
       },
       {"Failed to load SRAM."}},
      {[&] {
         answers.fileAnswers << path("s.sav");
         buttonNamed("tbtnSaveSRAM")->click();
       },
       {"Failed to save SRAM."}},
      {[&] {
         answers.fileAnswers << rom;
         buttonNamed("tbtnRomOpen")->click();
       },
       {"Flash Cart...", "Failed to flash rom."}},
      {[&] {
         answers.fileAnswers << path("b.gb");
         buttonNamed("tbtnRomSave")->click();
       },
       {"Backup Rom...", "Failed to back-up rom."}},
      {[&] { pane->eraseFlash(); }, {"Erasing Flash Rom...", "Failed to erase Flash Rom."}},
      {[&] { pane->eraseSram(); }, {"Erasing All SRAM", "Failed to erase SRAM."}},
  };
  for (const auto& c : cases) {
    posted.clear();
    Run(c.start);
    EXPECT_EQ(shownTexts(), c.lines);
    EXPECT_EQ(posted.back().colour, kMessageError);
    EXPECT_EQ(test::child<QLabel>(pane, "lblGBExchanger")->text(), "(Not Found)");
  }
  // A save or a backup that finds no programmer must not leave an empty file behind.
  EXPECT_FALSE(QFileInfo::exists(path("s.sav")));
  EXPECT_FALSE(QFileInfo::exists(path("b.gb")));
}

// A virtual card on a full disk: the change is not kept, and the command's closing line says
// it failed.
TEST_F(CartridgePaneTest, ClosingLineFollowsAVirtualCardThatCouldNotBeKept) {
  // A small file system of its own, so that it can be filled without touching the real disk. Where
  // it cannot be mounted the test is skipped, not failed.
  test::ScratchMount disk(path("disk"), 4 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  // Set before the check, which is the first operation and creates the card in this folder.
  options().cardDir = disk.file("card");
  click("tbtnCheckCard");  // the new card goes to the disk while it has room
  ASSERT_EQ(shownTexts(), QStringList{"GBExchanger Found."});
  // 4096 bytes are left, far less than the 131072 of the SRAM or the 2 MB of the flash, so neither
  // change can be stored.
  ASSERT_TRUE(disk.fillLeaving(4096));
  const struct {
    std::function<void()> start;
    QString first, last;
  } cases[] = {
      {[&] { pane->eraseSram(); }, "Erasing All SRAM", "Failed to erase SRAM."},
      {[&] { pane->eraseFlash(); }, "Erasing Flash Rom...", "Failed to erase Flash Rom."},
  };
  for (const auto& c : cases) {
    posted.clear();
    Run(c.start);
    // Exactly the opening line, the reason and the failure: a success line in addition would be
    // caught by the count.
    ASSERT_EQ(posted.size(), 3u) << shownTexts().join("\n").toStdString();
    EXPECT_EQ(posted[0].text, c.first);
    EXPECT_TRUE(posted[1].text.startsWith("Could not save the virtual card in " + disk.file("card") + ": "))
        << posted[1].text.toStdString();
    EXPECT_EQ(posted[2].text, c.last);
    EXPECT_EQ(posted[2].colour, kMessageError);
  }
}

// A port the machine refuses: its reason is the last line, and both labels say that nothing
// answered, whatever an earlier check found.
TEST_F(CartridgePaneTest, PortThatCannotBeOpenedLeavesItsReasonAndRewritesBothLabels) {
  click("tbtnCheckCard");
  ASSERT_EQ(test::child<QLabel>(pane, "lblGBExchanger")->text(), "Found");
  ASSERT_EQ(test::child<QLabel>(pane, "lblFlashRamSize")->text(), "16Mb");
  EXPECT_EQ(pane->groupFrame->title(), "GB Exchanger (simulated)");
  EXPECT_EQ(pane->groupFrame->toolTip(), "Using the simulated programmer (virtual card in " +
                                             QDir::toNativeSeparators(AppPaths::dataFile("card")) + ").");

  const QString rom = romFile(RomBuilder());
  const struct {
    std::function<void()> choose;
    QString reason;
  } ports[] = {
      // Its five registers would pass the end of the I/O space: no machine opens it.
      {[] { options().portBase = 0xFFFF; }, "Cannot open the parallel port at 0xffff. Through ppdev: "},
      {[&] { options().portDevice = path("parport9"); }, "Cannot open the parallel port " + path("parport9")},
  };
  // The device name is cleared for each entry, but the port base is not. The second entry
  // therefore runs with 0xFFFF still set, and its message must name the device: a given device
  // goes before the base.
  for (const auto& port : ports) {
    options().useSimulator = false;
    options().portDevice.clear();
    port.choose();
    const struct {
      std::function<void()> start;
      QStringList before;
    } commands[] = {
        {[&] { buttonNamed("tbtnCheckCard")->click(); }, {}},
        {[&] {
           answers.fileAnswers << rom;
           buttonNamed("tbtnRomOpen")->click();
         },
         {"Flash Cart..."}},
        {[&] { pane->eraseSram(); }, {"Erasing All SRAM"}},
    };
    for (const auto& c : commands) {
      // Back to the simulator for one check, so both labels say what was found. Otherwise the text
      // left by the previous command would already be (Not Found), and a command that never
      // rewrote it would pass.
      options().useSimulator = true;
      click("tbtnCheckCard");  // labels from a check that found everything
      options().useSimulator = false;
      posted.clear();
      Run(c.start);
      QStringList texts = shownTexts();
      // One line more than the opening ones: the reason takes the place of the usual closing line
      // and is not followed by it.
      ASSERT_EQ(texts.size(), c.before.size() + 1) << texts.join("\n").toStdString();
      EXPECT_EQ(texts.mid(0, c.before.size()), c.before);
      // Only the beginning is compared, since what follows depends on the system's own error text.
      EXPECT_TRUE(texts.last().startsWith(port.reason)) << texts.last().toStdString();
      EXPECT_EQ(posted.back().colour, kMessageError);
      EXPECT_EQ(test::child<QLabel>(pane, "lblGBExchanger")->text(), "(Not Found)");
      EXPECT_EQ(test::child<QLabel>(pane, "lblFlashRamSize")->text(), "(Not Found)");
      EXPECT_EQ(pane->groupFrame->title(), "GB Exchanger");
    }
  }
}

// The command line's global options hold for the window's operations: the card folder, the
// chip of a new card, the port trace and no SRAM snapshots.
TEST_F(CartridgePaneTest, OperationsTakeTheRunsOptions) {
  // SetUp has already put a 16Mb chip on the default card. The 4Mb checked below shows that the
  // operation changed over to the card of this folder, made with the chip named here.
  options().cardDir = path("other-card");
  options().simChip = "4Mb";
  options().traceFile = path("wire.txt");
  options().noSnapshot = true;
  click("tbtnCheckCard");
  EXPECT_EQ(shownTexts(), QStringList{"GBExchanger Found."});
  EXPECT_EQ(test::child<QLabel>(pane, "lblFlashRamSize")->text(), "4Mb");
  EXPECT_EQ(pane->groupFrame->toolTip(),
            "Using the simulated programmer (virtual card in " + QDir::toNativeSeparators(path("other-card")) + ").");
  Run([&] { pane->eraseSram(); });
  EXPECT_EQ(shownTexts().last(), "Erase SRAM OK.");
  // No snapshot path is recorded, although the erase went through.
  EXPECT_TRUE(pane->lastSnapshot().isEmpty());
  EXPECT_FALSE(QDir(path("other-card")).isEmpty());
  pane.reset();  // the trace is complete once the port is let go
  const QByteArray trace = readFile(path("wire.txt"));
  EXPECT_TRUE(trace.startsWith("out 0x379 0x01\n")) << trace.left(40).toStdString();
  EXPECT_GT(trace.count('\n'), 1000);
}

// A trace file that does not take the wire's lines (--trace on a full disk) ends the operation
// with its error as the closing line, in the error colour; nothing says the operation went well.
TEST_F(CartridgePaneTest, TraceFileThatFailsEndsTheOperationWithItsError) {
  // A Linux device that can be opened but fails each write as if the disk were full, which gives
  // the error without filling anything.
  options().traceFile = "/dev/full";
  const QString error = "Could not write the trace file /dev/full: No space left on device";
  const struct {
    std::function<void()> start;
    QStringList texts;
  } cases[] = {
      {[&] { buttonNamed("tbtnCheckCard")->click(); }, {error}},
      {[&] { pane->eraseSram(); }, {"Erasing All SRAM", error}},
  };
  for (const auto& c : cases) {
    posted.clear();
    Run(c.start);
    // The error stands where GBExchanger Found. or Erase SRAM OK. would be, and no second closing
    // line comes after it.
    EXPECT_EQ(shownTexts(), c.texts);
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().colour, kMessageError);
  }
}

TEST_F(CartridgePaneTest, RomFileThatCannotBeOpenedShowsTheErrorBoxOnly) {
  const QString missing = path("missing.gb");
  answers.fileAnswers << missing;
  click("tbtnRomOpen");
  // The opening line is posted before the file is read, and no closing line follows: the box has
  // already told the user.
  EXPECT_EQ(shownTexts(), QStringList{"Flash Cart..."});
  EXPECT_EQ(answers.texts(), QStringList{"Cannot open file " + missing + ": No such file or directory"});
}

TEST_F(CartridgePaneTest, SecondOperationIsRefusedWhileOneRuns) {
  // Size code 6 is 32 KB shifted left six times, 2 MB, which fills the chip. So long a flash is
  // still running while the calls below are made one after the other.
  const QString rom = romFile(RomBuilder().romSizeCode(6));
  answers.fileAnswers << rom;
  buttonNamed("tbtnRomOpen")->click();
  ASSERT_TRUE(pane->busy());
  bool doneCalled = false;
  buttonNamed("tbtnCheckCard")->click();
  buttonNamed("tbtnRomSave")->click();  // refused before its dialog
  pane->eraseFlash();
  pane->eraseSram();
  // The refused run returns false and never calls its done callback, so a caller must not wait for
  // it. It is given no poster, and its refusal goes to the pane's own lines.
  EXPECT_FALSE(pane->run(CartCommands::flashRom(rom), {}, [&](bool) { doneCalled = true; }));
  DraggedGame game;
  game.caption = "Other";
  game.path = rom;
  pane->flashDroppedGames({game});
  ASSERT_TRUE(pane->waitIdle(120000));
  const QString busy = "Busy: another cartridge operation is running.";
  // Six refusals for six attempts: two buttons, two erases, run and the drop. They stand right
  // behind the opening line because the flash's further lines arrive only during waitIdle.
  EXPECT_EQ(shownTexts(), (QStringList{"Flash Cart...", busy, busy, busy, busy, busy, busy,
                                       "On the real programmer this would take about 1 min 00 s (direct port I/O) to "
                                       "1 min 06 s (ppdev)."} +
                           sumLines(rom) + QStringList{"Flashed rom from " + rom + "."}));
  EXPECT_EQ(posted[1].colour, kMessageError);
  // The one dialog is that of the flash; the refused backup did not ask for a file name first.
  EXPECT_TRUE(answers.fileDialogs.size() == 1u);
  EXPECT_FALSE(doneCalled);
}

// The multi-game builder's way: its own poster for the start and closing lines, then done.
TEST_F(CartridgePaneTest, RunPostsThroughTheCallersPosterThenReportsOnTheUiThread) {
  const QString rom = romFile(RomBuilder());
  // Takes both the lines and the mark of the done callback, so that one comparison also proves
  // that done comes after the closing line.
  QStringList callers;
  std::optional<bool> result;
  ASSERT_TRUE(pane->run(
      CartCommands::flashMultiRom(rom), [&](MessageColour, const QString& text) { callers << text; },
      [&](bool ok) {
        result = ok;
        callers << "done";
      }));
  ASSERT_TRUE(pane->waitIdle(120000));
  // An unset optional is not equal to true, so this fails as well if done was never called.
  EXPECT_EQ(result, true);
  EXPECT_EQ(callers, (QStringList{"Flashing Multi-rom...", kFlash32KbTime, "Flashed multi-rom OK.", "done"}));
  // With a poster given, no line goes to onStatusMessage too; otherwise the caller's lines would
  // appear twice.
  EXPECT_TRUE(posted.empty());
}

// The main window and the builder may drive the CartSession itself: the pane shows such a run as
// one of its own, without the checksums its buttons add.
TEST_F(CartridgePaneTest, RunStartedOnTheSessionShowsInThePane) {
  const QString rom = romFile(RomBuilder());
  int finished = 0;
  // The pane is also the context object, so the connection ends with it.
  QObject::connect(pane.get(), &CartridgePane::operationFinished, pane.get(), [&] { ++finished; });
  ASSERT_TRUE(pane->session().run(CartCommands::flashRom(rom)));
  // Both hold as soon as run returns, before any waiting, so other parts can rely on them right
  // after a start.
  EXPECT_TRUE(pane->busy());
  EXPECT_TRUE(pane->changingCard());
  ASSERT_TRUE(pane->waitIdle(120000));
  EXPECT_EQ(shownTexts(), (QStringList{"Flash Cart...", kFlash32KbTime, "Flashed rom from " + rom + "."}));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(pane->groupFrame->title(), "GB Exchanger (simulated)");
  EXPECT_EQ(test::child<QLabel>(pane, "lblGBExchanger")->text(), "Found");
  EXPECT_EQ(test::child<QLabel>(pane, "lblFlashRamSize")->text(), "16Mb");
  EXPECT_EQ(test::child<QProgressBar>(pane, "ProgressBar1")->text(), "100%");
}

TEST_F(CartridgePaneTest, AcceptsEveryDragExceptOnTheHeadings) {
  QMimeData mime;
  // The type alone, with empty data: accepting a drag does not depend on what it carries.
  mime.setData(kGameListMime, {});
  auto accepts = [&](QWidget* w) {
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event starts out as ignored, so an accepted state afterwards must come from whoever
    // handled it.
    enter.ignore();
    QCoreApplication::sendEvent(w, &enter);
    return enter.isAccepted();
  };
  for (QWidget* w : std::initializer_list<QWidget*>{
           pane->groupFrame, test::child<QToolBar>(pane, "ToolBar1"), test::child<QToolButton>(pane, "tbtnCheckCard"),
           test::child<QToolButton>(pane, "tbtnLoadSram"), test::child<QToolButton>(pane, "tbtnSaveSRAM"),
           test::child<QComboBox>(pane, "comBank"), test::child<QToolButton>(pane, "tbtnRomOpen"),
           test::child<QToolButton>(pane, "tbtnRomSave"), test::child<QCheckBox>(pane, "chkUseDetectedSize"),
           test::child<QLabel>(pane, "pnlTask"), test::child<QProgressBar>(pane, "ProgressBar1")})
    EXPECT_TRUE(accepts(w)) << w->objectName().toStdString();
  EXPECT_FALSE(accepts(test::child<QLabel>(pane, "Label3")));
  EXPECT_FALSE(accepts(test::child<QLabel>(pane, "Label4")));

  // Dropping something that is not the game list's view does nothing.
  QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(test::child<QToolButton>(pane, "tbtnRomOpen"), &drop);
  // sendEvent delivers the drop before it returns, so a flash started by it would already show
  // here.
  EXPECT_FALSE(pane->busy());
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(CartridgePaneTest, DroppedGamesFlashTheFirstSelectedOne) {
  DraggedGame first, second;
  first.caption = "First Game";
  // The seeds make the two images differ. Without that, the comparison with the card could not
  // tell which game was flashed.
  first.path = romFile(RomBuilder().seed(1), "first.gb");
  second.caption = "Second Game";
  second.path = romFile(RomBuilder().seed(2), "second.gb");
  Run([&] { pane->flashDroppedGames({first, second}); });
  EXPECT_EQ(shownTexts(), (QStringList{"Flashing rom with First Game", kFlash32KbTime} + sumLines(first.path) +
                           QStringList{"Flashed Rom OK."}));
  const QByteArray onCard(reinterpret_cast<const char*>(pane->simulator().flash().data()), 32768);
  EXPECT_EQ(onCard, readFile(first.path));

  posted.clear();
  // An empty selection ends at once, without a line and without an operation.
  pane->flashDroppedGames({});
  EXPECT_FALSE(pane->busy());
  EXPECT_TRUE(posted.empty());

  // The game's file does not exist: the opening line comes, then one error box, and no closing
  // line.
  second.path = path("gone.gb");
  Run([&] { pane->flashDroppedGames({second}); });
  EXPECT_EQ(shownTexts(), QStringList{"Flashing rom with Second Game"});
  EXPECT_EQ(answers.texts().size(), 1);
}

TEST_F(CartridgePaneTest, ClosingDuringAnOperationLeavesNoHalfFile) {
  // Clears the chip and then copies in an image of 32 KB shifted left six times, 2097152 bytes.
  // That is the whole chip, so the backup takes as long as possible.
  pane->simulator().flash().assign(pane->simulator().flash().size(), 0x00);
  const auto rom = RomBuilder().romSizeCode(6).bytes();
  std::copy(rom.begin(), rom.end(), pane->simulator().flash().begin());
  const QString backup = path("backup.gb");
  answers.fileAnswers << backup;
  buttonNamed("tbtnRomSave")->click();
  pane.reset();
  // Either it got all the way (the whole image) or the file was never made.
  if (QFileInfo::exists(backup)) {
    // A file of the final name must be complete. Any shorter one would mean that an interrupted
    // backup was left under the name the user chose.
    EXPECT_EQ(QFileInfo(backup).size(), 2097152);
  }
  // Counts all files with backup in their name, so a partial file under a similar temporary name
  // beside the target would be noticed too.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter("backup").size(), QFileInfo::exists(backup) ? 1 : 0);
}

// Closing the window while a completion poll never ends: the poll stops at once, and the wire
// up to then carried only what a normal poll sends. The trace goes through a pipe that this
// test reads as the worker writes it, so the close comes while the poll runs.
TEST_F(CartridgePaneTest, ClosingDuringANeverEndingPollEndsTheOperation) {
  // Splits a trace into its lines and drops empty ones, such as the piece after the last line
  // break.
  auto lines = [](const QByteArray& text) {
    std::vector<std::string> out;
    for (const QByteArray& line : text.split('\n'))
      if (!line.isEmpty()) out.push_back(line.toStdString());
    return out;
  };
  // The traffic of a normal erase of the 16Mb chip, as the reference.
  options().traceFile = path("normal.txt");
  Run([&] { pane->eraseFlash(); });
  ASSERT_EQ(shownTexts().last(), "Erase Flash Rom OK.");
  ASSERT_EQ(shownTexts().at(shownTexts().size() - 2), kEraseTime);
  // Letting the old pane go closes its trace, so the reference read next is complete. The new pane
  // starts without the fault-free run's state.
  newPane();
  const std::vector<std::string> normal = lines(readFile(path("normal.txt")));

  const QString fifo = path("wire.fifo");
  // A named pipe has to exist before the option points at it; otherwise the trace would become an
  // ordinary file and the reader could not follow it live.
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  options().traceFile = fifo;
  // The chip never reports that it is done, so the poll would go on until its own bound.
  pane->simulator().setFaults({.statusNeverReady = true});
  std::vector<std::string> seen;
  std::mutex mutex;
  std::condition_variable polling;
  bool inPoll = false;
  // Opening the pipe for reading waits until the worker opens it for writing, and the loop ends
  // when the writer closes it. The reader also keeps the pipe drained, since a full one would hold
  // up the worker.
  std::thread reader([&] {
    std::ifstream in(QFile::encodeName(fifo).toStdString());
    std::size_t run = 0;  // data port reads in a row
    for (std::string line; std::getline(in, line);) {
      // Any other line sets the count back to 0. Searching backwards from position 0 can only
      // match at the very beginning of the line.
      run = line.rfind("in 0x37c ", 0) == 0 ? run + 1 : 0;
      const std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(line);
      // No transfer reads this many bytes in a row: only a poll does.
      if (run == 20000) {
        inPoll = true;
        polling.notify_one();
      }
    }
  });
  posted.clear();
  pane->eraseFlash();
  {
    // The condition is checked under the lock before waiting, so a signal sent before this point
    // is not missed.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(polling.wait_for(lock, std::chrono::minutes(2), [&] { return inPoll; }));
  }
  pane.reset();  // what closing the main window does: the pane goes, its worker with it
  // Returns once the worker's end of the pipe is closed. After it seen belongs to this thread
  // alone and is read without the lock.
  reader.join();

  // Before the poll, the same traffic as the normal erase; from then on nothing but reads of
  // the status byte, the busy value the normal erase read first, far fewer than the poll bound.
  std::size_t pollStart = seen.size();
  while (pollStart > 0 && seen[pollStart - 1].rfind("in 0x37c ", 0) == 0) --pollStart;
  // pollStart is now the index of the first read in the unbroken run at the end. It has to lie
  // inside the normal trace, because normal is compared up to there and its line at that index is
  // used below.
  ASSERT_LT(pollStart, normal.size());
  EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + std::ptrdiff_t(pollStart), normal.begin()));
  const std::size_t reads = seen.size() - pollStart;
  EXPECT_GE(reads, 20000u);
  // Less than a hundredth of the bound: the poll stopped because of the close and not because it
  // ran out of tries.
  EXPECT_LT(reads, std::size_t(CartLink::kStatusPollLimit) / 100);
  EXPECT_TRUE(std::all_of(seen.begin() + std::ptrdiff_t(pollStart), seen.end(), [&](const std::string& line) {
    return line == normal[pollStart];
  })) << normal[pollStart];
  // The pane was gone before the operation could post a result, so only the opening line is there.
  EXPECT_EQ(shownTexts(), QStringList{"Erasing Flash Rom..."});
}

TEST_F(CartridgePaneTest, DropFromTheGameListFlashesItsFirstSelectedGame) {
  QTemporaryDir games;
  RomBuilder().title("ALPHA").seed(1).write(games.path(), "alpha.gb");
  RomBuilder().title("BRAVO").seed(2).write(games.path(), "bravo.gb");
  GameListPane list;
  list.readDirectory(games.path());
  ASSERT_EQ(list.model()->rowCount(), 2);

  // Nothing selected: nothing happens.
  pane->dropGames(list.shownView());
  EXPECT_FALSE(pane->busy());
  EXPECT_TRUE(posted.empty());

  auto* selection = list.shownView()->selectionModel();
  // Row 1 is selected before row 0, so the order of selecting and the order of rows disagree, and
  // first has a definite meaning only through selectedGames.
  for (int row : {1, 0})
    selection->select(list.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The expected game is asked of the list itself, so the test holds whatever order the list shows
  // its games in.
  const DraggedGame first = list.selectedGames().front();
  Run([&] { pane->dropGames(list.shownView()); });
  EXPECT_EQ(shownTexts(), (QStringList{"Flashing rom with " + first.caption, kFlash32KbTime} + sumLines(first.path) +
                           QStringList{"Flashed Rom OK."}));
  const QByteArray onCard(reinterpret_cast<const char*>(pane->simulator().flash().data()), 32768);
  EXPECT_EQ(onCard, readFile(first.path));
}

// The bar says how much is done and, from the rate so far, how long the rest takes; each pass
// (flash, then verify) has its own rate. The clock moves one second at each look.
TEST_F(CartridgePaneTest, ProgressBarShowsTheShareDoneAndTheTimeLeft) {
  qint64 now = 0;
  // Each reading is one second after the last, which makes the rate, and with it the time left,
  // independent of the machine's real speed.
  pane->clock = [&now] { return now += 1000; };
  QStringList shown;
  // Reads the text at the moment the value changes, so shown holds what a user would see at each
  // step, not just the final state.
  QObject::connect(test::child<QProgressBar>(pane, "ProgressBar1"), &QProgressBar::valueChanged, pane.get(),
                   [&] { shown << test::child<QProgressBar>(pane, "ProgressBar1")->text(); });
  EXPECT_FALSE(test::child<QProgressBar>(pane, "ProgressBar1")->isTextVisible()) << "no figure before any operation";
  const QString rom = romFile(RomBuilder().romSizeCode(5));  // 1 MB: 64 banks, a pass of 0 to 63
  answers.fileAnswers << rom;
  click("tbtnRomOpen");
  ASSERT_FALSE(shown.isEmpty());
  // Either a bare share such as 7%, or one with minutes and seconds, such as 50%, 0:31 left.
  const QRegularExpression form("^\\d{1,3}%(, \\d+:\\d\\d left)?$");
  for (const QString& text : shown) EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
  // Step 1 of 63 is 1.6 percent, shown as 1%. One step gives no rate yet to estimate from.
  EXPECT_EQ(shown.front(), "1%") << "no time left from the first bank";
  EXPECT_FALSE(shown.filter(" left").isEmpty());
  // Both passes run to the end, and the verify pass makes its own estimate: half way through
  // each the same time is left, one bank a second.
  const qsizetype verify = shown.lastIndexOf("0%");
  // Matches whole entries, so 100% does not count. The last 0% is the point where the bar goes
  // back for the verify pass.
  ASSERT_GT(verify, 0);
  EXPECT_EQ(shown[verify - 1], "100%");
  // Only step 32 shows 50%: 32 of 63 is 50.8 percent, 31 of 63 is 49.2. The 31 steps left take
  // about 31 seconds, hence one match in each pass. Had verify counted its time from the start of
  // the flash, its estimate would be about three times as long.
  const QStringList halfWay = shown.filter(QRegularExpression("^50%, 0:3\\d left$"));
  EXPECT_EQ(halfWay.size(), 2) << shown.join(" | ").toStdString();
  EXPECT_EQ(shown.last(), "100%");
  // After the end the share stays and the time left goes.
  EXPECT_EQ(test::child<QProgressBar>(pane, "ProgressBar1")->text(), "100%");

  // Drawn: the figure is on the bar.
  const QImage withText = test::child<QProgressBar>(pane, "ProgressBar1")->grab().toImage();
  test::child<QProgressBar>(pane, "ProgressBar1")->setTextVisible(false);
  const QImage without = test::child<QProgressBar>(pane, "ProgressBar1")->grab().toImage();
  EXPECT_NE(withText, without) << "the bar draws no text";
}

// A long operation that ends while the user works in another window asks the desktop to point
// at the program; a short one, or one the user watched, does not.
TEST_F(CartridgePaneTest, LongOperationThatEndsInTheBackgroundAsksForAttention) {
  QWidget other;
  other.resize(100, 100);
  other.show();
  // 5000 ms already counts as long and 4000 ms does not, so the limit lies above 4 seconds and at
  // most at 5. The last case is long but watched, and must stay quiet.
  const struct {
    qint64 tookMs;
    bool watched;
    bool alert;
  } cases[] = {{60000, false, true}, {5000, false, true}, {4000, false, false}, {60000, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tookMs << " ms, watched " << c.watched);
    // The clock hands out the value from before it moves on. The first reading is 0 and the second
    // tookMs, so the operation seems to have lasted exactly that long without any real waiting.
    qint64 now = 0;
    // The check makes no progress: the clock is read as it starts and as it ends.
    pane->clock = [&now, &c] { return (now += c.tookMs) - c.tookMs; };
    std::vector<QWidget*> alerted;
    pane->alert = [&alerted](QWidget* w) { alerted.push_back(w); };
    QApplication::setActiveWindow(c.watched ? static_cast<QWidget*>(pane.get()) : &other);
    // Stops the test if the window change did not take effect; the result below would otherwise
    // say nothing about being watched.
    ASSERT_EQ(pane->isActiveWindow(), c.watched);
    click("tbtnCheckCard");
    EXPECT_EQ(alerted, c.alert ? std::vector<QWidget*>{pane.get()} : std::vector<QWidget*>{});
  }
}

TEST_F(CartridgePaneTest, DropFromAForeignListShowsTheErrorAndFlashesNothing) {
  QListView foreign;
  // A plain list view that belongs to no game list. The drop is turned down with an error box,
  // with no status line and no operation started.
  pane->dropGames(&foreign);
  EXPECT_EQ(answers.texts(), QStringList{"Item dragged from a non TfrmGames"});
  EXPECT_FALSE(pane->busy());
  EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace quelmix
