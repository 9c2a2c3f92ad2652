// The game list in each of its four views, under a real X server with the real mouse and keys
// (xdotool): names and file names drawn whole, games dragged out of every view onto the
// cartridge pane (the virtual card holds the game) and onto the multi-game list (the saved list
// holds it), and a filter typed at the end of a long list brings its first match into view.
// Runs inside scripts/e2e.sh, with the other EndToEnd tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <map>

#include "system/e2e/WindowClose.h"
#include "system/e2e/XTools.h"
#include "core/common/SettingsFile.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using test::RomBuilder;

QString display() { return test::e2eDisplay(); }

void xdo(const QStringList& args) {
  EXPECT_EQ(test::runOnDisplay(display(), "xdotool", args).exit, 0) << args.join(' ').toStdString();
}
void click(QPoint at, int button = 1) {
  xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)});
}

// Press on from, move in steps with the button held (Qt starts a drag after a few pixels), and
// release over to once the target has seen the drag move.
void drag(QPoint from, QPoint to) {
  xdo({"mousemove", QString::number(from.x()), QString::number(from.y())});
  xdo({"mousedown", "1"});
  constexpr int kSteps = 20;
  for (int i = 1; i <= kSteps; ++i)
    xdo({"mousemove", QString::number(from.x() + (to.x() - from.x()) * i / kSteps),
         QString::number(from.y() + (to.y() - from.y()) * i / kSteps)});
  xdo({"mousemove", QString::number(to.x() + 2), QString::number(to.y() + 1)});
  xdo({"mouseup", "1"});
}

QStringList lines(const QString& messages) { return test::readText(messages).split('\n', Qt::SkipEmptyParts); }

bool posted(const QString& folder, const QString& messages, const QString& line) {
  return test::waitForFiles(folder, [&] { return lines(messages).contains(line); });
}

// The window answers in order: once the card check it was asked for last is answered, every
// click and key before it has been handled.
void settle(const std::map<QString, QRect>& boxes, const QString& folder, const QString& messages) {
  const auto before = lines(messages).count("GBExchanger Found.");
  click(boxes.at("tbtnCheckCard").center());
  ASSERT_TRUE(test::waitForFiles(folder, [&] { return lines(messages).count("GBExchanger Found.") > before; }));
}

// The whole screen as it is drawn now, kept as artifacts/screens/name too.
QImage screen(const QString& name) {
  QTemporaryDir own;
  const QString file = own.filePath(name);
  EXPECT_EQ(test::runOnDisplay(display(), "import", {"-window", "root", file}).exit, 0);
  test::keepArtifact(file, "screens", name);
  return QImage(file);
}

// Text of the list's blue on its white.
bool ink(QRgb p) { return qBlue(p) - std::max(qRed(p), qGreen(p)) > 100; }

