#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QCoreApplication>
#include <QPalette>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/AppTestSupport.h"
#include "gui/kit/Icons.h"
#include "gui/main/AboutBox.h"
#include "gui/main/MainWindow.h"
#include "gui/kit/PleaseWaitDialog.h"
#include "gui/panes/GameListPane.h"
#include "support/RomBuilder.h"

using namespace quelmix;

namespace {

QString artifact(const QString& name) {
  const QString dir = QString(QUELMIX_BUILD_DIR) + "/artifacts";
  QDir().mkpath(dir);
  return dir + "/" + name;
}

class Screenshot : public test::AppTest {};

// Pictures of the windows for the eye; the test checks only that they were taken.
TEST_F(Screenshot, MainWindowAtFirstStartSize) {
  MainWindow window;
  window.show();
  QCoreApplication::processEvents();
  const QPixmap shot = window.grab();
  // The designed 600x452, or larger where the desktop's fonts need it.
  EXPECT_EQ(shot.size(), window.size());
  EXPECT_EQ(shot.size().expandedTo(QSize(600, 452)), shot.size());
  EXPECT_TRUE(shot.save(artifact("main-window.png")));
}

// The window at the size of a 1024 by 768 screen, and in a dark desktop palette, with a folder
// of games listed and one of them in the multi-game list.
TEST_F(Screenshot, MainWindowAt1024x768AndInADarkPalette) {
  QTemporaryDir roms;
  for (const char* title : {"SUPER PUZZLE", "SPACE RACER", "DUNGEON KEEP"})
    ASSERT_FALSE(test::RomBuilder()
                     .title(title)
                     .write(roms.path(), QString(title).toLower().replace(' ', '-') + ".gb")
                     .isEmpty());
  const auto shoot = [&](const QString& name) {
    writeSettingsText(("[DIRECTORY]\nCurrentDir=" + roms.path() + "/\n").toUtf8());
    MainWindow window;
    window.show();
    window.resize(1024, 768);
    QCoreApplication::processEvents();
    QAbstractItemView* list = window.gameListPane->shownView();
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window.gameListPane->addSelectedToMultiGameList();  // the selected game goes to the multi-game list
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.grab().save(artifact(name)));
  };
  shoot("main-window-1024x768.png");
  const QPalette light = QApplication::palette();
  QApplication::setPalette(test::darkDesktopPalette());
  shoot("main-window-dark.png");
  QApplication::setPalette(light);
}

TEST_F(Screenshot, AboutBoxAndWaitWindow) {
  AboutBox about;
  about.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(about.grab().save(artifact("about-box.png")));
  auto wait = PleaseWaitDialog::showForRead();
  EXPECT_TRUE(wait->grab().save(artifact("please-wait.png")));
}

TEST_F(Screenshot, ProgramIconAtHicolorSizes) {
  for (int size : {16, 32, 48, 256}) {
    const QImage image = programIconImage(size);
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(image.pixelColor(0, size - 1).alpha(), 0) << "transparent around the cartridge";
    EXPECT_GT(image.pixelColor(size / 2, size / 2).alpha(), 0);
    EXPECT_TRUE(image.save(artifact(QString("program-icon-%1.png").arg(size))));
  }
}

}  // namespace
