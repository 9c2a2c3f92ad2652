#include "core/multibuild/MultiGameList.h"

#include <QFile>

#include "core/common/LocalFiles.h"

#include "core/common/QuelmixError.h"
#include "core/common/WholeFile.h"

namespace quelmix {

namespace {

[[noreturn]] void fail(const QString& text) { throw QuelmixError(text.toStdString()); }

// Lines end at CR LF, LF or CR, the way the list's original reader took them.
QStringList splitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines << text.mid(start, i - start);
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines << text.mid(start);
  return lines;
}

bool parseDecimal(const QString& text, int& value) {
  const QString t = text.trimmed();
  qsizetype i = (t.startsWith('-') || t.startsWith('+')) ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  bool ok = false;
  value = t.toInt(&ok);
  return ok;
}

// Hands out the file's lines one by one and says where a read went wrong.
class LineReader {
public:
  LineReader(const QString& fileName, QStringList lines) : file_(fileName), lines_(std::move(lines)) {}

  QString text() {
    if (next_ >= lines_.size())
      fail("Game list " + file_ + " ends after line " + QString::number(lines_.size()) +
           ", but its counts promise more lines.");
    return lines_[next_++];
  }
  int number() {
    const QString line = text();
    int value = 0;
    if (!parseDecimal(line, value))
      fail("Game list " + file_ + ", line " + QString::number(next_) + ": \"" + line + "\" is not a decimal number.");
    return value;
  }

private:
  QString file_;
  QStringList lines_;
  qsizetype next_ = 0;
};

}  // namespace

void readGameList(const QString& fileName, MultiEntries& entries) {
  entries.clear();
  QFile file;
  if (!openLocalFile(file, fileName)) fail("Failed to open " + fileName);
  file.close();
  // A list names a few hundred games at the most: a file far longer is no list, and is not read
  // into memory (a device, a file of gigabytes named by mistake).
  constexpr qint64 kLargestList = 16 << 20;
  QByteArray bytes;
  QString why;
  if (!readLocalFile(fileName, kLargestList, bytes, &why, LocalOpen::AnyFile, "more than any game list"))
    fail("Failed to read " + fileName + ": " + why);
  LineReader in(fileName, splitLines(QString::fromUtf8(bytes)));
  const int count = in.number();
  for (int i = 0; i < count; ++i) {
    // The entry is there before its fields, so a fault part-way keeps what it had.
    MultiEntry& entry = entries.emplace_back();
    const int subItemCount = in.number();
    entry.imageIndex = in.number();
    entry.caption = in.text();
    for (int s = 0; s < subItemCount; ++s) entry.subItems << in.text();
  }
}

void writeGameList(const QString& fileName, const MultiEntries& entries) {
  QByteArray out;
  const auto line = [&out, &fileName](const QString& text) {
    // A line break inside a value would shift every later line of the file.
    if (text.contains('\r') || text.contains('\n'))
      fail("Cannot save \"" + text + "\" in the game list " + fileName + ": it holds a line break.");
    out += text.toUtf8();
    out += "\r\n";
  };
  line(QString::number(entries.size()));
  for (const MultiEntry& e : entries) {
    line(QString::number(e.subItems.size()));
    line(QString::number(e.imageIndex));
    line(e.caption);
    for (const QString& s : e.subItems) line(s);
  }
  QString why;
  if (!writeWholeFile(fileName, out, &why)) fail("Failed to save the game list " + fileName + ": " + why);
}

int parseSizeK(const QString& text, const QString& owner) {
  int value = 0;
  if (!parseDecimal(text, value) || value < 0)
    fail("The size \"" + text + "\" of " + owner + " is not a whole number of KB.");
  // Far beyond the largest card (2048 KB), yet room for hand-made lists: a size typed wrong in a
  // list file must not fill the disk with padding.
  constexpr int kLargestSlotK = 65536;
  if (value > kLargestSlotK)
    fail("The size \"" + text + "\" of " + owner + " is larger than " + QString::number(kLargestSlotK) + " KB.");
  return value;
}

}  // namespace quelmix
