#pragma once
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "core/common/AppPaths.h"
#include "gui/kit/Dialogs.h"
#include "core/common/SharedOptions.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

namespace quelmix::test {

// The colour of the first character a text box shows.
inline QColor firstCharColour(const QTextEdit* box) {
  QTextCursor cursor(box->document());
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  return cursor.charFormat().foreground().color();
}

// How many pixels of the frame's caption line are (nearly) the given colour.
inline int captionPixels(QWidget* frame, const QColor& colour) {
  const QImage image = frame->grab(QRect(0, 0, frame->width(), frame->fontMetrics().height() + 2)).toImage();
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        ++n;
    }
  return n;
}

// The colours of a dark desktop theme: light text on a dark window, lists and boxes darker still.
inline QPalette darkDesktopPalette() {
  QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35));
  const QColor text(0xE0, 0xE0, 0xE0);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
    dark.setColor(role, text);
  dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
  dark.setColor(QPalette::AlternateBase, QColor(0x2C, 0x2C, 0x2C));
  dark.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
  dark.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x4A, 0x4A, 0x4A));  // dimmed without focus
  dark.setColor(QPalette::HighlightedText, Qt::white);
  return dark;
}

// Every test starts from a first start: no settings file, the shared options as at program
// start, and boxes answered by the script.
class AppTest : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::remove(AppPaths::settingsFile());
    options() = SharedOptions{};
    answers.yesNoAnswer = false;  // a question the test did not script is answered No
  }
  void TearDown() override {
    QFile::remove(AppPaths::settingsFile());
    options() = SharedOptions{};
  }

  // Writes the settings file's text as it stands, as a user or an older version left it.
  static void writeSettingsText(const QByteArray& text) { writeFile(AppPaths::settingsFile(), text); }
  // A stored value as text, read straight from the file; "<missing>" when absent.
  static QString stored(const QString& section, const QString& name) {
    QSettings file(AppPaths::settingsFile(), QSettings::IniFormat);
    const QVariant v = file.value(section + "/" + name);
    return v.isValid() ? v.toString() : QString("<missing>");
  }

  ScriptedDialogs answers;
};

}  // namespace quelmix::test
