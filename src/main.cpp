#include <QApplication>
#include <memory>
#include <vector>

#include "core/common/AppPaths.h"
#include "core/common/SettingsFile.h"
#include "core/common/WholeFile.h"
#include "gui/main/MainWindow.h"
#include "core/cli/Cli.h"
#include "core/cli/CliRegistry.h"

namespace {

// The demonstration opens on its sample ROMs the first time; a folder the user chose later wins.
void pointDirectoryAtSamples() {
  quelmix::SettingsFile settings(quelmix::AppPaths::settingsFile());
  if (settings.readString("DIRECTORY", "CurrentDir", QString()).isEmpty()) {
    settings.writeString("DIRECTORY", "CurrentDir", quelmix::cli::demoRomFolder());
    settings.flush();
  }
}

}  // namespace

// One binary for both faces: a command runs without a display (QCoreApplication), no command
// starts the window.
int main(int argc, char** argv) {
  // Qt takes its own options (-style, -platform, ...) off the list it is given; the command line
  // reads the words as they came, so that it judges them as startsWindow did.
  std::vector<char*> qtWords(argv, argv + argc + 1);
  int qtCount = argc;
  std::unique_ptr<QCoreApplication> app;
  if (quelmix::cli::startsWindow(argc, argv))
    app = std::make_unique<QApplication>(qtCount, qtWords.data());
  else {
    app = std::make_unique<QCoreApplication>(argc, argv);
    // Ctrl-C, SIGTERM or a closed terminal must not leave half-written temporaries beside the
    // user's files (the window saves and closes on those signals its own way).
    quelmix::removeTemporariesOnInterrupt();
  }
  QCoreApplication::setApplicationName("Quelmix");
  const int status = quelmix::cli::runCli(argc, argv);
  if (status >= 0) return status;
  QGuiApplication::setDesktopFileName("quelmix");
  if (quelmix::cli::demoRequested()) {
    try {
      pointDirectoryAtSamples();
    } catch (const std::exception&) {
      // An unreadable settings file is reported by the window's own load.
    }
  }
  quelmix::MainWindow window;
  window.show();
  if (!quelmix::cli::filesToOpen().isEmpty()) window.openGameFiles(quelmix::cli::filesToOpen());
  // Only now: a close made before the loop runs would not end it.
  window.saveOnEveryEnd();
  return app->exec();
}
