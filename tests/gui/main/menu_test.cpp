#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "gui/ChildWidget.h"
#include "support/AppTestSupport.h"
#include "gui/main/MainWindow.h"
#include "gui/panes/MessagesPane.h"
#include "gui/panes/CartridgePane.h"
#include "gui/panes/DirectoryPane.h"
#include "gui/panes/GameListPane.h"
#include "gui/panes/MultiGamePane.h"

using namespace quelmix;

namespace {

class MainMenu : public test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    window = std::make_unique<MainWindow>();
    window->show();
    QCoreApplication::processEvents();
    window->statusMessage(kMessageBanner, "before");
  }
  void TearDown() override {
    window.reset();
    AppTest::TearDown();
  }
  QAction* actionNamed(const char* name) {
    auto* action = window->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
  void click(const char* name) {
    if (QAction* action = actionNamed(name)) action->trigger();
  }
  QString shown() const { return test::child<QTextEdit>(window->messagesPane, "reditMessages")->toPlainText(); }

  std::unique_ptr<MainWindow> window;
};

struct MenuSpec {
  const char* name;
  const char* caption;
  std::vector<std::pair<const char*, const char*>> items;  // objectName, caption
};

TEST_F(MainMenu, EveryItemHasItsCaptionAndName) {
  const std::vector<MenuSpec> top = {
    {"SRAMManager1",
     "GB E&xchanger",
     {{"CheckForGBExchanger1", "Chec&k For GBExchanger"},
      {"PCtoGBExchanger1", "SRAM &PC to GBExchanger"},
      {"GBExchangertoPC1", "SRAM &GBExchanger to PC"},
      {"FlashRomFromPC1", "&Flash Rom From PC"},
      {"BackupRomToPC1", "&Backup Rom To PC"},
      {"Erase1", "&Erase"},
      {"N1", ""},
      {"Quit1", "&Quit"}}},
    {"Directory1", "&Directory", {{"Refresh1", "&Refresh"}, {"OpenFolder1", "&Open Folder..."}}},
    {"Games1", "&Games", {{"ClearCacle1", "C&lear Cache"}, {"ROMInformation1", "ROM &Information..."}}},
    {"MultiBuild1",
     "&Multi Build",
     {{"BuildandFlash1", "Build and &Flash"},
      {"BuildtoFile1", "Build to Fi&le"},
      {"RemoveRom1", "&Remove Rom"},
      {"Opengamelist1", "&Open Game List"},
      {"Savegamelist1", "&Save Game List"},
      {"New1", "Ne&w"}}},
    {"Options1",
     "&Options",
#ifdef Q_OS_WIN
     {{"WindowsNTPatch1", "Windows N&T Patch"},
#else
     {{"WindowsNTPatch1", "Direct Port I/O &First"},
#endif
      {"LockComments1", "Lock &Comments"},
      {"EmulatorFilename1", "&Emulator Filename..."},
      {"GameMenuFilename1", "GBPac&k Filename..."},
      {"KnownGoodList1", "Known-&Good List..."},
      {"Port1", "&Port"}}},
    {"Help1", "&Help", {{"MessageHistory1", "Message &History..."}, {"About1", "&About"}}},
  };
  const std::vector<MenuSpec> sub = {
      {"Erase1", "&Erase", {{"FlashRom1", "F&lash Rom"}, {"SRAM1", "&SRAM"}}},
      {"Port1",
       "&Port",
       {{"LPT1", "LPT&1 (378)"},
        {"LPT2", "LPT &2 (278)"},
        {"OtherBaseAddress1", "Other base address..."},
        {"SimulatedProgrammer1", "&Simulated programmer"}}},
  };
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
    QMenu* menu = menus[m]->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), top[m].name);
    EXPECT_EQ(menus[m]->text(), top[m].caption);
    check(menu->actions(), top[m]);
  }
  for (const MenuSpec& spec : sub) {
    auto* menu = window->findChild<QMenu*>(spec.name);
    ASSERT_NE(menu, nullptr) << spec.name;
    EXPECT_EQ(menu->title(), spec.caption);
    check(menu->actions(), spec);
  }
}

