/*
 * Checks how settings travel from the INI file into the main window and options(), and back into
 * the file when the window ends. A typical test writes a file, calls start(), looks at the window
 * and options(), calls exit() and then reads the file again through stored(). The table from
 * ownValues() feeds the file text, the checks after the load and the checks after the close, so
 * the three cannot drift apart. options() outlives a window, so a test that opens a second one
 * resets it first where the values must come from the file. The integer rules and the placement
 * arithmetic are tested on their own, without a window.
 */
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QScreen>
#include <QTextEdit>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <algorithm>
#include <functional>
#include <memory>

#include "gui/ChildWidget.h"
#include "support/AppTestSupport.h"
#include "core/common/QuelmixError.h"
#include "core/common/SettingsFile.h"
#include "gui/panes/MessagesPane.h"
#include "gui/kit/Pane.h"
#include "gui/main/MainWindow.h"
#include "gui/kit/WindowPlacement.h"
#include "gui/panes/GameListPane.h"

using namespace quelmix;

namespace {

// A text that breaks the rules yields the caller's default as a whole; no leading part of it is
// used, so "12 " and "1e3" do not give 12 and 1.
TEST(ParseInteger, FollowsTheStoredTextRules) {
  struct Case {
    const char* text;
    // The smallest int stands in the table as -2147483647 - 1, because 2147483648 does not fit an
    // int and the minus sign would be applied only afterwards.
    int expected;
  };
  // No row expects -77 as a parsed number, so a fallback cannot be mistaken for a result.
  const int def = -77;
  // 0x3BC is 3*256 + 11*16 + 12 = 956. Spaces may lead a decimal number but not a 0x one, and a
  // tab is not accepted as a space. Hex digits fill a 32-bit pattern, so 0xFFFFFFFF is -1, while
  // 0x100000000 needs a 33rd bit and is refused. Decimal text must lie in the int range, so
  // 4294967295, the same bits as 0xFFFFFFFF, is refused too.
  const Case cases[] = {
      {"956", 956},
      {"0x3BC", 956},
      {"0X3bc", 956},
      {"0x", def},
      {"0X", def},
      {"$1F", 31},
      {"$", def},
      {" -5", -5},
      {"+7", 7},
      {"   42", 42},
      {"12 ", def},
      {"", def},
      {"abc", def},
      {"0x-5", def},
      {"$ 1F", def},
      {"0x1F ", def},
      {" 0x10", def},
      {"- 5", def},
      {"+-5", def},
      {"\t5", def},
      {"0xFFFFFFFF", -1},
      {"0x100000000", def},
      {"2147483647", 2147483647},
      {"2147483648", def},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", def},
      {"4294967295", def},
      {"1e3", def},
      {"１２", def},
  };
  // The texts are decoded as UTF-8 because the last row holds full-width digits, which must not
  // count as digits.
  for (const Case& c : cases)
    EXPECT_EQ(SettingsFile::parseInteger(QString::fromUtf8(c.text), def), c.expected) << '"' << c.text << '"';
}

// The main window's own values in their reading order, each with a stored text that differs
// from the default and a check that it was applied.
struct OwnValue {
  const char* section;
  // Names are unique across both sections, which lets ownValuesText() replace a value by its name
  // alone.
  const char* name;
  const char* stored;
  // Returns a bool instead of using EXPECT, so that a test can also demand that a value was not
  // applied. Some checks ignore the window and look at options() only.
  std::function<bool(MainWindow&)> applied;
};

// Rows of one section must stay together, since ownValuesText() starts a new header whenever the
// section changes. SETTINGS comes last, so a line appended to the full text falls into that
// section.
const std::vector<OwnValue>& ownValues() {
  // Built once and returned by reference, so references that the tests hold stay valid for the
  // whole run.
  static const std::vector<OwnValue> values = {
      {"WINDOWPOS", "LEFT", "10", [](MainWindow& w) { return w.geometry().left() == 10; }},
      {"WINDOWPOS", "TOP", "20", [](MainWindow& w) { return w.geometry().top() == 20; }},
      {"WINDOWPOS", "WIDTH", "700", [](MainWindow& w) { return w.geometry().width() == 700; }},
      {"WINDOWPOS", "HEIGHT", "500", [](MainWindow& w) { return w.geometry().height() == 500; }},
      {"SETTINGS", "WINDOWSNTPATCH", "1",
       [](MainWindow& w) {
         // The menu tick and the option are checked together, because either could be set without
         // the other.
         return test::child<QAction>(&w, "WindowsNTPatch1")->isChecked() && options().directIoFirst;
       }},
      {"SETTINGS", "LOCKCOMMENTS", "1",
       [](MainWindow& w) {
         return test::child<QAction>(&w, "LockComments1")->isChecked() &&
                !test::child<QComboBox>(w.gameListPane, "comComment")->isEnabled();
       }},
      {"SETTINGS", "EMULATOR", "/opt/vgb/vgb.exe",
       [](MainWindow&) { return options().emulatorFileName == "/opt/vgb/vgb.exe"; }},
      {"SETTINGS", "PORT", "632", [](MainWindow&) { return options().portBase == 0x278; }},
      {"SETTINGS", "EMULATORINCLUDEQUOTES", "0", [](MainWindow&) { return !options().emulatorIncludeQuotes; }},
      {"SETTINGS", "GBPack", "/opt/gbpack/menu.gb",
       [](MainWindow&) { return options().gbPackFileName == "/opt/gbpack/menu.gb"; }},
      {"SETTINGS", "SIMULATOR", "1",
       [](MainWindow& w) {
         return options().useSimulator && test::child<QAction>(&w, "SimulatedProgrammer1")->isChecked();
       }},
  };
  return values;
}

// Fixture that holds one main window at a time and plays a program run with start() and exit(),
// several times within a test if needed.
class Settings : public test::AppTest {
protected:
  // Writes the INI text of the own values; raw replaces the text of the named values.
  static QByteArray ownValuesText(const std::map<QString, QByteArray>& raw = {}, const QString& skipSection = {}) {
    QByteArray text;
    QString section;
    for (const OwnValue& v : ownValues()) {
      // Leaves out the header as well as the values, so the section is missing from the file, not
      // just empty.
      if (v.section == skipSection) continue;
      if (v.section != section) {
        section = v.section;
        text += "[" + section.toUtf8() + "]\n";
      }
      // A replacement goes in raw, without quoting or escaping, so a test can plant text that
      // QSettings reads as a list or as a typed value.
      const auto it = raw.find(v.name);
      text += QByteArray(v.name) + "=" + (it != raw.end() ? it->second : QByteArray(v.stored)) + "\n";
    }
    return text;
  }
  // The settings file and options() must be set up before this call. Showing the window and
  // handling the pending events completes the load, so the checks can follow at once.
  void start() {
    window = std::make_unique<MainWindow>();
    window->show();
    QCoreApplication::processEvents();
  }
  // Closing first takes the way a user ends the program; the reset then destroys the window, so
  // what the destructor does has also happened when this returns.
  void exit() {
    window->close();
    window.reset();
  }
  // Where the first start opens the window: the designed 268,249 600x452, grown where the
  // desktop's fonts need more.
  static QRect firstStartPlacement() {
    // A temporary window that is never shown gives the placement. It must be asked for while no
    // WINDOWPOS values are stored. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    const QRect placement = MainWindow().geometry();
    EXPECT_EQ(placement.topLeft(), QPoint(268, 249));
    EXPECT_EQ(placement.size().expandedTo(QSize(600, 452)), placement.size());
    return placement;
  }
  // Null before start() and after exit(). A test may end with the window open; the fixture then
  // destroys it before the AppTest base.
  std::unique_ptr<MainWindow> window;
};

TEST_F(Settings, FirstStartUsesDefaultsAndWritesEveryOwnValueAtExit) {
  start();
  // This creates and destroys a second window, and the file must still not exist further down: a
  // window that was never shown writes no settings.
  const QRect first = firstStartPlacement();
  EXPECT_EQ(window->geometry(), first);
  EXPECT_TRUE(test::child<QAction>(window.get(), "LPT1")->isChecked());
  EXPECT_FALSE(test::child<QAction>(window.get(), "LPT2")->isChecked());
  EXPECT_FALSE(test::child<QAction>(window.get(), "SimulatedProgrammer1")->isChecked());
  EXPECT_FALSE(test::child<QAction>(window.get(), "WindowsNTPatch1")->isChecked());
  EXPECT_FALSE(test::child<QAction>(window.get(), "LockComments1")->isChecked());
  EXPECT_TRUE(test::child<QComboBox>(window->gameListPane, "comComment")->isEnabled());
  EXPECT_EQ(options().portBase, 0x378);
  EXPECT_FALSE(options().directIoFirst);
  EXPECT_TRUE(options().emulatorIncludeQuotes);
  EXPECT_TRUE(options().emulatorFileName.isEmpty());
  EXPECT_TRUE(options().gbPackFileName.isEmpty());
  EXPECT_FALSE(QFile::exists(AppPaths::settingsFile())) << "nothing is written before exit";
  EXPECT_EQ(QFileInfo(AppPaths::settingsFile()).absolutePath(), AppPaths::dataDir()) << "--data-dir holds the settings";
  exit();

  // The two texts are named variables because the table below keeps only pointers into them;
  // temporaries would be gone before the loop runs.
  const QByteArray widthText = QByteArray::number(first.width());
  const QByteArray heightText = QByteArray::number(first.height());
  // PORT is written in decimal: 0x378 is 3*256 + 7*16 + 8 = 888. The empty paths are listed too,
  // though stored() alone may not tell an empty value from an absent one.
  const std::vector<std::tuple<const char*, const char*, const char*>> written = {
      {"WINDOWPOS", "LEFT", "268"},
      {"WINDOWPOS", "TOP", "249"},
      {"WINDOWPOS", "WIDTH", widthText.constData()},
      {"WINDOWPOS", "HEIGHT", heightText.constData()},
      {"SETTINGS", "WINDOWSNTPATCH", "0"},
      {"SETTINGS", "LOCKCOMMENTS", "0"},
      {"SETTINGS", "EMULATOR", ""},
      {"SETTINGS", "PORT", "888"},
      {"SETTINGS", "EMULATORINCLUDEQUOTES", "1"},
      {"SETTINGS", "GBPack", ""},
      {"SETTINGS", "SIMULATOR", "0"},
  };
  for (auto [section, name, text] : written) EXPECT_EQ(stored(section, name), text) << section << "/" << name;
}

TEST_F(Settings, StoredValuesAreAppliedAndWrittenBackUnchanged) {
  writeSettingsText(ownValuesText());
  start();
  for (const OwnValue& v : ownValues()) EXPECT_TRUE(v.applied(*window)) << v.name;
  EXPECT_FALSE(test::child<QAction>(window.get(), "LPT1")->isChecked());
  EXPECT_FALSE(test::child<QAction>(window.get(), "LPT2")->isChecked()) << "the simulator is the ticked port";
  exit();
  // The stored texts of the table are already in the form the window writes, decimal numbers and 0
  // or 1, so they must come back letter for letter.
  for (const OwnValue& v : ownValues()) EXPECT_EQ(stored(v.section, v.name), v.stored) << v.name;
}

TEST_F(Settings, StoredTextsAreReadByTheIntegerRulesAndWrittenBackInDecimal) {
  struct Case {
    const char* name;
    const char* stored;
    std::function<void(MainWindow&)> check;
    const char* writtenBack;
  };
  const std::vector<Case> cases = {
      {"PORT", "0x3BC",
       [](MainWindow& w) {
         // 0x3BC is neither the base of LPT1 nor that of LPT2, so it is kept and used but no LPT
         // entry is ticked.
         EXPECT_EQ(options().portBase, 956);
         EXPECT_FALSE(test::child<QAction>(&w, "LPT1")->isChecked());
         EXPECT_FALSE(test::child<QAction>(&w, "LPT2")->isChecked());
       },
       "956"},
      {"PORT", "abc",
       [](MainWindow& w) {
         // Unreadable text gives the default base, and the close then replaces "abc" in the file
         // by 888.
         EXPECT_EQ(options().portBase, 888);
         EXPECT_TRUE(test::child<QAction>(&w, "LPT1")->isChecked());
       },
       "888"},
      {"PORT", "$278",
       [](MainWindow& w) {
         EXPECT_EQ(options().portBase, 0x278);
         EXPECT_TRUE(test::child<QAction>(&w, "LPT2")->isChecked());
         EXPECT_FALSE(test::child<QAction>(&w, "LPT1")->isChecked());
       },
       "632"},
      {"PORT", "0x10378",  // the base is 16 bits
       [](MainWindow& w) {
         // 0x10378 is 66424; without its 17th bit 0x378 remains, which is 888. The reduced number
         // is what ticks LPT1 and what is written back.
         EXPECT_EQ(options().portBase, 0x378);
         EXPECT_TRUE(test::child<QAction>(&w, "LPT1")->isChecked());
       },
       "888"},
      {"WINDOWSNTPATCH", "2",
       [](MainWindow& w) {
         // Any number other than zero turns the switch on, as 2 does here, and the close writes it
         // as 1.
         EXPECT_TRUE(test::child<QAction>(&w, "WindowsNTPatch1")->isChecked());
         EXPECT_TRUE(options().directIoFirst);
       },
       "1"},
      {"EMULATORINCLUDEQUOTES", "-1", [](MainWindow&) { EXPECT_TRUE(options().emulatorIncludeQuotes); }, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.stored);
    // Without the reset a value from the case before would still be in options() and could pass
    // for one just loaded, or hide that the default was used.
    options() = SharedOptions{};
    writeSettingsText(QByteArray("[SETTINGS]\n") + c.name + "=" + c.stored + "\n");
    start();
    c.check(*window);
    exit();
    EXPECT_EQ(stored("SETTINGS", c.name), c.writtenBack);
  }
}

TEST_F(Settings, EachSectionStandsAlone) {
  // With no stored placement the window must open as at a first start, while the values in
  // SETTINGS are still applied.
  writeSettingsText(ownValuesText({}, "WINDOWPOS"));
  start();
  EXPECT_EQ(window->geometry(), firstStartPlacement());
  for (const OwnValue& v : ownValues()) {
    if (QString(v.section) == "SETTINGS") {
      EXPECT_TRUE(v.applied(*window)) << v.name;
    }
  }
  exit();

  // The first half left port 0x278 in options(); the reset makes 0x378 below prove that a missing
  // section gives the default.
  options() = SharedOptions{};
  writeSettingsText(ownValuesText({}, "SETTINGS"));
  start();
  EXPECT_EQ(window->geometry(), QRect(10, 20, 700, 500));
  EXPECT_EQ(options().portBase, 0x378);
  EXPECT_TRUE(test::child<QAction>(window.get(), "LPT1")->isChecked());
  EXPECT_FALSE(test::child<QAction>(window.get(), "LockComments1")->isChecked());
}

// A value QSettings reads as a list (a comma left unquoted by a hand edit or an older version)
// is the text it was; the load goes on and the close writes every value back.
TEST_F(Settings, AnUnquotedCommaIsTheTextItWasAndNothingIsLostAtTheClose) {
  // QSettings splits such a value at the commas and drops the spaces around the parts. Joining
  // with a comma and a space restores the first path exactly but turns "gb,pack" into "gb, pack".
  // The DAT line lands in SETTINGS, the last section written.
  writeSettingsText(ownValuesText({{"EMULATOR", "/opt/Emu, Deluxe/emu"}, {"GBPack", "/opt/gb,pack/menu.gb"}}) +
                    "DAT=/data/known, good.dat\n");
  start();
  EXPECT_EQ(options().emulatorFileName, "/opt/Emu, Deluxe/emu");
  EXPECT_EQ(options().gbPackFileName, "/opt/gb, pack/menu.gb") << "the parts joined with \", \"";
  EXPECT_EQ(options().datFileName, "/data/known, good.dat");
  // SIMULATOR is read after both paths, so its check shows that the list values did not stop the
  // load.
  for (const OwnValue& v : ownValues())
    if (QString(v.name) != "EMULATOR" && QString(v.name) != "GBPack") {
      EXPECT_TRUE(v.applied(*window)) << v.name;
    }
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('\n').toStdString();
  exit();
  EXPECT_EQ(stored("SETTINGS", "EMULATOR"), "/opt/Emu, Deluxe/emu");
  EXPECT_EQ(stored("SETTINGS", "GBPack"), "/opt/gb, pack/menu.gb");
  EXPECT_EQ(stored("SETTINGS", "DAT"), "/data/known, good.dat");
  EXPECT_EQ(stored("SETTINGS", "SIMULATOR"), "1");
  // The file itself is read here, because stored() would not show the quotes. They make the next
  // load see one text instead of a list.
  EXPECT_TRUE(test::readFile(AppPaths::settingsFile()).contains("EMULATOR=\"/opt/Emu, Deluxe/emu\"")) << "quoted now";
}

// A value that is no text at all (a rectangle, a blob) keeps its default and is reported once
// with its name; every other value loads, and the close leaves that value in the file as it is.
TEST_F(Settings, AValueThatIsNoTextIsReportedOnceAndLeftInTheFile) {
  const auto& values = ownValues();
  // Each value takes its turn as the unreadable one, so no place in the reading order may stop the
  // values after it.
  for (size_t bad = 0; bad < values.size(); ++bad) {
    SCOPED_TRACE(values[bad].name);
    options() = SharedOptions{};
    // The boxes pile up over the rounds; clearing them lets the count below speak for this load
    // alone.
    answers.boxes.clear();
    // @Rect and @Size are the INI forms in which QSettings stores a QRect and a QSize. VIEWSTYLE
    // is unreadable in every round, to show that problems from different readers share one box.
    writeSettingsText(ownValuesText({{values[bad].name, "@Rect(1 2 3 4)"}}) + "[GAMELIST]\nVIEWSTYLE=@Size(5 6)\n");
    start();
    for (size_t i = 0; i < values.size(); ++i)
      if (i != bad) {
        EXPECT_TRUE(values[i].applied(*window)) << values[i].name;
      }
    // This works because each stored text differs from its default.
    EXPECT_FALSE(values[bad].applied(*window));
    // In the round for PORT the default 0x378 stays; in the others the stored 632, which is 0x278,
    // is in use.
    EXPECT_TRUE(options().portBase == 0x378 || options().portBase == 0x278);
    // ASSERT, because the next line takes the first text and must not run on an empty list.
    ASSERT_EQ(answers.texts().size(), 1) << "one box for the load";
    const QString box = answers.texts()[0];
    // Two reports are expected: one for the value of this round and one for VIEWSTYLE.
    EXPECT_EQ(box.count("The setting "), 2) << box.toStdString();
    EXPECT_TRUE(box.contains(QString("The setting %1 in section %2 of ").arg(values[bad].name, values[bad].section)))
        << box.toStdString();
    EXPECT_TRUE(box.contains("The setting VIEWSTYLE in section GAMELIST")) << box.toStdString();
    const auto& history = window->messagesPane->history();
    EXPECT_TRUE(std::any_of(history.begin(), history.end(), [&](const PostedMessage& m) {
      return m.text.contains(QString("The setting %1 in").arg(values[bad].name));
    }));
    exit();
    EXPECT_EQ(answers.texts().size(), 1) << "not again at the close";
    // QSettings is asked directly so that the typed value can be compared: the close must leave a
    // real QRect, not its text. It is opened after exit(), when the writing is done.
    const QSettings file(AppPaths::settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QString(values[bad].section) + "/" + values[bad].name), QVariant(QRect(1, 2, 3, 4)));
    EXPECT_EQ(file.value("GAMELIST/VIEWSTYLE"), QVariant(QSize(5, 6)));
    for (size_t i = 0; i < values.size(); ++i)
      if (i != bad) {
        EXPECT_EQ(stored(values[i].section, values[i].name), values[i].stored) << values[i].name;
      }
  }
}

