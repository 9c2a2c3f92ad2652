#pragma once
// What the end-to-end tests under a real X server share: the display scripts/e2e.sh gave them,
// the X tools they run on it, an X server of a test's own, and the program's hook files.
// Header-only.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <map>

#include "core/common/SettingsFile.h"
#include "support/RomBuilder.h"

namespace quelmix::test {

inline constexpr int kXGiveUpMs = 30000;

// The display scripts/e2e.sh runs the test on; empty when run without it.
inline QString e2eDisplay() { return qEnvironmentVariable("QUELMIX_E2E_DISPLAY"); }

inline QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct ToolRun {
  QString output;
  int exit = -1;
};

// program (xdotool, import) run on display to its end.
inline ToolRun runOnDisplay(const QString& display, const QString& program, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(kXGiveUpMs)) {
    p.kill();
    p.waitForFinished();
  }
  return {QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
          p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}

// The visible top-level windows on display whose title is exactly title (xdotool waits for the
// first when told to).
inline QStringList windowsTitled(const QString& display, const QString& title, bool wait) {
  QStringList args{"search"};
  if (wait) args << "--sync";
  args << "--onlyvisible"
       << "--name"
       << "^" + QRegularExpression::escape(title) + "$";
  const ToolRun t = runOnDisplay(display, "xdotool", args);
  return t.exit == 0 ? t.output.split('\n', Qt::SkipEmptyParts) : QStringList();
}

// The number of windows titled title on display becomes count before the deadline.
inline bool windowsBecome(const QString& display, const QString& title, qsizetype count) {
  const QDeadlineTimer deadline(kXGiveUpMs);
  while (windowsTitled(display, title, false).size() != count)
    if (deadline.hasExpired()) return false;
  return true;
}

// An X server of the test's own with one screen of size, on a free display; the display's
// name, empty when it did not start.
inline QString startXServer(QProcess& xvfb, QSize size = QSize(1280, 1024)) {
  const QString screen = QString("%1x%2x24").arg(size.width()).arg(size.height());
  xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
  if (!xvfb.waitForStarted()) return QString();
  QByteArray number;
  while (!number.contains('\n') && xvfb.waitForReadyRead(kXGiveUpMs)) number += xvfb.readAllStandardOutput();
  return number.contains('\n') ? ":" + QString::fromLatin1(number.trimmed()) : QString();
}

// Keeps picture as artifacts/<folder>/<name> in the build folder, for the eye. Pictures are
// taken and looked at in a test's own folder: another run of the suite in the same build folder
// keeps pictures of the same names, and the copy is renamed in, so none is seen half written.
inline void keepArtifact(const QString& picture, const QString& folder, const QString& name) {
  const QString dir = QString(QUELMIX_BUILD_DIR) + "/artifacts/" + folder;
  QDir().mkpath(dir);
  const QString part = dir + "/." + name + "." + QString::number(QCoreApplication::applicationPid());
  QFile::remove(part);
  if (!QFile::copy(picture, part) ||
      std::rename(QFile::encodeName(part).constData(), QFile::encodeName(dir + "/" + name).constData()) != 0)
    QFile::remove(part);
}

// A picture of display's whole screen in the build folder's artifacts/screens/, for the eye.
// A window that has only just been mapped may not have painted yet: a picture of one colour is
// taken again, a number of times.
inline bool keepScreenshot(const QString& display, const QString& name) {
  QTemporaryDir own;
  const QString file = own.filePath(name + ".png");
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (runOnDisplay(display, "import", {"-window", "root", file}).exit != 0) return false;
    if (runOnDisplay(display, "identify", {"-format", "%k", file}).output != "1") {
      keepArtifact(file, "screens", name + ".png");
      return true;
    }
  }
  return false;
}

// Waits, without sleeping, until ready() holds after a change in folder (where the program
// writes its geometry and message files); false after kXGiveUpMs.
inline bool waitForFiles(const QString& folder, const std::function<bool()>& ready) {
  if (ready()) return true;
  QFileSystemWatcher watcher;
  watcher.addPath(folder);
  for (const QString& f : QDir(folder).entryList(QDir::Files)) watcher.addPath(QDir(folder).filePath(f));
  QEventLoop loop;
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
  const auto check = [&] {
    for (const QString& f : QDir(folder).entryList(QDir::Files))
      if (!watcher.files().contains(QDir(folder).filePath(f))) watcher.addPath(QDir(folder).filePath(f));
    if (ready()) loop.quit();
  };
  QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, check);
  QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, check);
  giveUp.start(kXGiveUpMs);
  loop.exec();
  return ready();
}

// "objectName x y width height" lines of the program's QUELMIX_E2E_GEOMETRY file.
inline std::map<QString, QRect> boxesIn(const QString& file) {
  std::map<QString, QRect> boxes;
  for (const QString& line : readText(file).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split(' ');
    if (f.size() >= 5) boxes.emplace(f[0], QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt()));
  }
  return boxes;
}

// The X window id of the "window ID" line of the geometry file; 0 when there is none.
inline quint32 windowId(const QString& file) {
  for (const QString& line : readText(file).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split(' ');
    if (f.size() == 2 && f[0] == "window") return f[1].toUInt();
  }
  return 0;
}

// A run's own folders: roms/ with one game, data/ whose settings name that folder (and whatever
// the test stores besides), hooks/ for the program's geometry and message files.
struct OneGameHome {
  OneGameHome() {
    for (const QString& d : {roms, data, hooks}) QDir().mkpath(d);
    ok = !RomBuilder().title("ONE GAME").write(roms, "one.gb").isEmpty();
    SettingsFile settingsFile(settings());
    settingsFile.writeString("DIRECTORY", "CurrentDir", roms + "/");
    settingsFile.flush();
  }
  QString settings() const { return QDir(data).filePath("Quelmix.ini"); }

  QTemporaryDir dir;
  QString roms = QDir(dir.path()).filePath("roms");
  QString data = QDir(dir.path()).filePath("data");
  QString hooks = QDir(dir.path()).filePath("hooks");
  QString geometry = QDir(hooks).filePath("geometry.txt");
  QString messages = QDir(hooks).filePath("messages.log");
  bool ok = false;
};

// Starts the real program on the simulator on display, with the hooks that let the test see its
// messages (QUELMIX_MESSAGE_LOG) and find its widgets (QUELMIX_E2E_GEOMETRY); env is added to the
// environment. False when it did not start.
inline bool startWithHooks(QProcess& program, const QString& display, const QString& data, const QString& messages,
                           const QString& geometry, const std::map<QString, QString>& env = {}) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("DISPLAY", display);
  e.insert("QT_QPA_PLATFORM", "xcb");
  e.insert("QUELMIX_MESSAGE_LOG", messages);
  e.insert("QUELMIX_E2E_GEOMETRY", geometry);
  for (const auto& [name, value] : env) e.insert(name, value);
  program.setProcessEnvironment(e);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QUELMIX_BINARY, {"--port", "sim", "--data-dir", data});
  return program.waitForStarted();
}

}  // namespace quelmix::test
