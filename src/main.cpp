#include <QApplication>

#include "app/UfrmMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quelmix");
  quelmix::TfrmMain window;
  window.show();
  return app.exec();
}
