#pragma once
// Qt for the targets that need it: one application object for the whole process, offscreen,
// as the program makes it.
#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>

namespace quelmix::fuzz {

// Widgets: a QApplication on the offscreen platform; otherwise a QCoreApplication. It is never
// destroyed: libFuzzer ends the process with exit(), after Qt's own globals are gone.
inline void startQt(bool widgets) {
  static QCoreApplication* app = nullptr;
  if (app) return;
  static int argc = 1;
  static char name[] = "quelmix-fuzz";
  static char* argv[] = {name, nullptr};
  if (widgets) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = new QApplication(argc, argv);
  } else {
    app = new QCoreApplication(argc, argv);
  }
  QCoreApplication::setApplicationName("Quelmix");
}

}  // namespace quelmix::fuzz

// Fontconfig keeps its configuration for the life of the process, loaded with the first widget.
// (Defined here, not inline: the sanitizer runtime looks for one strong definition; include this
// header from one file per target.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
