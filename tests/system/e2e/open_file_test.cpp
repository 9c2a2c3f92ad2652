// ROM files named on the command line, as a file manager's "open with" starts the program: the
// window opens on their folder, not the stored one, with those games selected, and Qt's own
// options (here -reverse) reach the window. The selection is read from the drawn rows. Runs
// inside scripts/e2e.sh; a picture of each case goes to the build folder's artifacts/screens/.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "core/common/SettingsFile.h"
#include "support/RomBuilder.h"
#include "system/e2e/WindowClose.h"
#include "system/e2e/XTools.h"

namespace quelmix {
namespace {

struct Row {
  QString title;
  QRect box;
};

// The game list's rows as the window's dump names them: "lviewGames#N x y w h TITLE".
std::vector<Row> gameRows(const QString& geometry) {
  std::vector<Row> rows;
  for (const QString& line : test::readText(geometry).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split(' ');
    if (f.size() < 6 || !f[0].startsWith("lviewGames#")) continue;
    rows.push_back({f.mid(5).join(' '), QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt())});
  }
  return rows;
}

// The colour most pixels of image have: a row's background.
QRgb mostFrequentColour(const QImage& image) {
  QMap<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  QRgb best = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > counts.value(best)) best = it.key();
  return best;
}

struct OpenCase {
  const char* what;
  QStringList words;     // before the file names
  QStringList files;     // in the picked folder
  QStringList selected;  // titles drawn selected
  bool reversed;         // the panes laid out right to left
};

TEST(EndToEnd, RomFilesOnTheCommandLineOpenTheirFolderWithThemSelected) {
  const QString display = test::e2eDisplay();
  if (display.isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  const OpenCase cases[] = {
      {"one-file", {}, {"beta.gb"}, {"BETA"}, false},
      {"two-files", {}, {"alpha.gb", "gamma.gbc"}, {"ALPHA", "GAMMA"}, false},
      {"qt-option", {"-reverse"}, {"gamma.gbc"}, {"GAMMA"}, true},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The stored folder holds ONE GAME; the files are in another.
    test::OneGameHome home;
    ASSERT_TRUE(home.ok);
    const QString picked = QDir(home.dir.path()).filePath("picked");
    ASSERT_TRUE(QDir().mkpath(picked));
    {
      // The whole screen, so that every row is on it.
      SettingsFile settings(home.settings());
      settings.writeInteger("WINDOWPOS", "LEFT", 0);
      settings.writeInteger("WINDOWPOS", "TOP", 0);
      settings.writeInteger("WINDOWPOS", "WIDTH", 1280);
      settings.writeInteger("WINDOWPOS", "HEIGHT", 1024);
      settings.flush();
    }
    for (const auto& [title, name] : {std::pair{"ALPHA", "alpha.gb"}, {"BETA", "beta.gb"}, {"GAMMA", "gamma.gbc"}})
      ASSERT_FALSE(test::RomBuilder().title(title).write(picked, name).isEmpty());
    QStringList args{"--port", "sim", "--data-dir", home.data};
    args << c.words;
    for (const QString& f : c.files) args << QDir(picked).filePath(f);

    QProcess program;
    const std::unique_ptr<QProcess, void (*)(QProcess*)> ender(&program, [](QProcess* p) {
      if (p->state() == QProcess::NotRunning) return;
      p->kill();
      p->waitForFinished();
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QUELMIX_MESSAGE_LOG", home.messages);
    env.insert("QUELMIX_E2E_GEOMETRY", home.geometry);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QUELMIX_BINARY, args);
    ASSERT_TRUE(program.waitForStarted());
    const auto listed = [&] {
      QStringList titles;
      for (const Row& r : gameRows(home.geometry)) titles << r.title;
      titles.sort();
      return titles;
    };
    ASSERT_TRUE(test::waitForFiles(home.hooks,
                                   [&] {
                                     return listed() == QStringList{"ALPHA", "BETA", "GAMMA"} &&
                                            test::readText(home.messages).contains("0 read from cache, 3 new games.");
                                   }))
        << "the window never showed the picked folder: " << listed().join(", ").toStdString() << "\n"
        << test::readText(home.messages).toStdString();
    EXPECT_FALSE(test::readText(home.messages).contains("Not in the game list"));

    // Selected rows are drawn in one colour, the others in another; the screen is taken again
    // until the window has painted the selection.
    QTemporaryDir own;
    const QString shot = own.filePath("screen.png");
    const std::vector<Row> rows = gameRows(home.geometry);
    QStringList drawnSelected;
    const auto readSelection = [&] {
      if (test::runOnDisplay(display, "import", {"-window", "root", shot}).exit != 0) return false;
      const QImage screen(shot);
      QMap<QRgb, QStringList> byColour;
      for (const Row& r : rows) byColour[mostFrequentColour(screen.copy(r.box))] << r.title;
      drawnSelected.clear();
      if (byColour.size() != 2) return false;
      for (const QStringList& titles : byColour)
        if (titles.contains(c.selected.front())) drawnSelected = titles;
      drawnSelected.sort();
      return drawnSelected == c.selected;
    };
    bool seen = false;
    for (int attempt = 0; attempt < 100 && !seen; ++attempt) seen = readSelection();
    EXPECT_TRUE(seen) << "drawn selected: " << drawnSelected.join(", ").toStdString();
    test::keepArtifact(shot, "screens", QString("open-file-%1.png").arg(c.what));

    const auto boxes = test::boxesIn(home.geometry);
    ASSERT_TRUE(boxes.count("pnlExchangerTalk") && boxes.count("pnlMessages"));
    EXPECT_EQ(boxes.at("pnlExchangerTalk").x() > boxes.at("pnlMessages").x(), c.reversed)
        << "cartridge pane at " << boxes.at("pnlExchangerTalk").x() << ", messages at " << boxes.at("pnlMessages").x();

    ASSERT_TRUE(test::askWindowToClose(display.toStdString(), test::windowId(home.geometry)));
    ASSERT_TRUE(program.waitForFinished(test::kXGiveUpMs)) << "the window did not close";
  }
}

}  // namespace
}  // namespace quelmix
