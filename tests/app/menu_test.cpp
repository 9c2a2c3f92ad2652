/*
 * Works the main menu of a shown window through the object names of its actions and checks
 * captions, effects and the questions asked. Click() triggers an action without opening a menu.
 * The effect is then read from the shared Options(), the ticks, the message pane or answers, which
 * supplies replies to dialogs and records what was asked. SetUp leaves the text "before" in the
 * message pane as a marker: a test that still finds it knows that nothing was posted. Tests that
 * need stored settings destroy the window, write the file and build a new one, since settings are
 * read at the first show.
 */
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "AppTestSupport.h"
#include "app/UfrmMain.h"
#include "app/UfrmMessages.h"
#include "cart/UfrmExchangerTalk.h"
#include "library/UfrmDirectory.h"
#include "library/UfrmGames.h"
#include "multibuild/UfrmMultiBuild.h"

using namespace quelmix;

namespace {

class MainMenu : public test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    window = std::make_unique<TfrmMain>();
    window->show();
    QCoreApplication::processEvents();
    // Posted after the show, because the banner of the first show would otherwise replace the
    // marker.
    window->StatusMessage(clMsgBanner, "before");
  }
  void TearDown() override {
    window.reset();
    AppTest::TearDown();
  }
  // A function that returns a value cannot use ASSERT, so a missing action is recorded as a
  // failure and null is handed back. Click() tests for that before it triggers.
  QAction* Action(const char* name) {
    auto* action = window->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
  void Click(const char* name) {
    // trigger() acts like a user's choice: it flips a checkable action and then runs its handler.
    if (QAction* action = Action(name)) action->trigger();
  }
  QString Shown() const { return window->frmMessages->reditMessages->toPlainText(); }

  std::unique_ptr<TfrmMain> window;
};

struct MenuSpec {
  const char* name;
  const char* caption;
  std::vector<std::pair<const char*, const char*>> items;  // objectName, caption
};

// The names are part of what is checked, odd spellings included, because other tests and the code
// that looks actions up depend on them. The ampersands count as well: moving a shortcut letter
// changes the text and fails here.
TEST_F(MainMenu, EveryItemHasItsCaptionAndName) {
  const std::vector<MenuSpec> top = {
      {"SRAMManager1", "GB E&xchanger",
       {{"CheckForGBExchanger1", "Chec&k For GBExchanger"},
        {"PCtoGBExchanger1", "SRAM &PC to GBExchanger"},
        {"GBExchangertoPC1", "SRAM &GBExchanger to PC"},
        {"FlashRomFromPC1", "&Flash Rom From PC"},
        {"BackupRomToPC1", "&Backup Rom To PC"},
        {"Erase1", "&Erase"}}},
      {"Directory1", "&Directory", {{"Refresh1", "&Refresh"}}},
      {"Games1", "&Games", {{"ClearCacle1", "C&lear Cache"}}},
      {"MultiBuild1", "&Multi Build",
       {{"BuildandFlash1", "Build and &Flash"},
        {"BuildtoFile1", "Build to Fi&le"},
        {"RemoveRom1", "&Remove Rom"},
        {"Opengamelist1", "&Open Game List"},
        {"Savegamelist1", "&Save Game List"},
        {"New1", "Ne&w"}}},
      {"Options1", "&Options",
       {{"WindowsNTPatch1", "Windows N&T Patch"},
        {"LockComments1", "Lock &Comments"},
        {"EmulatorFilename1", "&Emulator Filename..."},
        {"GameMenuFilename1", "GBPac&k Filename..."},
        {"Port1", "&Port"}}},
      {"Help1", "&Help", {{"About1", "&About"}}},
  };
  // Erase1 and Port1 appear above as plain items of their parent menu; here their own contents are
  // listed.
  const std::vector<MenuSpec> sub = {
      {"Erase1", "&Erase", {{"FlashRom1", "F&lash Rom"}, {"SRAM1", "&SRAM"}}},
      {"Port1", "&Port",
       {{"LPT1", "LPT&1 (378)"}, {"LPT2", "LPT &2 (278)"}, {"SimulatedProgrammer1", "&Simulated programmer"}}},
  };
  // The size is compared first, so that indexing cannot run past the end of the actions. A
  // separator is an action too and would make the count differ. The ASSERT leaves this lambda
  // alone, and the remaining menus are still checked.
  auto check = [](const QList<QAction*>& actions, const MenuSpec& spec) {
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(spec.items.size())) << spec.name;
    for (size_t i = 0; i < spec.items.size(); ++i) {
      EXPECT_EQ(actions[i]->objectName(), spec.items[i].first) << spec.name;
      EXPECT_EQ(actions[i]->text(), spec.items[i].second) << spec.items[i].first;
    }
  };
  QMenuBar* bar = window->menuBar();
  EXPECT_EQ(bar->objectName(), "MainMenu1");
  const QList<QAction*> menus = bar->actions();
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(top.size()));
  for (size_t m = 0; m < top.size(); ++m) {
    // menu() is null for an action that opens no menu, so it is tested before use.
    QMenu* menu = menus[m]->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), top[m].name);
    EXPECT_EQ(menus[m]->text(), top[m].caption);
    check(menu->actions(), top[m]);
  }
  for (const MenuSpec& spec : sub) {
    // The submenu bears the same object name as the action that opens it. Asking for a QMenu picks
    // the right one of the two.
    auto* menu = window->findChild<QMenu*>(spec.name);
    ASSERT_NE(menu, nullptr) << spec.name;
    EXPECT_EQ(menu->title(), spec.caption);
    check(menu->actions(), spec);
  }
}

