#pragma once
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace quelmix {

// The "First Read" column: the locale's short date, a blank and its long time (the time left out
// at 00:00:00). The text goes into the single-byte cache file, so a locale whose formats would
// give characters beyond one byte (a time zone name, CJK unit signs, non-Latin AM/PM names)
// falls back to numeric ISO formats.
struct DateTimeFormats {
  QString date;
  QString time;
};
DateTimeFormats firstReadFormats(const QLocale& locale);

QString firstReadText(const QDateTime& when, const QLocale& locale = QLocale());

// Reads a First Read text back (date and time, or date alone); nullopt when it is not one.
// The value is milliseconds since the epoch, local time, for comparing only.
std::optional<qint64> parseFirstRead(const QString& text, const QLocale& locale, const DateTimeFormats& formats);

// ParseFirstRead for many texts of one locale, as a sort by First Read needs: texts in the
// formats the column is written in (digits, short month names, AM/PM) are read directly, a
// hundred times quicker than the locale's parser; any other text goes to ParseFirstRead. The
// value is the same for every text the program writes.
class FirstReadReader {
public:
  FirstReadReader(const QLocale& locale, const DateTimeFormats& formats);
  std::optional<qint64> operator()(QStringView text) const;

private:
  enum class Field : char { Literal, Day, Month, MonthName, Year2, Year4, Hour, Minute, Second, AmPm };
  struct Token {
    Field field;
    int width;        // digits: 1 one or two, 2 exactly two, 4 exactly four
    QString literal;  // the text of a Literal
  };
  // The fields of format; false when it holds one not read here (day names, long month
  // names, zones, other widths).
  static bool tokenize(const QString& format, std::vector<Token>& tokens, bool& amPm);
  // parts: year, month, day, hour, minute, second, pm (-1 no AM/PM read, 0 AM, 1 PM).
  bool read(const std::vector<Token>& tokens, QStringView text, qsizetype& pos, int (&parts)[7]) const;

  QLocale locale_;
  DateTimeFormats formats_;
  bool direct_ = false;  // both formats hold only fields read here
  std::vector<Token> date_, time_;
  QString monthNames_[12];
  QString am_, pm_;
  // Texts the locale's parser had to read: a list repeats the few times of each directory read.
  mutable QHash<QString, std::optional<qint64>> slow_;
};

}  // namespace quelmix
