/*
 * Turns a date and time into text in a locale's own formats and reads such text back as
 * milliseconds since 1970. The formats are chosen first, and the writer and the readers must use
 * the same ones for a text to come back. FirstReadReader splits the formats into tokens once, in
 * its constructor, then matches each text against them with plain integer arithmetic. Whatever
 * that path declines goes to parseFirstRead, which tries the locale's parser with several formats.
 * The result treats the clock reading as if it were UTC, so no zone offset enters it.
 */
#include "core/library/GameDates.h"

namespace quelmix {

namespace {

bool fitsOneByte(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0xFF) return false;
  return true;
}

// Drops the time-zone token ("t", outside quotes) that Qt's long time formats carry; the
// user's own long time format has none.
QString withoutTimeZone(const QString& format) {
  // Quotes are copied along with what they enclose, so a quoted t survives. The final trim takes
  // the blank left by the dropped token: "HH:mm:ss t" becomes "HH:mm:ss".
  QString out;
  bool quoted = false;
  for (QChar c : format) {
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == 't') continue;
    out += c;
  }
  return out.trimmed();
}

// Whether text at pos starts with what; a plain loop, for the short month and AM/PM texts.
bool textAt(QStringView text, qsizetype pos, const QString& what) {
  // The length test keeps the loop inside text. An empty what never matches, so a locale without
  // an AM text cannot match everywhere.
  if (what.isEmpty() || text.size() - pos < what.size()) return false;
  for (qsizetype i = 0; i < what.size(); ++i)
    if (text[pos + i] != what[i]) return false;
  return true;
}

// Days from 1970-01-01 to a valid proleptic Gregorian date, the calendar QDate uses.
qint64 daysFromEpoch(int y, int m, int d) {
  // Counts years from March, which puts the leap day last. For 2000-12-31 era is 5, yoe 0 and doy
  // 275 + 30 = 305, so the result is 5 * 146097 + 305 - 719468 = 11322.
  y -= m <= 2;
  const qint64 era = (y >= 0 ? y : y - 399) / 400;
  const qint64 yoe = y - era * 400;
  const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The table allows 29 days in February, and the last line then refuses the 29th outside leap
// years: 2000 has one, 1900 does not. The check on m must come before kDays is indexed.
bool validDate(int y, int m, int d) {
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y <= 0 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m != 2 || d <= 28 || leap;
}

}  // namespace

DateTimeFormats firstReadFormats(const QLocale& locale) {
  DateTimeFormats f{locale.dateFormat(QLocale::ShortFormat), withoutTimeZone(locale.timeFormat(QLocale::LongFormat))};
  // Probe with a date and times that exercise month names and both AM/PM texts.
  const QDate probeDate(2000, 12, 31);
  // An empty text passes fitsOneByte, so an empty format needs its own test.
  if (!fitsOneByte(locale.toString(probeDate, f.date)) || f.date.isEmpty()) f.date = "yyyy-MM-dd";
  if (!fitsOneByte(locale.toString(QTime(1, 2, 3), f.time)) || !fitsOneByte(locale.toString(QTime(13, 2, 3), f.time)) ||
      f.time.isEmpty())
    f.time = "HH:mm:ss";
  return f;
}

QString firstReadText(const QDateTime& when, const QLocale& locale) {
  const DateTimeFormats f = firstReadFormats(locale);
  const QTime time = when.time();
  QString text = locale.toString(when.date(), f.date);
  // Midnight is written as the date alone, and both readers take a bare date as 00:00:00.
  // Milliseconds are not written.
  if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) text += ' ' + locale.toString(time, f.time);
  return text;
}

std::optional<qint64> parseFirstRead(const QString& text, const QLocale& locale, const DateTimeFormats& formats) {
  // The order goes from the fullest format to the barest: long time, short time, then date alone,
  // which counts as midnight.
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

// False means the format has something the direct reader does not handle, and the tokens gathered
// so far are then not to be used.
bool FirstReadReader::tokenize(const QString& format, std::vector<Token>& tokens, bool& amPm) {
  bool hour24 = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == '\'') {  // quoted text; '' is a quote
      QString text;
      for (++i; i < format.size(); ++i) {
        if (format[i] != '\'') {
          text += format[i];
        } else if (i + 1 < format.size() && format[i + 1] == '\'') {
          text += '\'';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      tokens.push_back({Field::Literal, 0, text});
      continue;
    }
    if (!c.isLetter()) {
      tokens.push_back({Field::Literal, 0, QString(c)});
      ++i;
      continue;
    }
    const char16_t u = c.unicode();
    if (u == 'A' || u == 'a') {  // "AP", "ap", "A" or "a": the AM/PM text
      const bool pair = i + 1 < format.size() && format[i + 1].toLower() == 'p';
      tokens.push_back({Field::AmPm, 0, {}});
      amPm = true;
      i += pair ? 2 : 1;
      continue;
    }
    qsizetype run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    // Width 1 stands for one or two digits; a larger width asks for exactly that many.
    const int width = run == 1 ? 1 : int(run);
    Field field;
    // Runs without a case here, such as "dddd" or "MMMM", refuse the whole format and leave it to
    // the locale's parser.
    if (u == 'd' && run <= 2)
      field = Field::Day;
    else if (u == 'M' && run <= 2)
      field = Field::Month;
    else if (u == 'M' && run == 3)
      field = Field::MonthName;
    else if (u == 'y' && run == 2)
      field = Field::Year2;
    else if (u == 'y' && run == 4)
      field = Field::Year4;
    else if ((u == 'h' || u == 'H') && run <= 2)
      field = Field::Hour, hour24 = hour24 || u == 'H';
    else if (u == 'm' && run <= 2)
      field = Field::Minute;
    else if (u == 's' && run <= 2)
      field = Field::Second;
    else
      return false;
    tokens.push_back({field, width, {}});
    i += run;
  }
  // A one-or-two-digit field must end where a non-digit follows, or splitting is guesswork.
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    if (tokens[t].field == Field::Literal || tokens[t].field == Field::MonthName || tokens[t].field == Field::AmPm ||
        tokens[t].width != 1)
      continue;
    // "H:mm" passes because the colon stops the hour's digits. "Hmm" is refused: from "130" the
    // hour would take 13 and leave one digit for the minutes. A last token passes, since the
    // caller checks what follows it.
    if (t + 1 < tokens.size() && tokens[t + 1].field != Field::MonthName && tokens[t + 1].field != Field::AmPm &&
        (tokens[t + 1].field != Field::Literal || tokens[t + 1].literal.isEmpty() ||
         tokens[t + 1].literal[0].isDigit()))
      return false;
  }
  // 'h' is the 12-hour clock beside an AM/PM field; 'H' there would leave the meaning open.
  return !(amPm && hour24);
}