// Items that press a pane's tool button: the button's own click, nothing else.
TEST_F(MainMenu, ButtonItemsPressThePanesToolButtons) {
  MainWindow& w = *window;
  const std::vector<std::tuple<const char*, QWidget*, const char*>> presses = {
      {"CheckForGBExchanger1", w.cartridgePane, "tbtnCheckCard"},
      {"PCtoGBExchanger1", w.cartridgePane, "tbtnLoadSram"},
      {"GBExchangertoPC1", w.cartridgePane, "tbtnSaveSRAM"},
      {"FlashRomFromPC1", w.cartridgePane, "tbtnRomOpen"},
      {"BackupRomToPC1", w.cartridgePane, "tbtnRomSave"},
      {"Refresh1", w.directoryPane, "tbtnRefresh"},
      {"BuildandFlash1", w.multiGamePane, "tbtnFlash"},
      {"BuildtoFile1", w.multiGamePane, "tbtnBuild"},
      {"RemoveRom1", w.multiGamePane, "tbtnRemove"},
      {"Opengamelist1", w.multiGamePane, "tbtnOpenGameList"},
      {"Savegamelist1", w.multiGamePane, "tbtnSaveList"},
      {"New1", w.multiGamePane, "tbnNew"},
  };
  // The panes' own buttons would start real work; stand-ins take their names.
  for (auto [item, pane, button] : presses)
    for (QAbstractButton* real : pane->findChildren<QAbstractButton*>(button))
      real->setObjectName(QString(button) + "_real");

  // With no such button an item does nothing.
  for (auto [item, pane, button] : presses) click(item);
  EXPECT_EQ(shown(), "before");

  std::map<QString, int> clicks;
  for (auto [item, pane, button] : presses) {
    auto* standIn = new QToolButton(pane);
    standIn->setObjectName(button);
    QObject::connect(standIn, &QToolButton::clicked, [&clicks, name = QString(button)] { ++clicks[name]; });
  }
  for (auto [item, pane, button] : presses) {
    const auto before = clicks;
    click(item);
    for (auto [otherItem, otherPane, otherButton] : presses)
      EXPECT_EQ(clicks[otherButton] - (before.count(otherButton) ? before.at(otherButton) : 0),
                QString(otherButton) == button ? 1 : 0)
          << item << " pressing " << otherButton;
  }
  EXPECT_EQ(answers.questions.size(), 0);
}

TEST_F(MainMenu, ClearCacheAsksFirst) {
  answers.yesNoAnswers = {false};
  click("ClearCacle1");
  ASSERT_EQ(answers.questions.size(), 1);
  EXPECT_EQ(answers.questions[0],
            "Are you sure that you want to clear the cache? this will lose all your comments and cause game "
            "information to be re-read.");
  EXPECT_EQ(shown(), "before") << "No leaves everything alone";
}

TEST_F(MainMenu, WindowsNTPatchAndLockCommentsToggleTheirTicks) {
  click("WindowsNTPatch1");
  EXPECT_TRUE(test::child<QAction>(window.get(), "WindowsNTPatch1")->isChecked());
  EXPECT_TRUE(options().directIoFirst);
  click("WindowsNTPatch1");
  EXPECT_FALSE(options().directIoFirst);

  QComboBox* comment = test::child<QComboBox>(window->gameListPane, "comComment");
  click("LockComments1");
  EXPECT_TRUE(test::child<QAction>(window.get(), "LockComments1")->isChecked());
  EXPECT_FALSE(comment->isEnabled());
  click("LockComments1");
  EXPECT_TRUE(comment->isEnabled());
}