// A value changed in the window is written, also over one that could not be read.
TEST_F(Settings, AValueThatIsNoTextGivesWayToTheUsersNewChoice) {
  writeSettingsText("[SETTINGS]\nEMULATOR=@Rect(1 2 3 4)\n");
  // Answers are laid out before the action is triggered, so no real dialog waits for a click.
  answers.fileAnswers = {"/games/new-emu"};
  answers.yesNoAnswers = {true};
  start();
  window->findChild<QAction*>("EmulatorFilename1")->trigger();
  exit();
  EXPECT_EQ(stored("SETTINGS", "EMULATOR"), "/games/new-emu");
}

TEST_F(Settings, PathWithCommaSurvivesTheRoundTrip) {
  answers.fileAnswers = {"/games/emu, v2.exe"};
  answers.yesNoAnswers = {false};
  start();
  window->findChild<QAction*>("EmulatorFilename1")->trigger();
  // The port is changed too, so that the second start can show a value other than the default
  // being read after the path with the comma.
  test::child<QAction>(window.get(), "LPT2")->trigger();
  exit();
  // Clears what the first run left, so the path and the port below can only come from the file.
  options() = SharedOptions{};
  start();
  EXPECT_EQ(options().emulatorFileName, "/games/emu, v2.exe");
  EXPECT_EQ(options().portBase, 0x278) << "the load went on past the path";
#ifdef Q_OS_WIN
  EXPECT_FALSE(options().emulatorIncludeQuotes);
#else
  EXPECT_TRUE(options().emulatorIncludeQuotes) << "not asked here: the default stays";
#endif
}

