/*
 * Formats Qt values for assertion output from the global namespace, where GoogleTest's
 * argument-dependent lookup finds overloads for Qt's types.
 */
#pragma once
#include <QRect>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable Qt strings and rectangles in GoogleTest failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < list.size(); ++i) *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
  *os << '}';
}
// QRect(10, 20, 300, 200) prints as 300x200 at 10,20.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.width() << 'x' << r.height() << " at " << r.x() << ',' << r.y();
}
