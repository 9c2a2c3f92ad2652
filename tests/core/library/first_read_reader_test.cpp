#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include "core/library/GameDates.h"

namespace quelmix {
namespace {

// The sort reads First Read texts through FirstReadReader; it must give what ParseFirstRead
// gives, for the texts the program writes in each locale and for texts from elsewhere.
TEST(FirstReadReader, AgreesWithTheLocaleParser) {
  const QList<QDateTime> moments = {
      QDateTime(QDate(2001, 1, 1), QTime(10, 0, 0)),  QDateTime(QDate(2023, 7, 9), QTime(15, 4, 5)),
      QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0)),  QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)),
      QDateTime(QDate(2010, 11, 5), QTime(12, 0, 1)), QDateTime(QDate(2010, 11, 5), QTime(0, 30, 0)),
      QDateTime(QDate(2030, 10, 10), QTime(9, 9, 9)),
  };
  const QStringList others = {"", "garbage", "01/01/2001", "01/01/2001 10:00", "9 Jul 2023", "7/9/23 3:04 PM",
                              "2023-07-09 15:04:05", "31/02/2001 10:00:00", "1/1/01 13:00:00 PM", "09.07.23 25:04:05",
                              " 9 Jul 2023 15:04:05",
                              // leap days: 2000 is one, 1900 and 2023 are not (two-digit years are 19xx)
                              "29/02/2000 10:00:00", "29/02/2023 10:00:00", "29/02/1900", "2/29/00 1:00:00 AM",
                              "29.02.00 10:00:00", "29 Feb 2000 10:00:00", "29 Feb 1900"};
  for (const char* name : {"C", "en_US", "en_GB", "de_DE", "fr_FR", "ja_JP", "ru_RU", "ko_KR", "zh_CN", "hi_IN",
                           "th_TH", "nl_NL", "es_ES", "pt_BR", "sv_SE", "fi_FI", "pl_PL"}) {
    const QLocale locale = QLatin1String(name) == "C" ? QLocale::c() : QLocale(QLatin1String(name));
    const DateTimeFormats formats = firstReadFormats(locale);
    const FirstReadReader read(locale, formats);
    QStringList texts = others;
    for (const QDateTime& m : moments) texts << firstReadText(m, locale);
    for (const QString& text : texts) {
      SCOPED_TRACE(std::string(name) + " \"" + text.toStdString() + "\"");
      EXPECT_EQ(read(text), parseFirstRead(text, locale, formats));
    }
    // Every text the program writes is read (none is taken for unreadable).
    for (const QDateTime& m : moments) EXPECT_TRUE(read(firstReadText(m, locale)).has_value()) << name;
  }
}

}  // namespace
}  // namespace quelmix
