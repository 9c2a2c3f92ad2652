#pragma once
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/common/AppPaths.h"
#include "support/ScriptedDialogs.h"

namespace quelmix::test {

// Types text into widget one key at a time, as the keyboard would.
inline void typeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

inline QString cacheFile() { return AppPaths::dataFile("gbcache.ini"); }

}  // namespace quelmix::test