TEST_F(MainMenu, EmulatorFilenameAsksForTheFileAndTheQuotes) {
  options().emulatorFileName = "/old/emu.exe";
  click("EmulatorFilename1");  // cancelled
  ASSERT_EQ(answers.fileDialogs.size(), 1u);
  const FileDialogSpec& spec = answers.fileDialogs[0];
  EXPECT_EQ(spec.title, "Select File To Be Used For Gameboy Emulation");
  EXPECT_EQ(spec.filter, "Exe Files (*.EXE)|*.EXE|All Files (*.*)|*.*");
  EXPECT_EQ(spec.defaultExt, ".exe");
  EXPECT_TRUE(spec.mustExist);
  EXPECT_FALSE(spec.save);
  EXPECT_EQ(options().emulatorFileName, "/old/emu.exe");
  EXPECT_TRUE(options().emulatorIncludeQuotes);
  EXPECT_EQ(answers.questions.size(), 0);
  EXPECT_EQ(shown(), "before");

  for (bool quotes : {false, true}) {
    answers.fileAnswers = {"/usr/games/dboy.exe"};
    answers.yesNoAnswers = {quotes};
    window->statusMessage(kMessageBanner, "before");
#ifndef Q_OS_WIN
    options().emulatorIncludeQuotes = !quotes;
#endif
    click("EmulatorFilename1");
    EXPECT_EQ(options().emulatorFileName, "/usr/games/dboy.exe");
#ifdef Q_OS_WIN
    EXPECT_EQ(options().emulatorIncludeQuotes, quotes);
    EXPECT_EQ(answers.questions.last(),
              "Does the emulator you have chosen need to have the rom filename enclosed in quotes? If you are using "
              "DBoy it does, if you are using VGB it doesnt.");
#else
    // The answer changes nothing here: not asked, and what was stored stays.
    EXPECT_EQ(options().emulatorIncludeQuotes, !quotes);
    EXPECT_TRUE(answers.questions.isEmpty()) << answers.questions.join('\n').toStdString();
#endif
    EXPECT_EQ(shown(), "Emulator changed to /usr/games/dboy.exe.");
    EXPECT_EQ(test::firstCharColour(test::child<QTextEdit>(window->messagesPane, "reditMessages")),
              QColor(32, 255, 48));
  }
}

TEST_F(MainMenu, GBPackFilenameSetsThePathSilently) {
  click("GameMenuFilename1");  // cancelled
  EXPECT_TRUE(options().gbPackFileName.isEmpty());
  answers.fileAnswers = {"/opt/gbpack/menu.gb"};
  click("GameMenuFilename1");
  EXPECT_EQ(options().gbPackFileName, "/opt/gbpack/menu.gb");
  ASSERT_EQ(answers.fileDialogs.size(), 2u);
  EXPECT_EQ(answers.fileDialogs[0].title, "Locate GBPack menu program.");
  EXPECT_EQ(answers.fileDialogs[0].filter, "All Files (*.*)|*.*");
  EXPECT_EQ(answers.fileDialogs[0].defaultExt, "*");
  EXPECT_TRUE(answers.fileDialogs[0].mustExist);
  EXPECT_EQ(shown(), "before");
  EXPECT_EQ(answers.questions.size(), 0);
}

TEST_F(MainMenu, KnownGoodListIsKeptOnlyWhenItReads) {
  QTemporaryDir dir;
  const QString good = test::writeFile(dir.filePath("gb.dat"),
                                       "<datafile>\n<game name=\"A\"><rom name=\"a.gb\" size=\"32768\" "
                                       "crc=\"00000000\"/></game>\n</datafile>\n");
  const QString bad = test::writeFile(dir.filePath("bad.dat"), "<datafile>\n<game name=\"A\">\n<rom size=\"x\"/>\n");
  answers.fileAnswers = {good};
  click("KnownGoodList1");
  EXPECT_EQ(options().datFileName, good);
  EXPECT_EQ(shown(), "Known-good list: " + good + " (1 dumps).");
  ASSERT_EQ(answers.fileDialogs.size(), 1u);
  EXPECT_EQ(answers.fileDialogs[0].filter, "DAT Files (*.DAT;*.XML)|*.DAT;*.XML|All Files (*.*)|*.*");

  answers.fileAnswers = {bad};
  click("KnownGoodList1");
  EXPECT_EQ(options().datFileName, good);
  ASSERT_EQ(answers.errors().size(), 1);
  EXPECT_TRUE(answers.errors()[0].startsWith(bad + ":3: ")) << answers.errors()[0].toStdString();
}

