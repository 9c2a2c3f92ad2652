/*
 * Drives the multi-game builder pane through its own widgets: the tests fill the list, press tool
 * buttons found by object name, then read back the list, the total line, the progress bar and the
 * files on disk. Scripted dialogs play the user, so answers are queued before a click and the
 * recorded boxes, questions and file dialogs are checked after it. The expected totals follow one
 * rule: sizes in KB are summed, 32K is added for the menu from two games up, and the result is set
 * against 512K (4Mb) or 2048K (16Mb). Appending entries directly does not stand in for a recount,
 * so tests call updateTotals or use a control that recounts.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "gui/ChildWidget.h"
#include "core/common/AppPaths.h"
#include "core/common/SettingsFile.h"
#include "core/common/SharedOptions.h"
#include "gui/panes/MultiGameListView.h"
#include "support/MultiBuildFixture.h"
#include "core/multibuild/MultiImage.h"
#include "gui/panes/MultiGamePane.h"
#include "support/DrawnPixels.h"
#include "support/GameDropDriver.h"
#include "support/ScriptedDialogs.h"

namespace quelmix::testing {
namespace {

using test::ScriptedDialogs;

// The total line is maroon while the image fits the chosen flash size and red once it does not.
const QColor kMaroon(0x80, 0, 0);
const QColor kRed(0xFF, 0, 0);

// Holds one pane per test together with everything it reports to. GoogleTest builds a new fixture
// object for each test, so list contents, recorded messages and dialog answers do not carry over;
// the shared options would, which is why they are saved and put back.
class MultiBuildPane : public MultiBuildTest {
protected:
  void SetUp() override {
    saved_ = options();
    // Must come after the copy into saved_, or TearDown would restore this test menu instead of
    // the earlier setting. The menu is 32K with seed 99, which BuildToFile later looks for at the
    // start of the image.
    options().gbPackFileName = rom("gbpack.gb", 32, 99);
    pane_.onStatusMessage = [this](MessageColour c, const QString& t) { messages_.push_back({c, t}); };
  }
  void TearDown() override { options() = saved_; }

  // Replaces the list contents without going through a button, so the total line may be stale
  // afterwards; tests that check it call updateTotals or trigger a recount themselves.
  void fill(const MultiEntries& entries) {
    test::child<MultiGameListView>(&pane_, "lviewGBExchange")->clearEntries();
    for (const MultiEntry& e : entries) test::child<MultiGameListView>(&pane_, "lviewGBExchange")->append(e);
  }
  MultiEntries entries() const { return test::child<MultiGameListView>(&pane_, "lviewGBExchange")->entries(); }
  QString total() const { return test::child<QLabel>(&pane_, "lblTotal")->text(); }
  // The colour the total line is drawn in, read from its pixels.
  QColor totalColour() const {
    // The most frequent colour is taken as the background and the text colour is sought against
    // it, so the check covers what is really painted and not just a palette entry.
    const QImage drawn = test::drawn(test::child<QLabel>(&pane_, "lblTotal"));
    return test::inkOn(drawn, test::mostFrequentColour(drawn));
  }
  bool totalBold() const { return test::child<QLabel>(&pane_, "lblTotal")->font().bold(); }

  SharedOptions saved_;
  ScriptedDialogs dialogs_;
  std::vector<std::pair<MessageColour, QString>> messages_;
  // Declared last so that it is destroyed first: its status callback writes to messages_, which
  // therefore outlives it.
  MultiGamePane pane_;
};

TEST_F(MultiBuildPane, ToolBarButtonsHintsAndTitle) {
  EXPECT_EQ(pane_.groupFrame->title(), "GB Exchanger Multi-Rom builder.");
  const std::pair<const char*, const char*> hints[] = {{"tbnNew", "New"},
                                                       {"tbtnFlash", "Build And Flash"},
                                                       {"tbtnRemove", "Remove Game From List"},
                                                       {"tbtnBuild", "Build To File"},
                                                       {"tbtnOpenGameList", "Load rom list."},
                                                       {"tbtnSaveList", "Save rom list."}};
  // The buttons are looked up by object name, so renaming one in the pane fails here; the null
  // check stops the test before the pointer is used.
  for (const auto& [name, hint] : hints) {
    auto* button = pane_.findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->toolTip(), hint);
  }
  auto* report = test::child<MultiGameListView>(&pane_, "lviewGBExchange")->reportView();
  const QStringList headers{"Game", "Size", "File Name"};
  for (int c = 0; c < 3; ++c) EXPECT_EQ(report->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
  EXPECT_EQ(report->columnWidth(0), 150);
  EXPECT_EQ(report->columnWidth(2), 100);
  EXPECT_EQ(test::child<QComboBox>(&pane_, "comFlashSize")->count(), 2);
  // Before the first count the label still holds its designed text, trailing space included.
  EXPECT_EQ(total(), "Total Size (Incl. menu) ");
}

TEST_F(MultiBuildPane, AccountingTextBarAndColour) {
  // The path is the same for every entry while the sizes differ, which shows that the totals come
  // from the size text and not from the file.
  const auto g = [](const char* size) { return MultiEntry{"G", 0, {size, "/r/g.gb"}}; };
  // With two games of 256K and 128K on 4Mb the sum is 32 + 256 + 128 = 416K, leaving 512 - 416 =
  // 96K. Two of 256K give 544K, so the text goes to -32K while the bar stops at its maximum of
  // 512.
  struct Case {
    MultiEntries entries;
    const char* flash;
    const char* text;
    int barMax, barPos;
    bool over;
  } cases[] = {
      {{}, "16Mb", "0 roms. 0K. 2048K left.", 2048, 0, false},
      {{g("256")}, "16Mb", "1 roms. 256K. 1792K left.", 2048, 256, false},
      {{g("256"), g("128")}, "4Mb", "Menu + 2 roms. 416K. 96K left.", 512, 416, false},
      {{g("256"), g("256")}, "4Mb", "Menu + 2 roms. 544K. -32K left.", 512, 512, true},
      {{g("256"), g("256")}, "16Mb", "Menu + 2 roms. 544K. 1504K left.", 2048, 544, false},
  };
  for (const Case& c : cases) {
    fill(c.entries);
    test::child<QComboBox>(&pane_, "comFlashSize")->setCurrentText(c.flash);
    // Called explicitly because choosing the size that is already selected, as in the first two
    // cases, makes the combo box emit no change signal.
    pane_.updateTotals();
    EXPECT_EQ(total().toStdString(), c.text);
    EXPECT_EQ(test::child<QProgressBar>(&pane_, "ProgressBar1")->maximum(), c.barMax) << c.text;
    // QProgressBar ignores a value above its maximum, so the pane has to cap it: without that, the
    // 544K case on 4Mb would leave the bar at the 416 of the case before.
    EXPECT_EQ(test::child<QProgressBar>(&pane_, "ProgressBar1")->value(), c.barPos) << c.text;
    EXPECT_TRUE(test::near(totalColour(), c.over ? kRed : kMaroon))
        << c.text << " drawn " << totalColour().name().toStdString();
    EXPECT_EQ(totalBold(), c.over) << c.text;
  }
}

TEST_F(MultiBuildPane, RemovingUntilTheListFitsTurnsTheLabelBack) {
  test::child<QComboBox>(&pane_, "comFlashSize")->setCurrentText("4Mb");
  // The sum is 32 + 256 + 256 + 64 = 608K, which is over the 512K of a 4Mb chip.
  fill({game("A", "256", "/r/a.gb"), game("B", "256", "/r/b.gb"), game("C", "64", "/r/c.gb")});
  pane_.updateTotals();
  EXPECT_TRUE(test::near(totalColour(), kRed));

  // With nothing selected the button only shows a message and leaves the list alone.
  test::child<QToolButton>(&pane_, "tbtnRemove")->click();
  EXPECT_EQ(dialogs_.texts(), QStringList{"No games selected"});
  EXPECT_EQ(entries().size(), 3u);

  // The second call adds to the selection. Rows 0 and 2 are not adjacent, so a removal that
  // ignored how rows shift after the first deletion would take the wrong game or miss one.
  test::child<MultiGameListView>(&pane_, "lviewGBExchange")->selectRow(0);
  test::child<MultiGameListView>(&pane_, "lviewGBExchange")->selectRow(2);
  test::child<QToolButton>(&pane_, "tbtnRemove")->click();
  EXPECT_EQ(entries(), (MultiEntries{game("B", "256", "/r/b.gb")}));
  // One game needs no menu, so the 32K drops out as well: 512 - 256 = 256K left.
  EXPECT_EQ(total(), "1 roms. 256K. 256K left.");
  EXPECT_TRUE(test::near(totalColour(), kMaroon));
  EXPECT_FALSE(totalBold());

  test::child<QToolButton>(&pane_, "tbnNew")->click();
  EXPECT_TRUE(entries().empty());
  // New empties the list and recounts but keeps the chosen flash size, hence 512K and not 2048K.
  EXPECT_EQ(total(), "0 roms. 0K. 512K left.");
}

TEST_F(MultiBuildPane, EveryShowPutsTheFlashSizeBackTo16Mb) {
  QWidget host;
  host.resize(400, 200);
  auto* pane = Pane::createDocked<MultiGamePane>(&host, &host);
  host.show();
  QApplication::processEvents();
  EXPECT_EQ(test::child<QComboBox>(pane, "comFlashSize")->currentText(), "16Mb");
  test::child<MultiGameListView>(pane, "lviewGBExchange")->append(game("A", "256", "/r/a.gb"));
  // Changing the size recounts by itself; no updateTotals call is needed for the next check.
  test::child<QComboBox>(pane, "comFlashSize")->setCurrentText("4Mb");
  EXPECT_EQ(test::child<QLabel>(pane, "lblTotal")->text(), "1 roms. 256K. 256K left.");
  host.resize(420, 220);  // a splitter bar moved
  QApplication::processEvents();
  EXPECT_EQ(test::child<QComboBox>(pane, "comFlashSize")->currentText(), "16Mb");
  // The reset to 16Mb must also recount, or the label would still show the room left on the 4Mb
  // chip: 2048 - 256 = 1792K.
  EXPECT_EQ(test::child<QLabel>(pane, "lblTotal")->text(), "1 roms. 256K. 1792K left.");
}

TEST_F(MultiBuildPane, ListSavedAndLoadedBackThroughTheDialogs) {
  // The last argument differs in each entry (0, 1, 2), so the comparison after loading also proves
  // that this number survives the file.
  const MultiEntries list{game("Tetris", "32", path("Tetris.gb"), 0), game("Zelda DX", "1024", path("zelda dx.gbc"), 1),
                          game("Donkey Kong", "512", path("dk.gb"), 2)};
  fill(list);
  dialogs_.fileAnswers << path("party.gls");
  test::child<QToolButton>(&pane_, "tbtnSaveList")->click();
  // Checked with ASSERT because the next line indexes the first recorded dialog.
  ASSERT_EQ(dialogs_.fileDialogs.size(), 1u);
  const FileDialogSpec save = dialogs_.fileDialogs[0];
  EXPECT_EQ(save.title, "Save Game List");
  EXPECT_EQ(save.filter, "Gameboy Game List (*.GLS)|*.GLS|All Files (*.*)|*.*");
  EXPECT_EQ(save.defaultExt, "GLS");
  EXPECT_TRUE(save.save && save.confirmOverwrite);

  // Emptying the list first means the entries found later can only have come from the file.
  test::child<QToolButton>(&pane_, "tbnNew")->click();
  dialogs_.fileAnswers << path("party.gls");
  test::child<QToolButton>(&pane_, "tbtnOpenGameList")->click();
  // Recorded dialogs accumulate, so the open dialog is the second one, after the save.
  const FileDialogSpec open = dialogs_.fileDialogs.at(1);
  EXPECT_EQ(open.title, "Open Game List");
  EXPECT_EQ(open.filter, save.filter);
  EXPECT_EQ(open.defaultExt, "GLS");
  EXPECT_FALSE(open.save);

  EXPECT_EQ(entries(), list);
  auto* model = test::child<MultiGameListView>(&pane_, "lviewGBExchange")->reportView()->model();
  for (int row = 0; row < 3; ++row) {
    EXPECT_FALSE(model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << row;
    EXPECT_EQ(model->index(row, 1).data().toString(), list[row].sizeText());
    EXPECT_EQ(model->index(row, 2).data().toString(), list[row].path());
  }
  // 32 + 32 + 1024 + 512 = 1600K and 2048 - 1600 = 448K; loading recounts without further help.
  EXPECT_EQ(total(), "Menu + 3 roms. 1600K. 448K left.");
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(MultiBuildPane, MalformedListShowsTheErrorAndKeepsWhatWasRead) {
  fill({game("Old", "32", "/r/old.gb")});
  pane_.updateTotals();
  const QString before = total();
  writeFile(path("cut.gls"), "3\r\n2\r\n0\r\nTetris\r\n32\r\n/r/t.gb\r\n2\r\n1\r\nZelda\r\n");
  dialogs_.fileAnswers << path("cut.gls");
  test::child<QToolButton>(&pane_, "tbtnOpenGameList")->click();
  EXPECT_EQ(dialogs_.errors(),
            QStringList{"Game list " + path("cut.gls") + " ends after line 9, but its counts promise more lines."});
  // The old entry is gone although the load failed: the list is replaced before the error is
  // reported.
  EXPECT_EQ(entries(), (MultiEntries{game("Tetris", "32", "/r/t.gb"), MultiEntry{"Zelda", 1, {}}}));
  EXPECT_EQ(total(), before);  // not recounted
}

TEST_F(MultiBuildPane, NonNumericSizeEndsInTheErrorBoxAndLeavesTheCount) {
  pane_.updateTotals();
  const QString a = rom("a.gb", 32, 1), b = rom("b.gb", 32, 2);
  // The list file itself is well formed, so both entries load; it is the count afterwards that
  // fails on "big" and leaves the label at its earlier text.
  writeGameList(path("odd.gls"), {game("A", "32", a), game("B", "big", b)});
  dialogs_.fileAnswers << path("odd.gls");
  test::child<QToolButton>(&pane_, "tbtnOpenGameList")->click();
  EXPECT_EQ(dialogs_.errors(), QStringList{"The size \"big\" of B is not a whole number of KB."});
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_EQ(total(), "0 roms. 0K. 2048K left.");

  // Cleared so that the next check sees only the box from the build. That message names the file
  // path, while the one from the count names the game.
  dialogs_.boxes.clear();
  dialogs_.fileAnswers << path("odd.gb");
  test::child<QToolButton>(&pane_, "tbtnBuild")->click();
  EXPECT_EQ(dialogs_.errors(), QStringList{"The size \"big\" of " + b + " is not a whole number of KB."});
  EXPECT_FALSE(QFile::exists(path("odd.gb")));
}

TEST_F(MultiBuildPane, ViewStylesAndTheirSetting) {
  SettingsFile settings(path("settings.ini"));
  EXPECT_TRUE(test::child<QAction>(&pane_, "List1")->isChecked());  // as designed, before the settings are read
  pane_.loadSettings(settings);
  // With no stored style the pane falls back to Details, which uses the table and not the icon
  // view.
  EXPECT_TRUE(test::child<QAction>(&pane_, "Details1")->isChecked());
  EXPECT_EQ(test::child<MultiGameListView>(&pane_, "lviewGBExchange")->currentWidget(),
            test::child<MultiGameListView>(&pane_, "lviewGBExchange")->reportView());

  struct Case {
    QAction* item;
    int style;
    QListView::ViewMode mode;
  } cases[] = {{test::child<QAction>(&pane_, "LargeIcons1"), 0, QListView::IconMode},
               {test::child<QAction>(&pane_, "SmallIcons1"), 1, QListView::ListMode},
               {test::child<QAction>(&pane_, "List1"), 2, QListView::ListMode}};
  for (const Case& c : cases) {
    c.item->trigger();
    EXPECT_TRUE(c.item->isChecked());
    EXPECT_EQ(test::child<MultiGameListView>(&pane_, "lviewGBExchange")->currentWidget(),
              test::child<MultiGameListView>(&pane_, "lviewGBExchange")->iconView());
    EXPECT_EQ(test::child<MultiGameListView>(&pane_, "lviewGBExchange")->iconView()->viewMode(), c.mode);
    pane_.saveSettings(settings);
    // The default of -1 is no valid style, so a missing key cannot pass for a saved one.
    EXPECT_EQ(settings.readInteger("MULTIBUILD", "VIEWSTYLE", -1), c.style);
  }
  // List is the last style triggered. It shares ListMode with small icons, so the flow direction
  // is what tells the two apart.
  EXPECT_EQ(test::child<MultiGameListView>(&pane_, "lviewGBExchange")->iconView()->flow(), QListView::TopToBottom);

  settings.writeString("MULTIBUILD", "VIEWSTYLE", "1");
  pane_.loadSettings(settings);
  EXPECT_TRUE(test::child<QAction>(&pane_, "SmallIcons1")->isChecked());
  EXPECT_EQ(test::child<MultiGameListView>(&pane_, "lviewGBExchange")->iconView()->flow(), QListView::LeftToRight);
  // Stored styles run from 0 to 2 for the icon views; a number outside the known ones such as 7
  // must end in Details, not keep the small icons set just before.
  settings.writeString("MULTIBUILD", "VIEWSTYLE", "7");
  pane_.loadSettings(settings);
  EXPECT_TRUE(test::child<QAction>(&pane_, "Details1")->isChecked());
  EXPECT_EQ(test::child<MultiGameListView>(&pane_, "lviewGBExchange")->currentWidget(),
            test::child<MultiGameListView>(&pane_, "lviewGBExchange")->reportView());
}

TEST_F(MultiBuildPane, BuildToFile) {
  test::child<QToolButton>(&pane_, "tbtnBuild")->click();
  EXPECT_EQ(dialogs_.texts(), QStringList{"No games in list."});
  // An empty list is refused before the user is asked for a file name.
  EXPECT_TRUE(dialogs_.fileDialogs.empty());

  fill({game("A", "64", rom("a.gb", 64, 1)), game("B", "32", rom("b.gb", 32, 2))});
  dialogs_.boxes.clear();
  dialogs_.fileAnswers << path("multi.gb");
  test::child<QToolButton>(&pane_, "tbtnBuild")->click();
  const FileDialogSpec spec = dialogs_.fileDialogs.at(0);
  EXPECT_EQ(spec.title, "Build Multi-Rom");
  EXPECT_EQ(spec.filter, "Gameboy Roms (*.GB;*.GBC)|*.GB;*.GBC|All Files (*.*)|*.*");
  EXPECT_EQ(spec.defaultExt, "GB");
  EXPECT_TRUE(spec.save && spec.confirmOverwrite);
  EXPECT_TRUE(dialogs_.boxes.empty());
  // The image is the 32K menu followed by the games in list order, 128K in all; the different
  // seeds make a swapped or missing part show up.
  EXPECT_EQ(readFile(path("multi.gb")), romBytes(99, 32 * 1024) + romBytes(1, 64 * 1024) + romBytes(2, 32 * 1024));

  dialogs_.fileAnswers << path("missing.gb");
  // Only the second game's file is gone, so the failure must leave no partial image even though
  // the first game can be read.
  QFile::remove(path("b.gb"));
  test::child<QToolButton>(&pane_, "tbtnBuild")->click();
  EXPECT_EQ(dialogs_.errors(), QStringList{"File " + path("b.gb") + " not found."});
  EXPECT_FALSE(QFile::exists(path("missing.gb")));
}

// No card takes an image over the largest chip: the window asks before it builds one (No keeps
// the disk as it was), and builds it when the user wants the file anyway.
TEST_F(MultiBuildPane, AnImageLargerThanTheLargestChipIsBuiltOnlyWhenTheUserSaysSo) {
  // 32 + 1024 + 1024 = 2080K, just the menu's 32K above the 2048K limit.
  fill({game("A", "1024", rom("a.gb", 1024, 1)), game("B", "1024", rom("b.gb", 1024, 2))});
  const QString question =
      "The image would be 2080 KB, more than the largest flash chip takes (2048 KB). Build it anyway?";
  dialogs_.boxes.clear();
  dialogs_.yesNoAnswers = {false};
  dialogs_.fileAnswers << path("big.gb");
  test::child<QToolButton>(&pane_, "tbtnBuild")->click();
  EXPECT_EQ(dialogs_.questions, QStringList{question});
  EXPECT_FALSE(QFile::exists(path("big.gb")));

  dialogs_.questions.clear();
  dialogs_.yesNoAnswers = {true};
  // Both attempts are given the same path, so the result does not depend on whether the refused
  // build used up its file answer.
  dialogs_.fileAnswers << path("big.gb");
  test::child<QToolButton>(&pane_, "tbtnBuild")->click();
  EXPECT_EQ(dialogs_.questions, QStringList{question});
  EXPECT_EQ(QFileInfo(path("big.gb")).size(), qint64(2080) * 1024);
}

TEST_F(MultiBuildPane, EveryBuildNeedsTheMenuProgramLocation) {
  options().gbPackFileName.clear();
  fill({game("Solo", "32", rom("solo.gb", 32, 1))});  // one game needs no menu, yet asks for it
  dialogs_.fileAnswers << path("solo-out.gb");
  test::child<QToolButton>(&pane_, "tbtnBuild")->click();
  EXPECT_EQ(dialogs_.texts(), QStringList{kGBPackNotSet});
  EXPECT_FALSE(QFile::exists(path("solo-out.gb")));

  const QString temp = AppPaths::dataFile("multirom.tmp");
  // Planted so that any write to this file by the flash button would show: a refusal must come
  // before the image is touched.
  writeFile(temp, "an earlier image");
  dialogs_.boxes.clear();
  test::child<QToolButton>(&pane_, "tbtnFlash")->click();
  EXPECT_EQ(dialogs_.texts(), QStringList{kGBPackNotSet});
  EXPECT_EQ(readFile(temp), "an earlier image");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MultiBuildPane, TakesDragsOnItsControlsAndIgnoresWhatIsNotAListView) {
  pane_.resize(600, 200);
  QPushButton button("not a list");
  // The list type is spelled out because a braced list of different widget pointer types cannot be
  // deduced.
  for (QWidget* target : std::initializer_list<QWidget*>{
           test::child<MultiGameListView>(&pane_, "lviewGBExchange")->reportView(),
           test::child<QToolBar>(&pane_, "ToolBar1"), test::child<QComboBox>(&pane_, "comFlashSize"),
           test::child<QToolButton>(&pane_, "tbtnFlash"), test::child<QToolButton>(&pane_, "tbtnRemove"),
           test::child<QToolButton>(&pane_, "tbtnBuild"), test::child<QProgressBar>(&pane_, "ProgressBar1")}) {
    // The source is a plain button, so the drop is accepted but adds no game and shows no box.
    const DropOutcome outcome = dragAndDrop(target, &button);
    EXPECT_TRUE(outcome.enterAccepted && outcome.moveAccepted && outcome.dropAccepted)
        << target->objectName().toStdString();
  }
  EXPECT_TRUE(dragAndDrop(test::child<QProgressBar>(&pane_, "ProgressBar1"), nullptr)
                  .dropAccepted);  // a file from another program
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_TRUE(entries().empty());

  // A list view that does not belong to the game list is treated differently from other widgets:
  // the drop ends in an error box.
  QListView foreign;
  dragAndDrop(test::child<MultiGameListView>(&pane_, "lviewGBExchange")->reportView(), &foreign);
  EXPECT_EQ(dialogs_.errors(), QStringList{"Item dragged from a non TfrmGames"});
}

}  // namespace
}  // namespace quelmix::testing
