/*
 * Checks how settings travel between the INI file, the shared Options() and the main window, and
 * what happens to values that are missing, malformed or cannot be written. Start() builds and
 * shows a window, which loads the file; Exit() closes and destroys it, which writes the file back.
 * OwnValues() is the table many of the tests share: it yields the file text to store and the check
 * that each value took effect. Options() outlives a window, so tests that start again reset it
 * where old values would hide a failed load. Integer parsing and the fitting of a window onto a
 * screen are tested on their own, without a window.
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

#include "AppTestSupport.h"
#include "common/QuelmixError.h"
#include "common/RegIniFile.h"
#include "app/UfrmMessages.h"
#include "app/UfrmQuelmPane.h"
#include "app/UfrmMain.h"
#include "app/GuiWindows.h"
#include "library/UfrmGames.h"

using namespace quelmix;

namespace {

TEST(ParseInteger, FollowsTheStoredTextRules) {
  struct Case {
    const char* text;
    int expected;
  };
  // The default is a number that no valid case below yields, so a rejected text cannot be mistaken
  // for a parsed one.
  const int def = -77;
  // Hexadecimal begins with 0x, 0X or $ at the very first character and may fill 32 bits, so
  // 0xFFFFFFFF wraps to -1 while 0x100000000 is refused. Decimal must fit a signed int:
  // 4294967295, the same number as 0xFFFFFFFF, gives the default. Leading blanks and one sign are
  // accepted before decimal digits; a tab, trailing blanks and digits outside ASCII are not. The
  // expression -2147483647 - 1 spells the smallest int without a literal that is itself too large
  // for int.
  const Case cases[] = {
      {"956", 956},          {"0x3BC", 956},     {"0X3bc", 956},       {"0x", def},
      {"0X", def},           {"$1F", 31},        {"$", def},           {" -5", -5},
      {"+7", 7},             {"   42", 42},      {"12 ", def},         {"", def},
      {"abc", def},          {"0x-5", def},      {"$ 1F", def},        {"0x1F ", def},
      {" 0x10", def},        {"- 5", def},       {"+-5", def},         {"\t5", def},
      {"0xFFFFFFFF", -1},    {"0x100000000", def}, {"2147483647", 2147483647},
      {"2147483648", def},   {"-2147483648", -2147483647 - 1}, {"-2147483649", def},
      {"4294967295", def},   {"1e3", def},       {"１２", def},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TRegIniFile::ParseInteger(QString::fromUtf8(c.text), def), c.expected) << '"' << c.text << '"';
}

// The main window's own values in their reading order, each with a stored text that differs
// from the default and a check that it was applied.
struct OwnValue {
  const char* section;
  const char* name;
  const char* stored;
  // Answers whether the running window and the options show the stored value. It must be false for
  // the default, since a later test uses that to prove that a bad value was not applied.
  std::function<bool(TfrmMain&)> applied;
};

// The table is built once and shared. Entries of one section have to stay together, because
// OwnValuesText() starts a new section header whenever the section changes. SETTINGS comes last,
// so a line appended to that text still belongs to SETTINGS.
const std::vector<OwnValue>& OwnValues() {
  static const std::vector<OwnValue> values = {
      {"WINDOWPOS", "LEFT", "10", [](TfrmMain& w) { return w.geometry().left() == 10; }},
      {"WINDOWPOS", "TOP", "20", [](TfrmMain& w) { return w.geometry().top() == 20; }},
      {"WINDOWPOS", "WIDTH", "700", [](TfrmMain& w) { return w.geometry().width() == 700; }},
      {"WINDOWPOS", "HEIGHT", "500", [](TfrmMain& w) { return w.geometry().height() == 500; }},
      {"SETTINGS", "WINDOWSNTPATCH", "1",
       [](TfrmMain& w) { return w.WindowsNTPatch1->isChecked() && Options().WindowsNTPatch; }},
      {"SETTINGS", "LOCKCOMMENTS", "1",
       [](TfrmMain& w) { return w.LockComments1->isChecked() && !w.frmGames->comComment->isEnabled(); }},
      {"SETTINGS", "EMULATOR", "/opt/vgb/vgb.exe",
       [](TfrmMain&) { return Options().EmulatorFileName == "/opt/vgb/vgb.exe"; }},
      {"SETTINGS", "PORT", "632", [](TfrmMain&) { return Options().PortBase == 0x278; }},
      {"SETTINGS", "EMULATORINCLUDEQUOTES", "0", [](TfrmMain&) { return !Options().EmulatorIncludeQuotes; }},
      {"SETTINGS", "GBPack", "/opt/gbpack/menu.gb",
       [](TfrmMain&) { return Options().GBPackFileName == "/opt/gbpack/menu.gb"; }},
      {"SETTINGS", "SIMULATOR", "1",
       [](TfrmMain& w) { return Options().UseSimulator && w.SimulatedProgrammer1->isChecked(); }},
  };
  return values;
}

class Settings : public test::AppTest {
protected:
  // Writes the INI text of the own values; raw replaces the text of the named values.
  static QByteArray OwnValuesText(const std::map<QString, QByteArray>& raw = {}, const QString& skipSection = {}) {
    // Replacements are found by value name alone, which works because no name occurs in both
    // sections. A replacement goes in byte for byte, without quoting, so a test can store text
    // that QSettings itself would have written differently.
    QByteArray text;
    QString section;
    for (const OwnValue& v : OwnValues()) {
      if (v.section == skipSection) continue;
      if (v.section != section) {
        section = v.section;
        text += "[" + section.toUtf8() + "]\n";
      }
      const auto it = raw.find(v.name);
      text += QByteArray(v.name) + "=" + (it != raw.end() ? it->second : QByteArray(v.stored)) + "\n";
    }
    return text;
  }
  // The load happens in show(), not in the constructor. A test that wants certain options or file
  // contents has to set them before calling this.
  void Start() {
    window = std::make_unique<TfrmMain>();
    window->show();
    QCoreApplication::processEvents();
  }
  // close() writes the settings; destroying the window then frees the panes. The file is ready to
  // be examined when this returns.
  void Exit() {
    window->close();
    window.reset();
  }
  std::unique_ptr<TfrmMain> window;
};

TEST_F(Settings, FirstStartUsesDefaultsAndWritesEveryOwnValueAtExit) {
  Start();
  EXPECT_EQ(window->geometry(), QRect(268, 249, 600, 452));
  EXPECT_TRUE(window->LPT1->isChecked());
  EXPECT_FALSE(window->LPT2->isChecked());
  EXPECT_FALSE(window->SimulatedProgrammer1->isChecked());
  EXPECT_FALSE(window->WindowsNTPatch1->isChecked());
  EXPECT_FALSE(window->LockComments1->isChecked());
  EXPECT_TRUE(window->frmGames->comComment->isEnabled());
  EXPECT_EQ(Options().PortBase, 0x378);
  EXPECT_FALSE(Options().WindowsNTPatch);
  EXPECT_TRUE(Options().EmulatorIncludeQuotes);
  EXPECT_TRUE(Options().EmulatorFileName.isEmpty());
  EXPECT_TRUE(Options().GBPackFileName.isEmpty());
  // A first start must not create the file by itself, and the window is still open here.
  EXPECT_FALSE(QFile::exists(AppPaths::SettingsFile())) << "nothing is written before exit";
  EXPECT_EQ(QFileInfo(AppPaths::SettingsFile()).absolutePath(), AppPaths::DataDir()) << "--data-dir holds the settings";
  Exit();

  // The defaults are written out too, so the file lists each own value after one run. PORT is
  // stored in decimal: 0x378 becomes 888.
  const std::vector<std::tuple<const char*, const char*, const char*>> written = {
      {"WINDOWPOS", "LEFT", "268"},         {"WINDOWPOS", "TOP", "249"},
      {"WINDOWPOS", "WIDTH", "600"},        {"WINDOWPOS", "HEIGHT", "452"},
      {"SETTINGS", "WINDOWSNTPATCH", "0"},  {"SETTINGS", "LOCKCOMMENTS", "0"},
      {"SETTINGS", "EMULATOR", ""},         {"SETTINGS", "PORT", "888"},
      {"SETTINGS", "EMULATORINCLUDEQUOTES", "1"}, {"SETTINGS", "GBPack", ""},
      {"SETTINGS", "SIMULATOR", "0"},
  };
  for (auto [section, name, text] : written) EXPECT_EQ(Stored(section, name), text) << section << "/" << name;
}

TEST_F(Settings, StoredValuesAreAppliedAndWrittenBackUnchanged) {
  WriteSettingsText(OwnValuesText());
  Start();
  // The stored PORT is 632, which is 0x278, yet the simulator is on as well. The base is loaded,
  // but the tick goes to the simulator and not to LPT2.
  for (const OwnValue& v : OwnValues()) EXPECT_TRUE(v.applied(*window)) << v.name;
  EXPECT_FALSE(window->LPT1->isChecked());
  EXPECT_FALSE(window->LPT2->isChecked()) << "the simulator is the ticked port";
  Exit();
  // The stored texts are already in the form the program writes, so a plain comparison of text is
  // enough.
  for (const OwnValue& v : OwnValues()) EXPECT_EQ(Stored(v.section, v.name), v.stored) << v.name;
}

TEST_F(Settings, StoredTextsAreReadByTheIntegerRulesAndWrittenBackInDecimal) {
  struct Case {
    const char* name;
    const char* stored;
    std::function<void(TfrmMain&)> check;
    const char* writtenBack;
  };
  // Unreadable text falls back to the default, so abc ends as 888. A base is cut to its low 16
  // bits: 0x10378 becomes 0x0378, again 888. Switches count any number but zero as on, so 2 and -1
  // both come back as 1.
  const std::vector<Case> cases = {
      {"PORT", "0x3BC",
       [](TfrmMain& w) {
         EXPECT_EQ(Options().PortBase, 956);
         EXPECT_FALSE(w.LPT1->isChecked());
         EXPECT_FALSE(w.LPT2->isChecked());
       },
       "956"},
      {"PORT", "abc",
       [](TfrmMain& w) {
         EXPECT_EQ(Options().PortBase, 888);
         EXPECT_TRUE(w.LPT1->isChecked());
       },
       "888"},
      {"PORT", "$278",
       [](TfrmMain& w) {
         EXPECT_EQ(Options().PortBase, 0x278);
         EXPECT_TRUE(w.LPT2->isChecked());
         EXPECT_FALSE(w.LPT1->isChecked());
       },
       "632"},
      {"PORT", "0x10378",  // the base is 16 bits
       [](TfrmMain& w) {
         EXPECT_EQ(Options().PortBase, 0x378);
         EXPECT_TRUE(w.LPT1->isChecked());
       },
       "888"},
      {"WINDOWSNTPATCH", "2",
       [](TfrmMain& w) {
         EXPECT_TRUE(w.WindowsNTPatch1->isChecked());
         EXPECT_TRUE(Options().WindowsNTPatch);
       },
       "1"},
      {"EMULATORINCLUDEQUOTES", "-1", [](TfrmMain&) { EXPECT_TRUE(Options().EmulatorIncludeQuotes); }, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.stored);
    // The options left by the case before would otherwise still be set, and a value that was never
    // read could pass by accident.
    Options() = SharedOptions{};
    WriteSettingsText(QByteArray("[SETTINGS]\n") + c.name + "=" + c.stored + "\n");
    Start();
    c.check(*window);
    Exit();
    EXPECT_EQ(Stored("SETTINGS", c.name), c.writtenBack);
  }
}

TEST_F(Settings, EachSectionStandsAlone) {
  // The file has no WINDOWPOS section at all. The window must take its designed place without
  // holding up the values of the other section.
  WriteSettingsText(OwnValuesText({}, "WINDOWPOS"));
  Start();
  EXPECT_EQ(window->geometry(), QRect(268, 249, 600, 452));
  for (const OwnValue& v : OwnValues()) {
    if (QString(v.section) == "SETTINGS") {
      EXPECT_TRUE(v.applied(*window)) << v.name;
    }
  }
  Exit();

  // Now the other way round. The options are reset first, because the SETTINGS values applied
  // above would otherwise pass for defaults.
  Options() = SharedOptions{};
  WriteSettingsText(OwnValuesText({}, "SETTINGS"));
  Start();
  EXPECT_EQ(window->geometry(), QRect(10, 20, 700, 500));
  EXPECT_EQ(Options().PortBase, 0x378);
  EXPECT_TRUE(window->LPT1->isChecked());
  EXPECT_FALSE(window->LockComments1->isChecked());
}

// A value QSettings reads as a list (a comma left unquoted by a hand edit or an older version)
// is the text it was; the load goes on and the close writes every value back.
TEST_F(Settings, AnUnquotedCommaIsTheTextItWasAndNothingIsLostAtTheClose) {
  // QSettings splits an unquoted value at its commas and drops the blanks around the parts.
  // Joining them with a comma and a blank restores the emulator path exactly, but "gb,pack" comes
  // back as "gb, pack". The DAT line needs no header, since the text before it ends in the
  // SETTINGS section.
  WriteSettingsText(OwnValuesText({{"EMULATOR", "/opt/Emu, Deluxe/emu"}, {"GBPack", "/opt/gb,pack/menu.gb"}}) +
                    "DAT=/data/known, good.dat\n");
  Start();
  EXPECT_EQ(Options().EmulatorFileName, "/opt/Emu, Deluxe/emu");
  EXPECT_EQ(Options().GBPackFileName, "/opt/gb, pack/menu.gb") << "the parts joined with \", \"";
  EXPECT_EQ(Options().DatFileName, "/data/known, good.dat");
  for (const OwnValue& v : OwnValues())
    if (QString(v.name) != "EMULATOR" && QString(v.name) != "GBPack") EXPECT_TRUE(v.applied(*window)) << v.name;
  // Such a value counts as readable, so no box may appear for it.
  EXPECT_TRUE(answers.Texts().isEmpty()) << answers.Texts().join('\n').toStdString();
  Exit();
  EXPECT_EQ(Stored("SETTINGS", "EMULATOR"), "/opt/Emu, Deluxe/emu");
  EXPECT_EQ(Stored("SETTINGS", "GBPack"), "/opt/gb, pack/menu.gb");
  EXPECT_EQ(Stored("SETTINGS", "DAT"), "/data/known, good.dat");
  // SIMULATOR is the last of the own values, so finding it in the file shows that writing did not
  // stop at one of the paths.
  EXPECT_EQ(Stored("SETTINGS", "SIMULATOR"), "1");
  EXPECT_TRUE(test::ReadFile(AppPaths::SettingsFile()).contains("EMULATOR=\"/opt/Emu, Deluxe/emu\"")) << "quoted now";
}

// A value that is no text at all (a rectangle, a blob) keeps its default and is reported once
// with its name; every other value loads, and the close leaves that value in the file as it is.
TEST_F(Settings, AValueThatIsNoTextIsReportedOnceAndLeftInTheFile) {
  const auto& values = OwnValues();
  // Each own value takes its turn as the unreadable one while the others keep valid texts, so a
  // load that stops early is caught wherever it happens.
  for (size_t bad = 0; bad < values.size(); ++bad) {
    SCOPED_TRACE(values[bad].name);
    Options() = SharedOptions{};
    // Boxes pile up over the rounds, and the count below is meant for this round alone.
    answers.boxes.clear();
    // @Rect(...) and @Size(...) are the notations QSettings uses for rectangles and sizes, which
    // cannot be turned into text. The second bad value lies in another section, GAMELIST, to show
    // that both end up in a single box.
    WriteSettingsText(OwnValuesText({{values[bad].name, "@Rect(1 2 3 4)"}}) + "[GAMELIST]\nVIEWSTYLE=@Size(5 6)\n");
    Start();
    for (size_t i = 0; i < values.size(); ++i)
      if (i != bad) EXPECT_TRUE(values[i].applied(*window)) << values[i].name;
    EXPECT_FALSE(values[bad].applied(*window));
    // With PORT as the bad value the base is the default 0x378; in the other rounds it is the
    // stored 632, which is 0x278.
    EXPECT_TRUE(Options().PortBase == 0x378 || Options().PortBase == 0x278);
    ASSERT_EQ(answers.Texts().size(), 1) << "one box for the load";
    const QString box = answers.Texts()[0];
    // One box with two sentences: one for the value of this round and one for VIEWSTYLE.
    EXPECT_EQ(box.count("The setting "), 2) << box.toStdString();
    EXPECT_TRUE(box.contains(QString("The setting %1 in section %2 of ").arg(values[bad].name, values[bad].section)))
        << box.toStdString();
    EXPECT_TRUE(box.contains("The setting VIEWSTYLE in section GAMELIST")) << box.toStdString();
    // The report also goes to the message history, where it can still be found after the box is
    // gone.
    const auto& history = window->frmMessages->History();
    EXPECT_TRUE(std::any_of(history.begin(), history.end(), [&](const PostedMessage& m) {
      return m.text.contains(QString("The setting %1 in").arg(values[bad].name));
    }));
    Exit();
    EXPECT_EQ(answers.Texts().size(), 1) << "not again at the close";
    // The file is read as typed values here, because the two bad entries have to come back as the
    // same rectangle and size, not just as similar text.
    const QSettings file(AppPaths::SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QString(values[bad].section) + "/" + values[bad].name), QVariant(QRect(1, 2, 3, 4)));
    EXPECT_EQ(file.value("GAMELIST/VIEWSTYLE"), QVariant(QSize(5, 6)));
    for (size_t i = 0; i < values.size(); ++i)
      if (i != bad) EXPECT_EQ(Stored(values[i].section, values[i].name), values[i].stored) << values[i].name;
  }
}

// A value changed in the window is written, also over one that could not be read.
TEST_F(Settings, AValueThatIsNoTextGivesWayToTheUsersNewChoice) {
  WriteSettingsText("[SETTINGS]\nEMULATOR=@Rect(1 2 3 4)\n");
  // Both replies have to be waiting before the menu item runs: the file name for the dialog, then
  // yes to the question about quotes.
  answers.fileAnswers = {"/games/new-emu"};
  answers.yesNoAnswers = {true};
  Start();
  window->findChild<QAction*>("EmulatorFilename1")->trigger();
  Exit();
  EXPECT_EQ(Stored("SETTINGS", "EMULATOR"), "/games/new-emu");
}

TEST_F(Settings, PathWithCommaSurvivesTheRoundTrip) {
  answers.fileAnswers = {"/games/emu, v2.exe"};
  answers.yesNoAnswers = {false};
  Start();
  window->findChild<QAction*>("EmulatorFilename1")->trigger();
  // PORT is read after EMULATOR, so a base that differs from the default shows whether the next
  // load gets past the path with its comma.
  window->LPT2->trigger();
  Exit();
  // From here on the values can come from the file alone and not from the run before.
  Options() = SharedOptions{};
  Start();
  EXPECT_EQ(Options().EmulatorFileName, "/games/emu, v2.exe");
  EXPECT_EQ(Options().PortBase, 0x278) << "the load went on past the path";
  EXPECT_FALSE(Options().EmulatorIncludeQuotes);
}

TEST_F(Settings, SettingsThatCannotBeWrittenAreReportedAndTheProgramGoesOn) {
  const QString dataDir = AppPaths::DataDir();
  QTemporaryDir temp;
  // An ordinary file stands where a folder would be needed, so no data folder can be created below
  // it.
  const QString blocker = test::WriteFile(temp.filePath("not-a-folder"), QByteArray());
  AppPaths::SetDataDir(blocker + "/data");
  Start();
  Exit();
  // The data folder is a global setting. It is put back before the first ASSERT, which could
  // otherwise leave the test with the wrong folder still in force.
  AppPaths::SetDataDir(dataDir);
  // The game list's cache file cannot be written there either; it says so after the settings.
  ASSERT_EQ(answers.Texts().size(), 2);
  EXPECT_TRUE(answers.Texts()[0].startsWith("Could not write settings")) << answers.Texts()[0].toStdString();
  EXPECT_TRUE(answers.Texts()[1].contains("gbcache.ini")) << answers.Texts()[1].toStdString();
}

TEST_F(Settings, PortChosenOnTheCommandLineIsNeitherOverriddenNorStored) {
  WriteSettingsText("[SETTINGS]\nPORT=632\nSIMULATOR=0\n");
  Options().UseSimulator = true;
  // This mark makes the options win over the file: PORT=632 is not loaded and the base stays
  // 0x378. At exit both PORT and SIMULATOR keep their stored texts.
  Options().ForcedFromCommandLine = true;
  Start();
  EXPECT_TRUE(Options().UseSimulator);
  EXPECT_EQ(Options().PortBase, 0x378);
  EXPECT_TRUE(window->SimulatedProgrammer1->isChecked());
  EXPECT_FALSE(window->LPT2->isChecked());
  Exit();
  EXPECT_EQ(Stored("SETTINGS", "PORT"), "632");
  EXPECT_EQ(Stored("SETTINGS", "SIMULATOR"), "0");

  // Picking a port in the menu is the user's own choice, and that is stored.
  Options() = SharedOptions{};
  Options().UseSimulator = true;
  Options().ForcedFromCommandLine = true;
  Start();
  // The click ends the command line's hold on the port. The file still says 632 at this point, so
  // 888 can come only from this choice.
  window->LPT1->trigger();
  EXPECT_FALSE(Options().UseSimulator);
  Exit();
  EXPECT_EQ(Stored("SETTINGS", "PORT"), "888");
  EXPECT_EQ(Stored("SETTINGS", "SIMULATOR"), "0");
}

// A device and a menu program named on the command line hold for the run; the stored ones stay.
TEST_F(Settings, DeviceAndMenuProgramFromTheCommandLineAreNotStored) {
  WriteSettingsText("[SETTINGS]\nPORT=632\nSIMULATOR=0\nGBPack=/stored/gbpack.gb\n");
  // A named device is neither LPT1, LPT2 nor the simulator, so none of the three items is ticked
  // while it is in use.
  Options().PortDevice = "/dev/parport1";
  Options().ForcedFromCommandLine = true;
  Options().GBPackFileName = "/run/menu.gb";
  Options().GBPackFromCommandLine = true;
  Start();
  EXPECT_EQ(Options().GBPackFileName, "/run/menu.gb");
  EXPECT_FALSE(window->LPT1->isChecked());
  EXPECT_FALSE(window->LPT2->isChecked());
  EXPECT_FALSE(window->SimulatedProgrammer1->isChecked());
  Exit();
  EXPECT_EQ(Stored("SETTINGS", "PORT"), "632");
  EXPECT_EQ(Stored("SETTINGS", "GBPack"), "/stored/gbpack.gb");

  // Picking LPT2 in the menu leaves the device.
  Start();
  // Options() is not reset before this second start, because fresh options would drop the named
  // device and leave the click nothing to clear.
  window->LPT2->trigger();
  EXPECT_TRUE(Options().PortDevice.isEmpty());
  EXPECT_EQ(Options().PortBase, 0x278);
  Exit();
}

TEST(KeptOn, MovesAndShrinksTheLeastThatPutsTheWindowOnTheScreen) {
  // An empty minimum is an invalid QSize, which sets no lower limit on shrinking.
  struct Case {
    const char* what;
    QRect wanted, available;
    QSize minimum;
    QRect kept;
  };
  const QRect screen(0, 0, 1024, 768);
  // A window that fits in size is moved and not shrunk: on 1024 by 768 a 600 by 452 window can
  // start at 424, 316 at the furthest. Width and height are handled apart, so one that is too wide
  // keeps its y and height. The minimum wins over the screen: 560 by 420 on a 512 by 384 area
  // starts at the corner and sticks out by 48 and 36.
  const Case cases[] = {
      {"fits", QRect(10, 20, 600, 452), screen, {}, QRect(10, 20, 600, 452)},
      {"whole screen", screen, screen, {}, screen},
      {"far right and below", QRect(99999, 99999, 600, 452), screen, {}, QRect(424, 316, 600, 452)},
      {"just over the right edge", QRect(500, 100, 600, 452), screen, {}, QRect(424, 100, 600, 452)},
      {"left of and above", QRect(-5000, -40, 600, 452), screen, {}, QRect(0, 0, 600, 452)},
      {"larger than the screen", QRect(268, 249, 1200, 900), screen, {}, screen},
      {"wider only", QRect(100, 100, 1500, 300), screen, {}, QRect(0, 100, 1024, 300)},
      {"a panel above the area", QRect(0, 0, 1024, 768), QRect(0, 32, 1024, 736), {}, QRect(0, 32, 1024, 736)},
      {"a second screen to the right", QRect(100, 100, 600, 452), QRect(1280, 0, 1024, 768), {},
       QRect(1280, 100, 600, 452)},
      {"minimum larger than the screen", QRect(100, 100, 600, 452), QRect(0, 0, 512, 384), QSize(560, 420),
       QRect(0, 0, 560, 420)},
  };
  for (const Case& c : cases) EXPECT_EQ(KeptOn(c.wanted, c.available, c.minimum), c.kept) << c.what;
}

// A placement from a screen that is gone opens the window on this one; the stored values stay
// as they were, for the day that screen is back, unless the user moves or resizes the window.
TEST_F(Settings, StoredPlacementOffTheScreenIsKeptOnItAndWrittenBackUntilTheWindowMoves) {
  // Left and top lie off opposite edges and the width exceeds the screen, while the height is
  // usable and has to survive as it is.
  WriteSettingsText("[WINDOWPOS]\nLEFT=99999\nTOP=-99999\nWIDTH=5000\nHEIGHT=452\n");
  Start();
  const QRect available = window->screen()->availableGeometry();
  const QRect frame = window->frameGeometry();  // the window with the frame the platform adds
  EXPECT_TRUE(available.contains(frame)) << ::testing::PrintToString(frame);
  EXPECT_EQ(frame.width(), available.width());
  EXPECT_EQ(window->height(), 452);
  Exit();
  for (auto [name, text] : {std::pair{"LEFT", "99999"}, {"TOP", "-99999"}, {"WIDTH", "5000"}, {"HEIGHT", "452"}})
    EXPECT_EQ(Stored("WINDOWPOS", name), text) << name;

  Start();
  // pos() and move() both count the window frame, so adding 7 shifts the window by exactly that.
  // The stored TOP is compared with geometry(), which leaves the frame out.
  window->move(window->pos() + QPoint(0, 7));
  const QRect moved = window->geometry();
  Exit();
  EXPECT_EQ(Stored("WINDOWPOS", "TOP"), QString::number(moved.top()));
  // The user changed just the position, yet the width is replaced too: once the window has moved,
  // the whole placement is written as it really is, and 5000 is gone.
  EXPECT_EQ(Stored("WINDOWPOS", "WIDTH"), QString::number(moved.width()));
}

TEST_F(Settings, DestroyingTheShownWindowWithoutClosingWritesTheSettings) {
  Start();
  window->resize(640, 480);
  // The destructor has to do the saving that close() would have done, and with the size the window
  // has at that moment.
  window.reset();  // no close first
  EXPECT_EQ(Stored("WINDOWPOS", "WIDTH"), "640");
  EXPECT_EQ(Stored("WINDOWPOS", "HEIGHT"), "480");
}

// Panes that keep settings get the open store in list order: each its callback first, then its
// load; at exit their saves in the same order, then they are freed in that order.
class RecordingPane : public TfrmQuelmPane {
public:
  RecordingPane(QWidget* owner, QString name, QStringList* log, bool failLoad = false)
      : TfrmQuelmPane(owner), name_(std::move(name)), log_(log), failLoad_(failLoad) {}
  // Posting from the destructor proves that a pane can still send a message while the window is
  // being taken down.
  ~RecordingPane() override {
    *log_ << "free " + name_;
    StatusMessage(clMsgProgress, "last words of " + name_);  // the message pane is gone by now
  }
  // Gives a pane a view of its successor during its own load. The log then tells whether callbacks
  // are set one pane at a time or for the whole list beforehand.
  RecordingPane* next = nullptr;
  void LoadSettings(TRegIniFile& settings) override {
    *log_ << QString("load %1 own callback %2 next callback %3")
                 .arg(name_)
                 .arg(OnStatusMessage ? "set" : "unset")
                 .arg(next && next->OnStatusMessage ? "set" : "unset");
    // Thrown after the first log entry, so the log shows that the load was tried, and before the
    // read, which is therefore missing for this pane.
    if (failLoad_) throw QuelmixError("Cannot read " + name_.toStdString());
    *log_ << "read " + settings.ReadString("TEST", name_, "none");
  }
  void SaveSettings(TRegIniFile& settings) override {
    *log_ << "save " + name_;
    settings.WriteString("TEST", name_, "saved " + name_);
  }

private:
  QString name_;
  QStringList* log_;
  bool failLoad_;
};

TEST_F(Settings, PanesLoadAfterTheirCallbackSaveInListOrderAndAreFreedInListOrder) {
  WriteSettingsText("[TEST]\nsecond=stored second\n");
  QStringList log;
  // The panes sit in these frames and write to the log even while they are being freed, so Exit()
  // has to run before these locals go out of scope.
  QFrame hostA, hostB, hostC;
  window = std::make_unique<TfrmMain>();
  // The last argument makes the first pane's load fail, which leaves two panes behind it to show
  // that loading continues.
  auto* first = TfrmQuelmPane::CreateDocked<RecordingPane>(window.get(), &hostA, "first", &log, true);
  auto* second = TfrmQuelmPane::CreateDocked<RecordingPane>(window.get(), &hostB, "second", &log);
  auto* third = TfrmQuelmPane::CreateDocked<RecordingPane>(window.get(), &hostC, "third", &log);
  first->next = second;
  second->next = third;
  // The panes have to be in the list before the first show, because that is when callbacks are set
  // and settings are loaded.
  for (TfrmQuelmPane* pane : {first, second, third}) window->PaneList.push_back(pane);
  window->show();
  QCoreApplication::processEvents();

  // "next callback unset" for first and second shows that each callback is set just before that
  // pane's own load. The third pane has no successor, so it reads unset in any case. "read none"
  // is the default for a name that is not in the file.
  EXPECT_EQ(log, QStringList({"load first own callback set next callback unset",
                              "load second own callback set next callback unset", "read stored second",
                              "load third own callback set next callback unset", "read none"}));
  EXPECT_EQ(answers.Texts(), QStringList{"Cannot read first"}) << "a pane's failed load is reported, the rest go on";
  EXPECT_TRUE(window->frmMessages->reditMessages->toPlainText().startsWith("Quelmix V2.2")) << "banner after the loads";
  log.clear();
  Exit();
  // The first pane is saved although its load failed, and all three saves come before the first
  // pane is freed.
  EXPECT_EQ(log, QStringList({"save first", "save second", "save third", "free first", "free second", "free third"}));
  EXPECT_EQ(Stored("TEST", "second"), "saved second");
}

}  // namespace
