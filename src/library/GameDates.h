#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace quelmix {

// The "First Read" column: the locale's short date, a blank and its long time (the time left out
// at 00:00:00). The text goes into the single-byte cache file, so a locale whose formats would
// give characters beyond one byte (a time zone name, CJK unit signs, non-Latin AM/PM names)
// falls back to numeric ISO formats.
struct DateTimeFormats {
  QString date;
  QString time;
};
DateTimeFormats FirstReadFormats(const QLocale& locale);

QString FirstReadText(const QDateTime& when, const QLocale& locale = QLocale());

// Reads a First Read text back (date and time, or date alone); nullopt when it is not one.
// The value is milliseconds since the epoch, local time, for comparing only.
std::optional<qint64> ParseFirstRead(const QString& text, const QLocale& locale, const DateTimeFormats& formats);

}  // namespace quelmix