TEST_F(Settings, SettingsThatCannotBeWrittenAreReportedAndTheProgramGoesOn) {
  const QString dataDir = AppPaths::dataDir();
  QTemporaryDir temp;
  // A plain file cannot have a folder inside it, so the data folder under it can be neither
  // created nor written, whatever rights the user has.
  const QString blocker = test::writeFile(temp.filePath("not-a-folder"), QByteArray());
  AppPaths::setDataDir(blocker + "/data");
  start();
  exit();
  // Put back before the ASSERT below, which leaves the test at once when it fails and would
  // otherwise leave the wrong folder set.
  AppPaths::setDataDir(dataDir);
  // The game list's cache file cannot be written there either; it says so after the settings.
  ASSERT_EQ(answers.texts().size(), 2);
  EXPECT_TRUE(answers.texts()[0].startsWith("Could not write settings")) << answers.texts()[0].toStdString();
  EXPECT_TRUE(answers.texts()[1].contains("gbcache.ini")) << answers.texts()[1].toStdString();
}

TEST_F(Settings, PortChosenOnTheCommandLineIsNeitherOverriddenNorStored) {
  writeSettingsText("[SETTINGS]\nPORT=632\nSIMULATOR=0\n");
  // Set before start(), as options from a command line would be, so the load finds the choice
  // already made.
  options().useSimulator = true;
  options().forcedFromCommandLine = true;
  start();
  EXPECT_TRUE(options().useSimulator);
  // The stored 632 would have given 0x278; the default shows that the stored port was skipped, not
  // just outweighed by the simulator.
  EXPECT_EQ(options().portBase, 0x378);
  EXPECT_TRUE(test::child<QAction>(window.get(), "SimulatedProgrammer1")->isChecked());
  EXPECT_FALSE(test::child<QAction>(window.get(), "LPT2")->isChecked());
  exit();
  EXPECT_EQ(stored("SETTINGS", "PORT"), "632");
  EXPECT_EQ(stored("SETTINGS", "SIMULATOR"), "0");

  // Picking a port in the menu is the user's own choice, and that is stored.
  options() = SharedOptions{};
  options().useSimulator = true;
  options().forcedFromCommandLine = true;
  start();
  test::child<QAction>(window.get(), "LPT1")->trigger();
  EXPECT_FALSE(options().useSimulator);
  exit();
  // The menu choice replaces the stored 632 by 888, the decimal form of LPT1's 0x378, although the
  // run began with a forced port.
  EXPECT_EQ(stored("SETTINGS", "PORT"), "888");
  EXPECT_EQ(stored("SETTINGS", "SIMULATOR"), "0");
}

