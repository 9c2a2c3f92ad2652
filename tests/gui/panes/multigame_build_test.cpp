// The builder's Build To File from start to end: what it says before, where its dialogs open,
// the line it ends with; and its tool bar's own pictures.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStyle>
#include <QToolButton>

#include "core/common/SettingsFile.h"
#include "core/common/SharedOptions.h"
#include "core/multibuild/MultiImage.h"
#include "gui/ChildWidget.h"
#include "gui/panes/MultiGameListView.h"
#include "gui/panes/MultiGamePane.h"
#include "support/MultiBuildFixture.h"
#include "support/ScriptedDialogs.h"

namespace quelmix::testing {
namespace {

using test::ScriptedDialogs;

class MultiGameBuild : public MultiBuildTest {
protected:
  void SetUp() override {
    saved_ = options();
    options().gbPackFileName = rom("gbpack.gb", 32, 99);
    pane_.onStatusMessage = [this](MessageColour c, const QString& t) { messages_.push_back({c, t}); };
    SettingsFile settings(path("Quelmix.ini"));
    settings.writeString("DIRECTORY", "CurrentDir", dir_.path() + "/");
    pane_.loadSettings(settings);
    auto* list = test::child<MultiGameListView>(&pane_, "lviewGBExchange");
    list->append(game("A", "64", rom("a.gb", 64, 1)));
    list->append(game("B", "32", rom("b.gb", 32, 2)));
  }
  void TearDown() override { options() = saved_; }
  void press(const char* button) { test::child<QToolButton>(&pane_, button)->click(); }

  SharedOptions saved_;
  ScriptedDialogs dialogs_;
  std::vector<std::pair<MessageColour, QString>> messages_;
  MultiGamePane pane_;
};

// The image written ends on a line naming it; a build that failed ends on its failure line,
// its reason in the error box.
TEST_F(MultiGameBuild, BuildToFileEndsOnItsVerdict) {
  dialogs_.fileAnswers << path("multi.gb");
  press("tbtnBuild");
  ASSERT_TRUE(QFileInfo::exists(path("multi.gb")));
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().second, "Built multi-rom image " + path("multi.gb") + ".");
  EXPECT_EQ(messages_.back().first, kMessageSuccess);

  messages_.clear();
  QFile::remove(path("b.gb"));
  dialogs_.fileAnswers << path("broken.gb");
  press("tbtnBuild");
  EXPECT_EQ(dialogs_.errors(), QStringList{"File " + path("b.gb") + " not found."});
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().second, "Failed to build multi-rom image " + path("broken.gb") + ".");
  EXPECT_EQ(messages_.back().first, kMessageError);
  EXPECT_FALSE(QFileInfo::exists(path("broken.gb")));
}

// Without the menu program nothing asks for a file: the user is told first.
TEST_F(MultiGameBuild, AMissingMenuProgramIsSaidBeforeAnyDialog) {
  options().gbPackFileName.clear();
  press("tbtnBuild");
  EXPECT_EQ(dialogs_.texts(), QStringList{kGBPackNotSet});
  EXPECT_TRUE(dialogs_.fileDialogs.empty());
  EXPECT_TRUE(messages_.empty());
}

// The build's and the list's dialogs open in the ROM folder: the one the game list shows when
// the window tells it, else the one of the start.
TEST_F(MultiGameBuild, DialogsOpenInTheRomFolder) {
  const QString other = path("other");
  QDir().mkpath(other);
  for (const QString& folder : {dir_.path() + "/", other}) {
    if (folder == other) pane_.romFolder = [other] { return other; };
    dialogs_.fileDialogs.clear();
    for (const char* button : {"tbtnBuild", "tbtnSaveList", "tbtnOpenGameList"}) press(button);
    ASSERT_EQ(dialogs_.fileDialogs.size(), 3u);
    for (const FileDialogSpec& shown : dialogs_.fileDialogs)
      EXPECT_EQ(QDir(shown.folder).absolutePath(), QDir(folder).absolutePath()) << shown.title.toStdString();
  }
}

// Build And Flash, Build To File and Save rom list each have a picture of their own, drawn here:
// a desktop's icon theme draws the style's floppy disks alike, and its check mark says nothing
// of a build.
TEST_F(MultiGameBuild, TheThreeBuildActionsLookDifferent) {
  const auto picture = [](const QIcon& icon) {
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const char* const buttons[] = {"tbtnFlash", "tbtnBuild", "tbtnSaveList"};
  std::vector<QImage> pictures;
  for (const char* name : buttons) {
    const QIcon icon = test::child<QToolButton>(&pane_, name)->icon();
    ASSERT_FALSE(icon.isNull()) << name;
    pictures.push_back(picture(icon));
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    for (size_t j = i + 1; j < pictures.size(); ++j)
      EXPECT_NE(pictures[i], pictures[j]) << buttons[i] << " looks like " << buttons[j];
    for (const QStyle::StandardPixmap stock :
         {QStyle::SP_DriveFDIcon, QStyle::SP_DialogSaveButton, QStyle::SP_DialogApplyButton})
      EXPECT_NE(pictures[i], picture(pane_.style()->standardIcon(stock))) << buttons[i] << " is the style's " << stock;
  }
}

}  // namespace
}  // namespace quelmix::testing