FirstReadReader::FirstReadReader(const QLocale& locale, const DateTimeFormats& formats)
    : locale_(locale), formats_(formats) {
  bool dateAmPm = false, timeAmPm = false;
  // An AM/PM field in the date format rules out the direct path, as it would share parts[6] with
  // the time.
  direct_ = tokenize(formats.date, date_, dateAmPm) && tokenize(formats.time, time_, timeAmPm) && !dateAmPm;
  for (int m = 0; m < 12; ++m) monthNames_[m] = locale.monthName(m + 1, QLocale::ShortFormat);
  am_ = locale.amText();
  pm_ = locale.pmText();
}

// parts holds year, month, day, hour, minute, second and the AM/PM flag, in that order. Fields the
// format lacks keep the caller's values; on false, pos and parts may already have changed.
bool FirstReadReader::read(const std::vector<Token>& tokens, QStringView text, qsizetype& pos, int (&parts)[7]) const {
  auto digits = [&](int width, int& value) {
    const int most = width == 1 ? 2 : width;
    int n = 0;
    value = 0;
    while (n < most && pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
      value = value * 10 + (text[pos].unicode() - u'0');
      ++pos;
      ++n;
    }
    return n == most || (width == 1 && n == 1);
  };
  for (const Token& t : tokens) {
    switch (t.field) {
      case Field::Literal:
        // textAt answers false for an empty text, so an empty literal is let through here.
        if (!t.literal.isEmpty() && !textAt(text, pos, t.literal)) return false;
        pos += t.literal.size();
        break;
      case Field::MonthName: {
        int found = 0;
        for (int m = 0; m < 12 && !found; ++m)
          if (textAt(text, pos, monthNames_[m])) found = m + 1;
        if (!found) return false;
        pos += monthNames_[found - 1].size();
        parts[1] = found;
        break;
      }
      case Field::AmPm:
        if (textAt(text, pos, am_)) {
          parts[6] = 0;
          pos += am_.size();
        } else if (textAt(text, pos, pm_)) {
          parts[6] = 1;
          pos += pm_.size();
        } else {
          return false;
        }
        break;
      default: {
        int value = 0;
        if (!digits(t.width, value)) return false;
        switch (t.field) {
          case Field::Day:
            parts[2] = value;
            break;
          case Field::Month:
            parts[1] = value;
            break;
          case Field::Year2:
            parts[0] = 1900 + value;
            break;  // as the locale's parser reads "yy"
          case Field::Year4:
            parts[0] = value;
            break;
          case Field::Hour:
            parts[3] = value;
            break;
          case Field::Minute:
            parts[4] = value;
            break;
          case Field::Second:
            parts[5] = value;
            break;
          default:
            break;
        }
      }
    }
  }
  return true;
}

std::optional<qint64> FirstReadReader::operator()(QStringView text) const {
  if (direct_) {
    int parts[7] = {0, 0, 0, 0, 0, 0, -1};
    qsizetype pos = 0;
    bool ok = read(date_, text, pos, parts);
    // A text that ends after the date leaves the time parts at 0. Otherwise exactly one space must
    // separate the two.
    if (ok && pos < text.size()) ok = text[pos++] == u' ' && read(time_, text, pos, parts);
    if (ok && pos == text.size()) {
      int hour = parts[3];
      // 12 AM gives 0, 12 PM gives 12 and 1 PM gives 13. An hour outside 1 to 12 becomes -1, which
      // fails the range check below.
      if (parts[6] >= 0) hour = hour >= 1 && hour <= 12 ? hour % 12 + 12 * parts[6] : -1;
      // The value QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() gives, without the calendar
      // classes: they cost more than the rest of the reading.
      if (validDate(parts[0], parts[1], parts[2]) && hour >= 0 && hour < 24 && parts[4] < 60 && parts[5] < 60)
        return daysFromEpoch(parts[0], parts[1], parts[2]) * qint64(86400000) +
               ((hour * 60 + parts[4]) * 60 + parts[5]) * qint64(1000);
    }
  }
  // Anything else (another locale's text, a hand-edited cache): the locale's own parser decides.
  const QString whole = text.toString();
  // Failed readings are remembered too, so a repeated text is parsed only once. This const call
  // can therefore change slow_, and calls on one reader must not overlap between threads.
  auto it = slow_.constFind(whole);
  if (it == slow_.constEnd()) it = slow_.insert(whole, parseFirstRead(whole, locale_, formats_));
  return *it;
}

}  // namespace quelmix