// Items that press a pane's tool button: the button's own click, nothing else.
TEST_F(MainMenu, ButtonItemsPressThePanesToolButtons) {
  TfrmMain& w = *window;
  // Item, the pane that holds the button, and the button's name. The button names are all
  // different, which lets the click counters below go by name alone.
  const std::vector<std::tuple<const char*, QWidget*, const char*>> presses = {
      {"CheckForGBExchanger1", w.frmExchangerTalk, "tbtnCheckCard"},
      {"PCtoGBExchanger1", w.frmExchangerTalk, "tbtnLoadSram"},
      {"GBExchangertoPC1", w.frmExchangerTalk, "tbtnSaveSRAM"},
      {"FlashRomFromPC1", w.frmExchangerTalk, "tbtnRomOpen"},
      {"BackupRomToPC1", w.frmExchangerTalk, "tbtnRomSave"},
      {"Refresh1", w.frmDirectory, "tbtnRefresh"},
      {"BuildandFlash1", w.frmMultiBuild, "tbtnFlash"},
      {"BuildtoFile1", w.frmMultiBuild, "tbtnBuild"},
      {"RemoveRom1", w.frmMultiBuild, "tbtnRemove"},
      {"Opengamelist1", w.frmMultiBuild, "tbtnOpenGameList"},
      {"Savegamelist1", w.frmMultiBuild, "tbtnSaveList"},
      {"New1", w.frmMultiBuild, "tbnNew"},
  };
  // The panes' own buttons would start real work; stand-ins take their names.
  for (auto [item, pane, button] : presses)
    for (QAbstractButton* real : pane->findChildren<QAbstractButton*>(button)) real->setObjectName(QString(button) + "_real");

  // With no such button an item does nothing.
  for (auto [item, pane, button] : presses) Click(item);
  // That the items fall silent after the renaming shows that they look their button up by name
  // when triggered, not once at start.
  EXPECT_EQ(Shown(), "before");

  std::map<QString, int> clicks;
  for (auto [item, pane, button] : presses) {
    auto* standIn = new QToolButton(pane);
    standIn->setObjectName(button);
    QObject::connect(standIn, &QToolButton::clicked, [&clicks, name = QString(button)] { ++clicks[name]; });
  }
  for (auto [item, pane, button] : presses) {
    // Counters are compared with a copy taken before the click. Each of the 12 items is checked
    // against all 12 buttons: its own must go up by 1, the other eleven by 0.
    const auto before = clicks;
    Click(item);
    for (auto [otherItem, otherPane, otherButton] : presses)
      EXPECT_EQ(clicks[otherButton] - (before.count(otherButton) ? before.at(otherButton) : 0),
                QString(otherButton) == button ? 1 : 0)
          << item << " pressing " << otherButton;
  }
  EXPECT_EQ(answers.questions.size(), 0);
}