// Whether the text drawn in box ends in an ellipsis: the last few columns of ink hold only the
// dots at the foot of the line, where a whole name or file name ends in a letter as tall as the
// line's capitals. False when nothing is drawn there at all is told apart by inkIn.
bool endsInDots(const QImage& image, QRect box) {
  box &= image.rect();
  int right = -1, top = box.bottom() + 1, bottom = box.top() - 1;
  for (int x = box.left(); x <= box.right(); ++x)
    for (int y = box.top(); y <= box.bottom(); ++y)
      if (ink(image.pixel(x, y))) {
        right = x;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return false;
  int lastTop = box.bottom() + 1, lastBottom = box.top() - 1;
  for (int x = right - 2; x <= right; ++x)
    for (int y = box.top(); y <= box.bottom(); ++y)
      if (ink(image.pixel(x, y))) {
        lastTop = std::min(lastTop, y);
        lastBottom = std::max(lastBottom, y);
      }
  return (lastBottom - lastTop + 1) * 3 < bottom - top + 1;
}

bool inkIn(const QImage& image, QRect box) {
  box &= image.rect();
  for (int x = box.left(); x <= box.right(); ++x)
    for (int y = box.top(); y <= box.bottom(); ++y)
      if (ink(image.pixel(x, y))) return true;
  return false;
}

// The first column right of x where the table's grid line runs down the whole row.
int gridLineAfter(const QImage& image, int x, QRect row) {
  for (; x < image.width(); ++x) {
    const QRgb top = image.pixel(x, row.top());
    if (qRed(top) != qGreen(top) || qGreen(top) != qBlue(top) || qRed(top) > 240 || qRed(top) < 100) continue;
    bool line = true;
    for (int y = row.top(); y <= row.bottom() && line; ++y) line = image.pixel(x, y) == top;
    if (line) return x;
  }
  return image.width();
}

struct View {
  int style;  // the VIEWSTYLE setting
  const char* name;
};
const View kViews[] = {{0, "large-icons"}, {1, "small-icons"}, {2, "list"}, {3, "details"}};

struct Game {
  const char* title;
  const char* file;
};
// Names of every width, a short one among them: the cells must fit the widest, whichever
// comes first.
const Game kGames[] = {{"ONE", "one.gb"},
                       {"BIG ADVENTURE 2", "big adventure deluxe.gb"},
                       {"COLOUR QUEST II", "colour quest the second.gb"},
                       {"OTHER WORLDS", "other worlds.gb"},
                       {"MM", "mm.gb"}};

TEST(EndToEnd, EveryViewShowsWholeNamesAndDragsGames) {
  if (display().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  int turn = 0;
  for (const View& view : kViews) {
    SCOPED_TRACE(view.name);
    test::OneGameHome home;
    ASSERT_TRUE(home.ok);
    QFile::remove(QDir(home.roms).filePath("one.gb"));
    std::map<QString, QByteArray> roms;  // by title
    for (const Game& g : kGames) {
      const RomBuilder rom = RomBuilder().title(g.title).seed(std::uint8_t(g.file[0]));
      ASSERT_FALSE(rom.write(home.roms, g.file).isEmpty());
      roms[g.title] = rom.data();
    }
    {
      SettingsFile settings(home.settings());
      settings.writeInteger("GAMELIST", "VIEWSTYLE", view.style);
      for (const auto& [key, value] : {std::pair{"LEFT", 0}, {"TOP", 0}, {"WIDTH", 1100}, {"HEIGHT", 800}})
        settings.writeInteger("WINDOWPOS", key, value);
      settings.flush();
    }
    QProcess program;
    ASSERT_TRUE(test::startWithHooks(program, display(), home.data, home.messages, home.geometry));
    ASSERT_TRUE(test::waitForFiles(home.hooks, [&] {
      return QFileInfo::exists(home.geometry) && lines(home.messages).contains("Quelmix V2.2 - Ready.");
    })) << "the window never came up";
    const std::map<QString, QRect> boxes = test::boxesIn(home.geometry);
    std::map<QString, QRect> rows;  // by game name
    for (const QString& line : test::readText(home.geometry).split('\n', Qt::SkipEmptyParts)) {
      const QStringList f = line.split(' ');
      if (f.size() >= 6 && f[0].startsWith("lviewGames#"))
        rows[f.mid(5).join(' ')] = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
    }
    ASSERT_EQ(rows.size(), std::size(kGames)) << test::readText(home.geometry).toStdString();
    for (const char* name : {"tbtnCheckCard", "pnlProgress", "lviewGBExchange", "tbtnSaveList"})
      ASSERT_TRUE(boxes.count(name)) << name;
    settle(boxes, home.hooks, home.messages);
    if (HasFatalFailure()) return;

    // ---- every name whole; in the details, every file name too
    const QImage shot = screen(QString("game-list-%1.png").arg(view.name));
    ASSERT_FALSE(shot.isNull());
    for (const auto& [name, row] : rows) {
      EXPECT_TRUE(inkIn(shot, row)) << name.toStdString() << " is not drawn";
      EXPECT_FALSE(endsInDots(shot, row)) << name.toStdString() << " is cut";
      if (view.style != 3) continue;
      const QRect fileCell(row.right() + 2, row.top(), gridLineAfter(shot, row.right() + 2, row) - row.right() - 2,
                           row.height());
      EXPECT_TRUE(inkIn(shot, fileCell)) << name.toStdString() << ": no file name drawn";
      EXPECT_FALSE(endsInDots(shot, fileCell)) << name.toStdString() << ": the file name is cut";
    }

    // ---- a game dragged onto the cartridge pane is flashed
    const Game& flashed = kGames[turn % std::size(kGames)];
    const Game& added = kGames[(turn + 1) % std::size(kGames)];
    ++turn;
    drag(rows.at(flashed.title).center(), boxes.at("pnlProgress").center());
    ASSERT_TRUE(posted(home.hooks, home.messages, "Flashed Rom OK.")) << lines(home.messages).join('\n').toStdString();
    EXPECT_TRUE(lines(home.messages).contains(QString("Flashing rom with ") + flashed.title));
    QFile card(QDir(home.data).filePath("card/flash.bin"));
    ASSERT_TRUE(card.open(QIODevice::ReadOnly));
    const QByteArray game = roms[flashed.title];
    EXPECT_TRUE(card.read(game.size()) == game) << "the card does not hold " << flashed.title;

    // ---- a game dragged onto the multi-game list is in the list the builder saves
    drag(rows.at(added.title).center(), boxes.at("lviewGBExchange").center());
    click(boxes.at("tbtnSaveList").center());
    ASSERT_FALSE(test::windowsTitled(display(), "Save Game List", true).isEmpty()) << "no save dialog came up";
    const QString list = QDir(home.dir.path()).filePath("games.gls");
    xdo({"type", "--delay", "20", list});
    xdo({"key", "Return"});
    ASSERT_TRUE(test::waitForFiles(home.dir.path(), [&] { return QFileInfo::exists(list); })) << "no list was saved";
    const QStringList saved = test::readText(list).split("\r\n");
    EXPECT_EQ(saved.value(0), "1");
    EXPECT_TRUE(saved.contains(added.title)) << saved.join('|').toStdString();

    ASSERT_TRUE(test::askWindowToClose(display().toStdString(), test::windowId(home.geometry)));
    ASSERT_TRUE(program.waitForFinished(test::kXGiveUpMs)) << "the window did not close";
    EXPECT_EQ(program.exitCode(), 0);
  }
}

// In each view: the list's top with a filter typed is the picture to match. Then the filter is
// cleared, End brings up the list's end and the same filter is typed again: the list shows its
// first matches, as the first time, not the matches at the end's old scroll position.
TEST(EndToEnd, TheFilterShowsItsFirstMatchInEveryView) {
  if (display().isEmpty()) GTEST_SKIP() << "runs under scripts/e2e.sh, with WholeProgramUnderRealXServer";
  test::OneGameHome home;
  ASSERT_TRUE(home.ok);
  QFile::remove(QDir(home.roms).filePath("one.gb"));
  constexpr int kCount = 300;
  for (int i = 0; i < kCount; ++i) {
    const std::string title = QString("GAME %1").arg(i, 3, 10, QChar('0')).toStdString();
    const RomBuilder rom = RomBuilder().title(title);
    ASSERT_FALSE(rom.write(home.roms, QString::fromStdString(title) + ".gb").isEmpty());
  }
  {
    SettingsFile settings(home.settings());
    for (const auto& [key, value] : {std::pair{"LEFT", 0}, {"TOP", 0}, {"WIDTH", 1100}, {"HEIGHT", 800}})
      settings.writeInteger("WINDOWPOS", key, value);
    settings.flush();
  }
  QProcess program;
  ASSERT_TRUE(test::startWithHooks(program, display(), home.data, home.messages, home.geometry));
  ASSERT_TRUE(test::waitForFiles(home.hooks, [&] {
    return QFileInfo::exists(home.geometry) && lines(home.messages).contains("Quelmix V2.2 - Ready.");
  })) << "the window never came up";
  const std::map<QString, QRect> boxes = test::boxesIn(home.geometry);
  const QRect list = boxes.at("lviewGames");
  const QRect firstRow = boxes.at("lviewGames#0");
  // The rows and cells, without the scroll bars and the frame.
  const QRect shown = list.adjusted(2, 2, -24, -24);
  const qint64 pid = program.processId();
  auto windowsUp = [&] {
    return test::runOnDisplay(display(), "xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .output.split('\n', Qt::SkipEmptyParts)
        .size();
  };
  auto filter = [&](const QString& text) {
    click(boxes.at("edtFilter").center());
    xdo({"key", "ctrl+a"});
    if (text.isEmpty())
      xdo({"key", "BackSpace"});
    else
      xdo({"type", "--delay", "20", text});
  };
  auto picture = [&](const QString& name) {
    settle(boxes, home.hooks, home.messages);
    return screen(name).copy(shown);
  };

  // The view styles in the list's menu, after its three game items: Down presses from the top.
  const struct {
    const char* name;
    int downs;
  } views[] = {{"details", 7}, {"large-icons", 4}, {"small-icons", 5}, {"list", 6}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.name);
    click(firstRow.center(), 3);
    ASSERT_TRUE(test::waitForFiles(home.hooks, [&] { return windowsUp() == 2; })) << "no menu came up";
    for (int i = 0; i < v.downs; ++i) xdo({"key", "Down"});
    xdo({"key", "Return"});
    ASSERT_TRUE(test::waitForFiles(home.hooks, [&] { return windowsUp() == 1; })) << "the menu stayed";
    click(firstRow.center());
    xdo({"key", "Home"});
    filter("GAME 1");
    const QImage top = picture(QString("game-list-filter-top-%1.png").arg(v.name));
    if (HasFatalFailure()) return;
    filter("");
    click(firstRow.center());
    xdo({"key", "End"});
    filter("GAME 1");
    const QImage again = picture(QString("game-list-filter-after-end-%1.png").arg(v.name));
    if (HasFatalFailure()) return;
    ASSERT_EQ(top.size(), again.size());
    int differing = 0;
    for (int y = 0; y < top.height(); ++y)
      for (int x = 0; x < top.width(); ++x) differing += top.pixel(x, y) != again.pixel(x, y);
    EXPECT_LT(differing, top.width() * top.height() / 200) << "the list does not show its first matches";
    filter("");
  }

  ASSERT_TRUE(test::askWindowToClose(display().toStdString(), test::windowId(home.geometry)));
  ASSERT_TRUE(program.waitForFinished(test::kXGiveUpMs)) << "the window did not close";
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace quelmix