TEST_F(MainMenu, PortItemsFormOneRadioGroup) {
  struct Step {
    const char* click;
    const char* ticked;
    std::uint16_t base;
    bool simulator;
  };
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
    click(step.click);
    for (const char* item : {"LPT1", "LPT2", "SimulatedProgrammer1"})
      EXPECT_EQ(actionNamed(item)->isChecked(), QString(item) == step.ticked) << "after " << step.click << ": " << item;
    EXPECT_EQ(options().portBase, step.base) << step.click;
    EXPECT_EQ(options().useSimulator, step.simulator) << step.click;
  }
}

TEST_F(MainMenu, StoredOtherBaseTicksNoPortUntilOneIsClicked) {
  window.reset();
  writeSettingsText("[SETTINGS]\nPORT=956\n");
  window = std::make_unique<MainWindow>();
  window->show();
  QCoreApplication::processEvents();
  for (const char* item : {"LPT1", "LPT2", "SimulatedProgrammer1"})
    EXPECT_FALSE(actionNamed(item)->isChecked()) << item;
  EXPECT_EQ(options().portBase, 956);
  click("LPT1");
  EXPECT_TRUE(test::child<QAction>(window.get(), "LPT1")->isChecked());
  EXPECT_EQ(options().portBase, 0x378);
}

TEST_F(MainMenu, LockedCommentsFromTheSettingsDisableTheCommentBox) {
  window.reset();
  writeSettingsText("[SETTINGS]\nLOCKCOMMENTS=1\n");
  window = std::make_unique<MainWindow>();
  EXPECT_TRUE(test::child<QComboBox>(window->gameListPane, "comComment")->isEnabled())
      << "settings are read at the first show";
  window->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(test::child<QAction>(window.get(), "LockComments1")->isChecked());
  EXPECT_FALSE(test::child<QComboBox>(window->gameListPane, "comComment")->isEnabled());
}

// The kernel's parallel ports beyond LPT1 and LPT2 (a PCIe card at 0xDC00, one at 0x3010) are
// offered with their base addresses, and any other base through a dialog. PORT keeps the number.
class PortChoices : public MainMenu {
protected:
  void SetUp() override {
    ASSERT_TRUE(proc.isValid());
    for (const auto& [name, base] : {std::pair{"parport0", "888\t1912\n"}, std::pair{"parport1", "56320\t0\n"},
                                     std::pair{"parport2", "12304\t0\n"}}) {
      QDir(proc.path()).mkpath(name);
      test::writeFile(QDir(proc.path()).filePath(QString(name) + "/base-addr"), base);
    }
    saved = qgetenv("QUELMIX_PARPORT_PROC");
    qputenv("QUELMIX_PARPORT_PROC", proc.path().toLocal8Bit());
    MainMenu::SetUp();
  }
  void TearDown() override {
    MainMenu::TearDown();
    qputenv("QUELMIX_PARPORT_PROC", saved);
  }
  QStringList portItems() {
    QStringList names;
    for (QAction* a : test::child<QMenu>(window.get(), "Port1")->actions()) names << a->objectName() + "=" + a->text();
    return names;
  }
  QTemporaryDir proc;
  QByteArray saved;
};

TEST_F(PortChoices, OffersTheKernelsOtherPortsWithTheirBases) {
  EXPECT_EQ(portItems(), (QStringList{"LPT1=LPT&1 (378)", "LPT2=LPT &2 (278)", "Parport1=/dev/parport1 (DC00)",
                                      "Parport2=/dev/parport2 (3010)", "OtherBaseAddress1=Other base address...",
                                      "SimulatedProgrammer1=&Simulated programmer"}));
  struct Step {
    const char* click;
    std::uint16_t base;
  };
  for (const Step& step : {Step{"Parport1", 0xDC00}, Step{"LPT2", 0x278}, Step{"Parport2", 0x3010}}) {
    click(step.click);
    EXPECT_EQ(options().portBase, step.base) << step.click;
    EXPECT_FALSE(options().useSimulator);
    for (const char* item : {"LPT1", "LPT2", "Parport1", "Parport2", "SimulatedProgrammer1"})
      EXPECT_EQ(actionNamed(item)->isChecked(), QString(item) == step.click) << "after " << step.click << ": " << item;
  }
  window.reset();  // the choice is stored in PORT, in decimal as always
  EXPECT_EQ(stored("SETTINGS", "PORT"), "12304");
  window = std::make_unique<MainWindow>();
  window->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(actionNamed("Parport2")->isChecked());
}

