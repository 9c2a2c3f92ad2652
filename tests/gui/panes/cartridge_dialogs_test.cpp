// Where the cartridge pane's file dialogs open and which name they suggest, and what its
// caption says of the port before any operation.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "core/common/SettingsFile.h"
#include "core/common/SharedOptions.h"
#include "gui/kit/Dialogs.h"
#include "gui/panes/CartridgePane.h"
#include "link/sim/SimProgrammer.h"
#include "support/RomBuilder.h"
#include "support/ScriptedDialogs.h"

namespace quelmix {
namespace {

using test::RomBuilder;
using test::ScriptedDialogs;

class CartridgeDialogs : public testing::Test {
protected:
  void SetUp() override {
    options() = SharedOptions{};
    options().useSimulator = true;
    QDir().mkpath(roms);
    QDir().mkpath(saves);
    SettingsFile settings(settingsFile);
    settings.writeString("DIRECTORY", "CurrentDir", roms + "/");
    settings.flush();
    newPane();
  }
  void TearDown() override {
    pane.reset();
    options() = SharedOptions{};
  }
  void newPane() {
    pane.reset();
    pane = std::make_unique<CartridgePane>();
    pane->onStatusMessage = [this](MessageColour, const QString& text) { lines << text; };
    SettingsFile settings(settingsFile);
    pane->loadSettings(settings);
    pane->simulator().setChip(sim::ChipModel::Flash16Mb);
  }
  // Presses the button with file as the dialog's answer (none: cancelled) and waits for what
  // it started; the dialog it showed.
  FileDialogSpec press(const char* button, const QString& file = QString()) {
    answers.fileDialogs.clear();
    if (!file.isEmpty()) answers.fileAnswers << file;
    pane->findChild<QAbstractButton*>(button)->click();
    EXPECT_TRUE(pane->waitIdle(120000));
    EXPECT_EQ(answers.fileDialogs.size(), 1u) << button;
    return answers.fileDialogs.empty() ? FileDialogSpec{} : answers.fileDialogs.back();
  }

  QTemporaryDir dir;
  QString roms = QDir(dir.path()).filePath("roms");
  QString saves = QDir(dir.path()).filePath("saves");
  QString settingsFile = QDir(dir.path()).filePath("Quelmix.ini");
  ScriptedDialogs answers;
  std::unique_ptr<CartridgePane> pane;
  QStringList lines;
};

// Games come from the ROM folder; saves and backups go where the last one went (the ROM folder
// before any), under the card's game title once this run flashed or backed it up.
TEST_F(CartridgeDialogs, OpenInTheRomFolderOrTheLastSaveFolderWithTheCardsTitle) {
  const QString tetris = RomBuilder().title("TETRIS").write(roms, "tetris.gb");
  const QString slash = RomBuilder().title("AC/DC").write(roms, "acdc.gb");
  const struct {
    const char* what;
    const char* button;
    QString answer;
    QString folder;
    QString name;
  } steps[] = {
      {"a backup of an unknown card", "tbtnRomSave", QString(), roms, QString()},
      {"a save of an unknown card", "tbtnSaveSRAM", QString(), roms, QString()},
      {"the flash", "tbtnRomOpen", tetris, roms, QString()},
      {"a backup after the flash", "tbtnRomSave", QDir(saves).filePath("t.gb"), roms, "TETRIS.gb"},
      {"a save after the backup", "tbtnSaveSRAM", QDir(saves).filePath("t.sav"), saves, "TETRIS.sav"},
      {"a load", "tbtnLoadSram", QString(), saves, QString()},
      {"a flash after a save", "tbtnRomOpen", slash, roms, QString()},
      {"a title that is no file name", "tbtnRomSave", QString(), saves, "AC_DC.gb"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const FileDialogSpec shown = press(step.button, step.answer);
    EXPECT_EQ(QDir(shown.folder).absolutePath(), QDir(step.folder).absolutePath());
    EXPECT_EQ(shown.name, step.name);
  }
  EXPECT_EQ(lines.last(), "Flashed rom from " + slash + ".");

  // The last save folder outlives the run; the game's title does not.
  {
    SettingsFile settings(settingsFile);
    pane->saveSettings(settings);
    settings.flush();
  }
  newPane();
  const FileDialogSpec backup = press("tbtnRomSave");
  EXPECT_EQ(QDir(backup.folder).absolutePath(), QDir(saves).absolutePath());
  EXPECT_EQ(backup.name, QString());
}

// The folder the game list shows now, when the window tells it, over the one of the start.
TEST_F(CartridgeDialogs, GamesComeFromTheFolderTheListShows) {
  const QString other = QDir(dir.path()).filePath("other");
  QDir().mkpath(other);
  pane->romFolder = [other] { return other; };
  EXPECT_EQ(press("tbtnRomOpen").folder, other);
  EXPECT_EQ(press("tbtnRomSave").folder, other);  // no save folder yet
}

// An erase or another image leaves the card's game unknown: no name is suggested.
TEST_F(CartridgeDialogs, AnEraseForgetsTheCardsTitle) {
  press("tbtnRomOpen", RomBuilder().title("TETRIS").write(roms, "tetris.gb"));
  ASSERT_EQ(pane->cardTitle(), "TETRIS");
  pane->eraseSram();
  ASSERT_TRUE(pane->waitIdle(120000));
  EXPECT_EQ(pane->cardTitle(), "TETRIS");  // the game stays
  pane->eraseFlash();
  ASSERT_TRUE(pane->waitIdle(120000));
  EXPECT_EQ(press("tbtnRomSave").name, QString());
}

// The caption names the simulator from the start, and follows a change of the port option.
TEST_F(CartridgeDialogs, CaptionSaysSimulatedFromTheStartAndFollowsThePortOption) {
  const struct {
    bool simulator;
    const char* caption;
  } cases[] = {{true, "GB Exchanger (simulated)"}, {false, "GB Exchanger"}, {true, "GB Exchanger (simulated)"}};
  for (const auto& c : cases) {
    options().useSimulator = c.simulator;
    CartridgePane fresh;
    EXPECT_EQ(fresh.groupFrame->title(), c.caption);
    pane->showPortChoice();
    EXPECT_EQ(pane->groupFrame->title(), c.caption);
  }
}

}  // namespace
}  // namespace quelmix