// A device and a menu program named on the command line hold for the run; the stored ones stay.
TEST_F(Settings, DeviceAndMenuProgramFromTheCommandLineAreNotStored) {
  writeSettingsText("[SETTINGS]\nPORT=632\nSIMULATOR=0\nGBPack=/stored/gbpack.gb\n");
  // The device is a third kind of port beside the LPT bases and the simulator, so no entry of the
  // three is ticked while it is in use.
  options().portDevice = "/dev/parport1";
  options().forcedFromCommandLine = true;
  options().gbPackFileName = "/run/menu.gb";
  options().gbPackFromCommandLine = true;
  start();
  EXPECT_EQ(options().gbPackFileName, "/run/menu.gb");
  EXPECT_FALSE(test::child<QAction>(window.get(), "LPT1")->isChecked());
  EXPECT_FALSE(test::child<QAction>(window.get(), "LPT2")->isChecked());
  EXPECT_FALSE(test::child<QAction>(window.get(), "SimulatedProgrammer1")->isChecked());
  exit();
  EXPECT_EQ(stored("SETTINGS", "PORT"), "632");
  EXPECT_EQ(stored("SETTINGS", "GBPack"), "/stored/gbpack.gb");

  // Picking LPT2 in the menu leaves the device.
  start();
  // options() is not reset before this second start, so the device from the first run is there for
  // the menu choice to clear.
  test::child<QAction>(window.get(), "LPT2")->trigger();
  EXPECT_TRUE(options().portDevice.isEmpty());
  EXPECT_EQ(options().portBase, 0x278);
  exit();
}

