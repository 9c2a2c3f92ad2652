// Games > ROM Information... on the selected game, in the real window: the header fields, both
// checksums judged, the hashes and the known-good list's verdict, in a copyable text.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QFontMetrics>
#include "gui/panes/RomInformationDialog.h"

#include "gui/panes/PaneFixture.h"
#include "support/RomFixture.h"
#include "gui/main/MainWindow.h"
#include "core/cart/RomChecks.h"
#include "core/common/AppPaths.h"
#include "core/common/SharedOptions.h"
#include "core/library/GameListModel.h"
#include "gui/panes/GameListPane.h"

namespace quelmix {
namespace {

using test::cacheFile;
using test::gameRom;
using test::ScriptedDialogs;
using test::writeFile;

TEST(RomInformation, ShowsTheSelectedGamesHeaderChecksumsHashesAndListVerdict) {
  QFile::remove(AppPaths::settingsFile());
  // The cache lies at one path outside dir, so records left by an earlier test could otherwise
  // reach this window's list.
  QFile::remove(cacheFile());
  QTemporaryDir dir;
  const QByteArray rom = gameRom("ZELDA").cartType(0x1B).ramSizeCode(3).data();
  writeFile(dir.filePath("zelda.gb"), rom);
  // The expected checksum lines and hashes come from checkRom() and its formatters, not from
  // literals: the test proves that the window shows them, not that they are right.
  const RomChecks checks = checkRom(rom);
  // The one list entry has the size and SHA-1 of the ROM just made. Its name differs from the
  // header title ZELDA, so the header alone cannot satisfy the Matches line below.
  writeFile(dir.filePath("good.dat"),
            ("<datafile><game name=\"Zelda (Europe)\"><rom name=\"z.gb\" size=\"" + QString::number(rom.size()) +
             "\" sha1=\"" + checks.sha1 + "\"/></game></datafile>")
                .toUtf8());
  // Has to be on disk before MainWindow is built, which takes its game directory from it; the
  // single row asserted below is zelda.gb.
  writeFile(AppPaths::settingsFile(), ("[DIRECTORY]\nCurrentDir=" + dir.path() + "\n").toUtf8());
  ScriptedDialogs answers;
  {
    MainWindow window;
    window.show();
    options().datFileName = dir.filePath("good.dat");
    QAction* item = window.findChild<QAction*>("ROMInformation1");
    ASSERT_NE(item, nullptr);
    QAbstractItemView* list = window.gameListPane->shownView();
    list->clearSelection();
    item->trigger();  // nothing selected: a word, no window
    EXPECT_EQ(answers.infos(), QStringList{"Select a game in the game list first."});
    EXPECT_EQ(window.findChild<QDialog*>("frmRomInformation"), nullptr);

    ASSERT_EQ(list->model()->rowCount(), 1);
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    item->trigger();
    auto* shown = window.findChild<QDialog*>("frmRomInformation");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    const QString text = shown->findChild<QPlainTextEdit*>("memoRomInformation")->toPlainText();
    // Each line is sought anywhere in the text, so order and extra lines are not checked. RAM code
    // 3, set above, has to come back as 32 KB.
    for (const QString& line : {QString("Title: ZELDA"), QString("Cartridge type: 0x1B (MBC5+RAM+BATTERY)"),
                                QString("RAM size code: 3 (32 KB)"), QString::fromStdString(headerChecksumLine(checks)),
                                QString::fromStdString(globalChecksumLine(checks)), "CRC32: " + crc32Text(checks.crc32),
                                "SHA-1: " + checks.sha1, QString("Matches: Zelda (Europe)"), QString("Header OK.")})
      EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    window.close();
  }
  // The options are shared by the whole program and outlive the window; datFileName would go on
  // naming a file in a directory deleted with this test.
  options() = SharedOptions{};
  QFile::remove(AppPaths::settingsFile());
  QFile::remove(cacheFile());
}

// Every line of the window shows whole, the longest (the hashes) too: nothing to scroll sideways.
TEST(RomInformation, EveryLineShowsWhole) {
  QFile::remove(AppPaths::settingsFile());
  QFile::remove(cacheFile());
  QTemporaryDir dir;
  writeFile(dir.filePath("long.gb"), gameRom("LONG NAME GAME").data());
  QWidget owner;
  showRomInformation(&owner, "LONG NAME GAME", dir.filePath("long.gb"), QString());
  auto* shown = owner.findChild<QDialog*>("frmRomInformation");
  ASSERT_NE(shown, nullptr);
  // Lets pending show and layout events run, so that the widths measured below are those of the
  // laid-out window.
  QCoreApplication::processEvents();
  auto* text = shown->findChild<QPlainTextEdit*>("memoRomInformation");
  ASSERT_TRUE(text->toPlainText().contains("SHA-1: ")) << text->toPlainText().toStdString();
  EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0) << "a line runs past the window's edge";
  // A second measure, independent of the scroll bar: each line's width in the widget's own font
  // against the viewport, the area inside the frame.
  const QFontMetrics metrics(text->font());
  for (const QString& line : text->toPlainText().split('\n'))
    EXPECT_LE(metrics.horizontalAdvance(line), text->viewport()->width()) << line.toStdString();
  shown->close();
}

}  // namespace
}  // namespace quelmix
