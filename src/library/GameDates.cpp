#include "library/GameDates.h"

namespace quelmix {

namespace {

// One character above U+00FF, such as the narrow no-break space U+202F, is enough to make
// FirstReadFormats give up the locale's format.
bool FitsOneByte(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0xFF) return false;
  return true;
}

// Drops the time-zone token ("t", outside quotes) that Qt's long time formats carry; the
// user's own long time format has none.
QString WithoutTimeZone(const QString& format) {
  QString out;
  bool quoted = false;
  for (QChar c : format) {
    // A doubled quote flips the state twice and so leaves it as it was.
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == 't') continue;
    out += c;
  }
  // "HH:mm:ss t" loses its token but keeps the blank before it, which would end up in the written
  // text.
  return out.trimmed();
}

}  // namespace

DateTimeFormats FirstReadFormats(const QLocale& locale) {
  DateTimeFormats f{locale.dateFormat(QLocale::ShortFormat), WithoutTimeZone(locale.timeFormat(QLocale::LongFormat))};
  // Probe with a date and times that exercise month names and both AM/PM texts.
  const QDate probeDate(2000, 12, 31);
  if (!FitsOneByte(locale.toString(probeDate, f.date)) || f.date.isEmpty()) f.date = "yyyy-MM-dd";
  if (!FitsOneByte(locale.toString(QTime(1, 2, 3), f.time)) || !FitsOneByte(locale.toString(QTime(13, 2, 3), f.time)) ||
      f.time.isEmpty())
    f.time = "HH:mm:ss";
  return f;
}

QString FirstReadText(const QDateTime& when, const QLocale& locale) {
  const DateTimeFormats f = FirstReadFormats(locale);
  const QTime time = when.time();
  QString text = locale.toString(when.date(), f.date);
  // Midnight is written as the date alone, which ParseFirstRead turns back into midnight.
  if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) text += ' ' + locale.toString(time, f.time);
  return text;
}

std::optional<qint64> ParseFirstRead(const QString& text, const QLocale& locale, const DateTimeFormats& formats) {
  // The fullest format is tried first, then the short time, then the bare date.
  QDateTime dt = locale.toDateTime(text, formats.date + ' ' + formats.time);
  if (!dt.isValid()) dt = locale.toDateTime(text, formats.date + ' ' + locale.timeFormat(QLocale::ShortFormat));
  if (!dt.isValid()) {
    const QDate d = locale.toDate(text, formats.date);
    if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
  }
  if (!dt.isValid()) return std::nullopt;
  // Compared as written, whatever the zone's offset was: a plain local clock reading.
  return QDateTime(dt.date(), dt.time(), Qt::UTC).toMSecsSinceEpoch();
}

}  // namespace quelmix