TEST(KeptOn, MovesAndShrinksTheLeastThatPutsTheWindowOnTheScreen) {
  struct Case {
    const char* what;
    QRect wanted, available;
    // Left out in most rows, which gives an invalid QSize of -1 by -1 that no real size falls
    // below.
    QSize minimum;
    QRect kept;
  };
  const QRect screen(0, 0, 1024, 768);
  // A window too far right or low moves back until its edge meets the area: 1024 - 600 = 424 and
  // 768 - 452 = 316. It shrinks only where it is larger than the area, so 1500 becomes 1024. The
  // minimum wins over the area: in 512x384 the window shrinks just to 560x420 and starts at the
  // area's corner, running over on the right and below.
  const Case cases[] = {
      {"fits", QRect(10, 20, 600, 452), screen, {}, QRect(10, 20, 600, 452)},
      {"whole screen", screen, screen, {}, screen},
      {"far right and below", QRect(99999, 99999, 600, 452), screen, {}, QRect(424, 316, 600, 452)},
      {"just over the right edge", QRect(500, 100, 600, 452), screen, {}, QRect(424, 100, 600, 452)},
      {"left of and above", QRect(-5000, -40, 600, 452), screen, {}, QRect(0, 0, 600, 452)},
      {"larger than the screen", QRect(268, 249, 1200, 900), screen, {}, screen},
      {"wider only", QRect(100, 100, 1500, 300), screen, {}, QRect(0, 100, 1024, 300)},
      {"a panel above the area", QRect(0, 0, 1024, 768), QRect(0, 32, 1024, 736), {}, QRect(0, 32, 1024, 736)},
      {"a second screen to the right",
       QRect(100, 100, 600, 452),
       QRect(1280, 0, 1024, 768),
       {},
       QRect(1280, 100, 600, 452)},
      {"minimum larger than the screen", QRect(100, 100, 600, 452), QRect(0, 0, 512, 384), QSize(560, 420),
       QRect(0, 0, 560, 420)},
  };
  for (const Case& c : cases) EXPECT_EQ(keptOn(c.wanted, c.available, c.minimum), c.kept) << c.what;
}