TEST_F(MainMenu, ClearCacheAsksFirst) {
  // The reply is laid down before the click, because the question is asked and answered while the
  // action runs.
  answers.yesNo = {false};
  Click("ClearCacle1");
  ASSERT_EQ(answers.questions.size(), 1);
  EXPECT_EQ(answers.questions[0],
            "Are you sure that you want to clear the cache? this will lose all your comments and cause game "
            "information to be re-read.");
  EXPECT_EQ(Shown(), "before") << "No leaves everything alone";
}

TEST_F(MainMenu, WindowsNTPatchAndLockCommentsToggleTheirTicks) {
  Click("WindowsNTPatch1");
  EXPECT_TRUE(window->WindowsNTPatch1->isChecked());
  // The tick and the option have to move together: the tick is what the user sees, the option is
  // what the rest of the program reads.
  EXPECT_TRUE(Options().WindowsNTPatch);
  Click("WindowsNTPatch1");
  EXPECT_FALSE(Options().WindowsNTPatch);

  // Locking works the other way round on the widget: a ticked item means a disabled comment box.
  QComboBox* comment = window->frmGames->comComment;
  Click("LockComments1");
  EXPECT_TRUE(window->LockComments1->isChecked());
  EXPECT_FALSE(comment->isEnabled());
  Click("LockComments1");
  EXPECT_TRUE(comment->isEnabled());
}

TEST_F(MainMenu, EmulatorFilenameAsksForTheFileAndTheQuotes) {
  Options().EmulatorFileName = "/old/emu.exe";
  Click("EmulatorFilename1");  // cancelled
  ASSERT_EQ(answers.dialogs.size(), 1u);
  // The recorded dialog is read in full before the next click adds another one to the list.
  const FileDialogSpec& spec = answers.dialogs[0];
  EXPECT_EQ(spec.title, "Select File To Be Used For Gameboy Emulation");
  EXPECT_EQ(spec.filter, "Exe Files (*.EXE)|*.EXE|All Files (*.*)|*.*");
  EXPECT_EQ(spec.defaultExt, ".exe");
  EXPECT_TRUE(spec.mustExist);
  EXPECT_FALSE(spec.save);
  // A cancelled dialog ends the whole step: the old path stays, the question about quotes is not
  // asked and no message appears.
  EXPECT_EQ(Options().EmulatorFileName, "/old/emu.exe");
  EXPECT_TRUE(Options().EmulatorIncludeQuotes);
  EXPECT_EQ(answers.questions.size(), 0);
  EXPECT_EQ(Shown(), "before");

  // The option starts out true, so false comes first and has to change it; the second pass then
  // proves the way back.
  for (bool quotes : {false, true}) {
    answers.fileNames = {"/usr/games/dboy.exe"};
    answers.yesNo = {quotes};
    // Both passes post the same text. Without a fresh marker the second one would pass on the
    // message left by the first.
    window->StatusMessage(clMsgBanner, "before");
    Click("EmulatorFilename1");
    EXPECT_EQ(Options().EmulatorFileName, "/usr/games/dboy.exe");
    EXPECT_EQ(Options().EmulatorIncludeQuotes, quotes);
    // The list of questions grows with each pass, so the latest entry is the one that belongs to
    // this click.
    EXPECT_EQ(answers.questions.last(),
              "Does the emulator you have chosen need to have the rom filename enclosed in quotes? If you are using "
              "DBoy it does, if you are using VGB it doesnt.");
    EXPECT_EQ(Shown(), "Emulator changed to /usr/games/dboy.exe.");
    EXPECT_EQ(test::FirstCharColour(window->frmMessages->reditMessages), QColor(32, 255, 48));
  }
}