TEST_F(PortChoices, OtherBaseAddressAsksForAHexNumber) {
  struct Case {
    const char* typed;   // "" : cancelled
    std::uint16_t base;  // the port afterwards
    bool refused;
  };
  click("SimulatedProgrammer1");
  const Case cases[] = {
      {"", 0x378, false},    {"zz", 0x378, true},       {"0", 0x378, true},        {"FFFC", 0x378, true},
      {"3bc", 0x3BC, false}, {"0xDC00", 0xDC00, false}, {" 3010 ", 0x3010, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    answers.boxes.clear();
    answers.textAnswers = QStringList{c.typed};
    click("OtherBaseAddress1");
    ASSERT_FALSE(answers.textLabels.isEmpty());
    EXPECT_EQ(answers.textLabels.last(), "Base address of the parallel port, in hexadecimal (such as DC00):");
    EXPECT_EQ(answers.errors().size(), c.refused ? 1 : 0) << answers.texts().join('|').toStdString();
    if (c.refused || !*c.typed) {
      EXPECT_TRUE(options().useSimulator) << "a refused or cancelled answer changes nothing";
      continue;
    }
    EXPECT_EQ(options().portBase, c.base);
    EXPECT_FALSE(options().useSimulator);
    EXPECT_EQ(actionNamed("Parport2")->isChecked(), c.base == 0x3010) << "a listed base ticks its device";
    EXPECT_FALSE(actionNamed("SimulatedProgrammer1")->isChecked());
    click("SimulatedProgrammer1");
  }
}

TEST_F(MainMenu, WindowsNTPatchSaysWhatItDoesOnLinux) {
  QAction* patch = actionNamed("WindowsNTPatch1");
  EXPECT_TRUE(patch->isEnabled());
  EXPECT_EQ(patch->toolTip(),
            "On Linux: reach the port registers directly (ioperm, needs CAP_SYS_RAWIO) before trying ppdev.");
  click("WindowsNTPatch1");
  EXPECT_TRUE(options().directIoFirst);
  click("WindowsNTPatch1");
  EXPECT_FALSE(options().directIoFirst);
}

// The Emulator and GBPack dialogs open where the program chosen now is, with its name filled in;
// with none chosen (or its folder gone), in the folder the game list shows.
TEST_F(MainMenu, ProgramDialogsOpenWhereTheChosenProgramIs) {
  QTemporaryDir dir;
  const QString tools = QDir(dir.path()).filePath("tools");
  QDir().mkpath(tools);
  struct Case {
    const char* item;
    QString* option;
    QString value;
    QString folder, name;
  };
  const QString romFolder = window->directoryPane->directory();
  const Case cases[] = {
      {"EmulatorFilename1", &options().emulatorFileName, tools + "/mgba", tools, "mgba"},
      {"EmulatorFilename1", &options().emulatorFileName, "", romFolder, ""},
      {"EmulatorFilename1", &options().emulatorFileName, dir.path() + "/gone/emu", romFolder, ""},
      {"GameMenuFilename1", &options().gbPackFileName, tools + "/gbpack.gb", tools, "gbpack.gb"},
      {"GameMenuFilename1", &options().gbPackFileName, "", romFolder, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " with " + c.value.toStdString());
    *c.option = c.value;
    answers.fileDialogs.clear();
    click(c.item);  // cancelled
    ASSERT_EQ(answers.fileDialogs.size(), 1u);
    EXPECT_EQ(answers.fileDialogs[0].folder, c.folder);
    EXPECT_EQ(answers.fileDialogs[0].name, c.name);
    EXPECT_EQ(*c.option, c.value) << "a cancelled dialog changes nothing";
  }
}

}  // namespace