// A placement from a screen that is gone opens the window on this one; the stored values stay
// as they were, for the day that screen is back, unless the user moves or resizes the window.
TEST_F(Settings, StoredPlacementOffTheScreenIsKeptOnItAndWrittenBackUntilTheWindowMoves) {
  writeSettingsText("[WINDOWPOS]\nLEFT=99999\nTOP=-99999\nWIDTH=5000\nHEIGHT=452\n");
  start();
  const QRect available = window->screen()->availableGeometry();
  const QRect frame = window->frameGeometry();  // the window with the frame the platform adds
  // The frame is checked, not just the contents, since a title bar outside the screen could not be
  // reached.
  EXPECT_TRUE(available.contains(frame)) << ::testing::PrintToString(frame);
  EXPECT_EQ(frame.width(), available.width());
  // (Taken up to the window's smallest height where the desktop's fonts need more.)
  EXPECT_EQ(window->height(), std::max(452, window->minimumHeight()));
  exit();
  // The window was open at another place and size, yet the numbers from the file are written back,
  // not the ones in use.
  for (auto [name, text] : {std::pair{"LEFT", "99999"}, {"TOP", "-99999"}, {"WIDTH", "5000"}, {"HEIGHT", "452"}})
    EXPECT_EQ(stored("WINDOWPOS", name), text) << name;

  start();
  // Seven pixels down changes only the top, but the whole placement then counts as the user's: the
  // width written is the one in use, no longer 5000.
  window->move(window->pos() + QPoint(0, 7));
  // Taken after the move and without the frame, because geometry() is what the stored values
  // describe.
  const QRect moved = window->geometry();
  exit();
  EXPECT_EQ(stored("WINDOWPOS", "TOP"), QString::number(moved.top()));
  EXPECT_EQ(stored("WINDOWPOS", "WIDTH"), QString::number(moved.width()));
}