TEST_F(MainMenu, GBPackFilenameSetsThePathSilently) {
  Click("GameMenuFilename1");  // cancelled
  EXPECT_TRUE(Options().GBPackFileName.isEmpty());
  answers.fileNames = {"/opt/gbpack/menu.gb"};
  Click("GameMenuFilename1");
  EXPECT_EQ(Options().GBPackFileName, "/opt/gbpack/menu.gb");
  // One dialog for each click, the cancelled one included. The path is taken without a question or
  // a message, unlike the emulator's.
  ASSERT_EQ(answers.dialogs.size(), 2u);
  EXPECT_EQ(answers.dialogs[0].title, "Locate GBPack menu program.");
  EXPECT_EQ(answers.dialogs[0].filter, "All Files (*.*)|*.*");
  EXPECT_EQ(answers.dialogs[0].defaultExt, "*");
  EXPECT_TRUE(answers.dialogs[0].mustExist);
  EXPECT_EQ(Shown(), "before");
  EXPECT_EQ(answers.questions.size(), 0);
}

TEST_F(MainMenu, PortItemsFormOneRadioGroup) {
  // After clicking click, ticked must be the one ticked item, and the two options must have these
  // values.
  struct Step {
    const char* click;
    const char* ticked;
    std::uint16_t base;
    bool simulator;
  };
  // The simulator is a choice of its own and leaves the port base alone. After LPT2 the base stays
  // 0x278 while the simulator is ticked; after LPT1 it stays 0x378. Picking a port switches the
  // simulator off again.
  const Step steps[] = {
      {"LPT2", "LPT2", 0x278, false},
      {"LPT2", "LPT2", 0x278, false},  // clicking the ticked item keeps it
      {"SimulatedProgrammer1", "SimulatedProgrammer1", 0x278, true},
      {"SimulatedProgrammer1", "SimulatedProgrammer1", 0x278, true},
      {"LPT1", "LPT1", 0x378, false},
      {"SimulatedProgrammer1", "SimulatedProgrammer1", 0x378, true},
      {"LPT2", "LPT2", 0x278, false},
  };
  for (const Step& step : steps) {
    Click(step.click);
    // All three items are looked at after each step, so a second tick left standing is noticed as
    // well.
    for (const char* item : {"LPT1", "LPT2", "SimulatedProgrammer1"})
      EXPECT_EQ(Action(item)->isChecked(), QString(item) == step.ticked) << "after " << step.click << ": " << item;
    EXPECT_EQ(Options().PortBase, step.base) << step.click;
    EXPECT_EQ(Options().UseSimulator, step.simulator) << step.click;
  }
}

TEST_F(MainMenu, StoredOtherBaseTicksNoPortUntilOneIsClicked) {
  // The old window goes before the file is written, because a shown window writes its settings
  // when it is destroyed and would overwrite the text.
  window.reset();
  WriteSettingsText("[SETTINGS]\nPORT=956\n");
  window = std::make_unique<TfrmMain>();
  window->show();
  QCoreApplication::processEvents();
  for (const char* item : {"LPT1", "LPT2", "SimulatedProgrammer1"}) EXPECT_FALSE(Action(item)->isChecked()) << item;
  // 956 is 0x3BC, neither 0x378 nor 0x278. The base is kept as stored although no menu item stands
  // for it.
  EXPECT_EQ(Options().PortBase, 956);
  Click("LPT1");
  EXPECT_TRUE(window->LPT1->isChecked());
  EXPECT_EQ(Options().PortBase, 0x378);
}

TEST_F(MainMenu, LockedCommentsFromTheSettingsDisableTheCommentBox) {
  window.reset();
  WriteSettingsText("[SETTINGS]\nLOCKCOMMENTS=1\n");
  window = std::make_unique<TfrmMain>();
  // Building the window is not enough to lock the box; the same check after show() gives the
  // opposite result.
  EXPECT_TRUE(window->frmGames->comComment->isEnabled()) << "settings are read at the first show";
  window->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->LockComments1->isChecked());
  EXPECT_FALSE(window->frmGames->comComment->isEnabled());
}

}  // namespace
