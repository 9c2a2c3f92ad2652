#pragma once
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/AppPaths.h"
#include "app/GuiDialogs.h"

namespace quelmix::test {

// Answers every box and records what it said.
class RecordingAnswerer : public DialogAnswerer {
public:
  RecordingAnswerer() { SetDialogAnswerer(this); }
  ~RecordingAnswerer() override { SetDialogAnswerer(nullptr); }
  void MessageBox(Kind kind, const QString& text) override {
    (kind == Kind::Error ? errors : infos) << text;
  }
  bool YesNo(const QString&) override { return true; }
  QString FileName(const FileDialogSpec&) override { return QString(); }
  QStringList errors;
  QStringList infos;
};

// Types text into widget one key at a time, as the keyboard would.
inline void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

inline QString CacheFile() { return AppPaths::DataFile("gbcache.ini"); }

}  // namespace quelmix::test
