#include <QApplication>
#include <memory>

#include "app/UfrmMain.h"
#include "cli/Cli.h"
#include "cli/CliRegistry.h"

// One binary for both faces: a command runs without a display (QCoreApplication), no command
// starts the window.
int main(int argc, char** argv) {
  std::unique_ptr<QCoreApplication> app;
  if (quelmix::cli::StartsWindow(argc, argv))
    app = std::make_unique<QApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication::setApplicationName("Quelmix");
  const int status = quelmix::cli::RunCli(argc, argv);
  if (status >= 0) return status;
  quelmix::TfrmMain window;
  window.show();
  return app->exec();
}