TEST_F(Settings, DestroyingTheShownWindowWithoutClosingWritesTheSettings) {
  start();
  window->resize(640, 480);
  // The destructor alone must write the new size, which differs from both stored and default
  // values.
  window.reset();  // no close first
  EXPECT_EQ(stored("WINDOWPOS", "WIDTH"), "640");
  EXPECT_EQ(stored("WINDOWPOS", "HEIGHT"), "480");
}

// Panes that keep settings get the open store in list order: each its callback first, then its
// load; at exit their saves in the same order, then they are freed in that order.
class RecordingPane : public Pane {
public:
  // The log is not owned and must outlive the pane, since the destructor still writes to it.
  RecordingPane(QWidget* owner, QString name, QStringList* log, bool failLoad = false)
      : Pane(owner), name_(std::move(name)), log_(log), failLoad_(failLoad) {}
  ~RecordingPane() override {
    *log_ << "free " + name_;
    // Sending a message this late must do no harm, even with nobody left to show it.
    statusMessage(kMessageProgress, "last words of " + name_);  // the message pane is gone by now
  }
  // Lets a pane look at its successor during its own load. If that one has no callback yet,
  // callbacks are set pane by pane and not for all panes up front. Null for the last pane, which
  // logs "unset".
  RecordingPane* next = nullptr;
  void loadSettings(SettingsFile& settings) override {
    *log_ << QString("load %1 own callback %2 next callback %3")
                 .arg(name_)
                 .arg(onStatusMessage ? "set" : "unset")
                 .arg(next && next->onStatusMessage ? "set" : "unset");
    // Thrown after the "load" entry and before "read", so a failed pane leaves just the first of
    // the two in the log.
    if (failLoad_) throw QuelmixError("Cannot read " + name_.toStdString());
    *log_ << "read " + settings.readString("TEST", name_, "none");
  }
  void saveSettings(SettingsFile& settings) override {
    *log_ << "save " + name_;
    settings.writeString("TEST", name_, "saved " + name_);
  }

private:
  QString name_;
  QStringList* log_;
  bool failLoad_;
};

TEST_F(Settings, PanesLoadAfterTheirCallbackSaveInListOrderAndAreFreedInListOrder) {
  // Only the second pane has a stored value; the third must fall back to "none".
  writeSettingsText("[TEST]\nsecond=stored second\n");
  QStringList log;
  QFrame hostA, hostB, hostC;
  // start() is not used, because the panes have to be in the list before the window is shown and
  // loads them.
  window = std::make_unique<MainWindow>();
  auto* first = Pane::createDocked<RecordingPane>(window.get(), &hostA, "first", &log, true);
  auto* second = Pane::createDocked<RecordingPane>(window.get(), &hostB, "second", &log);
  auto* third = Pane::createDocked<RecordingPane>(window.get(), &hostC, "third", &log);
  first->next = second;
  second->next = third;
  for (Pane* pane : {first, second, third}) window->paneList.push_back(pane);
  window->show();
  QCoreApplication::processEvents();

  EXPECT_EQ(log, QStringList({"load first own callback set next callback unset",
                              "load second own callback set next callback unset", "read stored second",
                              "load third own callback set next callback unset", "read none"}));
  EXPECT_EQ(answers.texts(), QStringList{"Cannot read first"}) << "a pane's failed load is reported, the rest go on";
  EXPECT_TRUE(test::child<QTextEdit>(window->messagesPane, "reditMessages")->toPlainText().startsWith("Quelmix V2.2"))
      << "banner after the loads";
  // Drops the entries of the load, so the next comparison covers the close alone.
  log.clear();
  // Must come before the end of the test: the panes write to log while they are freed, and log is
  // a local variable.
  exit();
  // The pane whose load failed is saved like the others, and all saves are done before the first
  // pane is freed.
  EXPECT_EQ(log, QStringList({"save first", "save second", "save third", "free first", "free second", "free third"}));
  EXPECT_EQ(stored("TEST", "second"), "saved second");
}

}  // namespace
