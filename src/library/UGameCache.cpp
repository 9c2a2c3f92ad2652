#include "library/UGameCache.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <charconv>

#include "app/QuelmixError.h"
#include "app/WholeFile.h"

namespace quelmix {

namespace {

// The file holds single bytes; Latin-1 maps every byte to one character and back unchanged.
QString FromFileBytes(const char* data, qsizetype size) { return QString::fromLatin1(data, size); }

// Whether a text comes back from the file as it went in: one byte per character, and no CR, LF
// or NUL, which would end its line (or the whole text) early and shift every later line.
bool FitsOneLine(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u > 0xFF || u == '\r' || u == '\n' || u == 0) return false;
  }
  return true;
}

bool FitsTheFile(const QString& key, const GameRecord& record) {
  if (!FitsOneLine(key)) return false;
  for (const QString& field : record)
    if (!FitsOneLine(field)) return false;
  return true;
}

// The end of the line that starts at pos, and where the next one starts: CR LF, a lone CR and a
// lone LF all end a line.
qsizetype LineStop(const char* data, qsizetype pos, qsizetype end, qsizetype* next) {
  qsizetype stop = pos;
  while (stop < end && data[stop] != '\r' && data[stop] != '\n') ++stop;
  pos = stop;
  if (pos < end && data[pos] == '\r') ++pos;
  if (pos < end && data[pos] == '\n') ++pos;
  *next = pos;
  return stop;
}

// Walks the text of a cache file line by line, counting lines for the error texts.
class LineReader {
public:
  LineReader(const QByteArray& bytes, const QString& name) : data_(bytes.constData()), name_(name) {
    // A NUL byte ends the text.
    end_ = static_cast<qsizetype>(qstrnlen(data_, static_cast<uint>(bytes.size())));
  }

  bool AtEnd() const { return pos_ >= end_; }

  // The next line's bytes, without its line break.
  QByteArrayView NextLine(const char* what) {
    ++line_;
    if (AtEnd())
      Fail(QString("the file ends here, but %1 was expected").arg(QString::fromLatin1(what)));
    const qsizetype start = pos_;
    const qsizetype stop = LineStop(data_, start, end_, &pos_);
    return QByteArrayView(data_ + start, stop - start);
  }

  int NextNumber(const char* what) {
    const QByteArrayView line = NextLine(what);
    // Plain digits, as the program writes its counts, without making a text of them.
    if (!line.isEmpty() && line.size() <= 9 &&
        std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      int value = 0;
      for (char c : line) value = value * 10 + (c - '0');
      return value;
    }
    const QString text = FromFileBytes(line.data(), line.size());
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || text.trimmed().isEmpty())
      Fail(QString("%1 was expected, found \"%2\"").arg(QString::fromLatin1(what), text));
    return value;
  }

  [[noreturn]] void Fail(const QString& why) const {
    const QString message = QString("%1 line %2: %3.").arg(name_).arg(line_).arg(why);
    throw QuelmixError(message.toUtf8().toStdString());
  }

private:
  const char* data_;
  qsizetype end_ = 0;
  qsizetype pos_ = 0;
  int line_ = 0;
  QString name_;
};

}  // namespace

QString TGameCache::Fold(const QString& key) {
  // File names are mostly plain ASCII: fold those here, and share the text when it has no
  // capitals; the Unicode tables only for the rest.
  const QChar* c = key.constData();
  const qsizetype n = key.size();
  qsizetype firstUpper = -1;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = c[i].unicode();
    if (u >= 0x80) return key.toCaseFolded();
    if (firstUpper < 0 && u >= 'A' && u <= 'Z') firstUpper = i;
  }
  if (firstUpper < 0) return key;
  QString folded = key;
  QChar* out = folded.data();
  for (qsizetype i = firstUpper; i < n; ++i)
    if (out[i].unicode() >= 'A' && out[i].unicode() <= 'Z') out[i] = QChar(out[i].unicode() + 32);
  return folded;
}

int TGameCache::Locate(const QString& folded) const {
  if (next_ < entries_.size() && entries_[next_].folded == folded) return static_cast<int>(next_++);
  const auto it = index_.constFind(folded);
  if (it == index_.constEnd()) return -1;
  next_ = static_cast<size_t>(*it) + 1;
  return *it;
}

int TGameCache::Slot(const QString& key) {
  QString folded = Fold(key);
  // One probe finds the entry or makes its slot.
  const qsizetype before = index_.size();
  int& slot = index_[folded];
  if (index_.size() != before) {
    slot = static_cast<int>(entries_.size());
    entries_.push_back(Entry{key, std::move(folded), GameRecord()});
  }
  return slot;
}

const GameRecord& TGameCache::RecordOf(const Entry& e) const {
  if (e.rawBegin < 0) return e.record;
  const char* data = buffers_[static_cast<size_t>(e.rawBuffer)].constData();
  GameRecord record;
  record.reserve(e.rawFields);
  qsizetype pos = e.rawBegin;
  for (int i = 0; i < e.rawFields; ++i) {
    const qsizetype start = pos;
    const qsizetype stop = LineStop(data, start, e.rawEnd, &pos);
    const QLatin1StringView text(data + start, stop - start);
    // The File Name is the key again: share its text.
    record << (e.key == text ? e.key : QString(text));
  }
  e.record = std::move(record);
  e.rawBegin = -1;
  return e.record;
}

void TGameCache::Add(const QString& key, const GameRecord& record) {
  Entry& e = entries_[static_cast<size_t>(Slot(key))];
  e.record = record;
  e.rawBegin = -1;
}

bool TGameCache::Find(const QString& key, GameRecord& record) const {
  const int at = Locate(Fold(key));
  if (at < 0) return false;
  record = RecordOf(entries_[static_cast<size_t>(at)]);
  return true;
}

bool TGameCache::FindNextExact(const char* name, GameRecord& record, QString& key) const {
  if (next_ >= entries_.size()) return false;
  const Entry& e = entries_[next_];
  const qsizetype n = e.key.size();
  const QChar* k = e.key.constData();
  for (qsizetype i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == 0 || c >= 0x80 || k[i].unicode() != c) return false;
  }
  if (name[n] != 0) return false;
  record = RecordOf(e);
  key = e.key;
  ++next_;
  return true;
}

void TGameCache::setItem(const QString& key, int index, const QString& value) {
  const int at = Locate(Fold(key));
  if (at < 0) throw QuelmixError("bad idx for TGameCache.setItem");
  Entry& e = entries_[static_cast<size_t>(at)];
  RecordOf(e);
  GameRecord& record = e.record;
  if (index < 0 || index >= record.size()) throw QuelmixError("bad idx for TGameCache.setItem");
  record[index] = value;
}

void TGameCache::Clear() {
  entries_.clear();
  index_.clear();
  buffers_.clear();
  next_ = 0;
}

QStringList TGameCache::Keys() const {
  std::vector<std::pair<QString, const Entry*>> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& e : entries_) sorted.emplace_back(e.folded, &e);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList keys;
  keys.reserve(static_cast<qsizetype>(sorted.size()));
  for (const auto& s : sorted) keys << s.second->key;
  return keys;
}

QByteArray TGameCache::SaveToBytes() const {
  // Key order. The entries are kept in the order they came, and those loaded from the file came
  // in key order: sorting the ones added since and merging them in is enough.
  std::vector<const Entry*> order;
  order.reserve(entries_.size());
  // An entry the file cannot hold (a line break or a character beyond one byte in its key, a file
  // name, or in a field) is left out: written, it would come back under another name or break
  // every entry after it. Its game is read again from its header at the next directory read.
  for (const Entry& e : entries_)
    if (e.rawBegin >= 0 || FitsTheFile(e.key, e.record)) order.push_back(&e);
  const auto less = [](const Entry* a, const Entry* b) { return a->folded < b->folded; };
  const auto added = std::is_sorted_until(order.begin(), order.end(), less);
  std::sort(added, order.end(), less);
  std::inplace_merge(order.begin(), added, order.end(), less);

  // The bytes go straight into one buffer of the right size: no text made per line.
  const QByteArray count = QByteArray::number(qsizetype(order.size()));
  qsizetype size = count.size() + 2;
  for (const Entry* e : order) {
    size += e->key.size() + 2 + 12;
    if (e->rawBegin >= 0) size += e->rawEnd - e->rawBegin + 2;
    else
      for (const QString& field : e->record) size += field.size() + 2;
  }
  QByteArray out;
  out.reserve(size);
  auto line = [&out](QStringView text) {
    const qsizetype at = out.size();
    out.resize(at + text.size() + 2);
    char* p = out.data() + at;
    // The file holds single bytes; what does not fit one is written as '?', as toLatin1 does.
    for (QChar c : text) *p++ = c.unicode() < 0x100 ? char(c.unicode()) : '?';
    p[0] = '\r';
    p[1] = '\n';
  };
  out += count;
  out += "\r\n";
  for (const Entry* e : order) {
    line(e->key);
    char digits[24];
    const qsizetype fields = e->rawBegin >= 0 ? e->rawFields : e->record.size();
    const auto end = std::to_chars(digits, digits + sizeof digits, fields).ptr;
    out.append(digits, end - digits);
    out += "\r\n";
    if (e->rawBegin < 0) {
      for (const QString& field : e->record) line(field);
      continue;
    }
    // An entry untouched since it was loaded: its lines go out as they came in, ends made CR LF.
    const char* data = buffers_[static_cast<size_t>(e->rawBuffer)].constData();
    qsizetype pos = e->rawBegin;
    for (int i = 0; i < e->rawFields; ++i) {
      const qsizetype start = pos;
      const qsizetype stop = LineStop(data, start, e->rawEnd, &pos);
      out.append(data + start, stop - start);
      out += "\r\n";
    }
  }
  return out;
}

void TGameCache::SaveToFile(const QString& fileName) const {
  QString why;
  if (!WriteWholeFile(fileName, SaveToBytes(), &why))
    throw QuelmixError(QString("Cannot write %1: %2").arg(fileName, why).toUtf8().toStdString());
}

void TGameCache::LoadFromBytes(const QByteArray& bytes, const QString& name) {
  // The records point into the bytes until they are asked for. Bytes that are not the array's
  // own (raw data) may go away after the call: those are copied.
  QByteArray kept = bytes;
  if (kept.capacity() < kept.size()) kept = QByteArray(bytes.constData(), bytes.size());
  LineReader lines(kept, name);
  const int count = lines.NextNumber("the number of entries");
  // Room for the entries the file can hold at all (three bytes each at the least): the count of
  // a damaged file must not ask for more.
  const qsizetype room = std::min<qsizetype>(count, bytes.size() / 3);
  if (room > 0) {
    entries_.reserve(entries_.size() + size_t(room));
    index_.reserve(index_.size() + room);
  }
  const char* base = kept.constData();
  const int buffer = static_cast<int>(buffers_.size());
  if (count > 0) buffers_.push_back(kept);
  for (int n = 0; n < count; ++n) {
    const QByteArrayView keyLine = lines.NextLine("the key of an entry");
    const int fields = lines.NextNumber("the number of fields of an entry");
    qsizetype begin = 0;
    qsizetype end = 0;
    for (int i = 0; i < fields; ++i) {
      const QByteArrayView line = lines.NextLine("a field of an entry");
      if (i == 0) begin = line.data() - base;
      end = line.data() + line.size() - base;
    }
    Entry& e = entries_[static_cast<size_t>(Slot(FromFileBytes(keyLine.data(), keyLine.size())))];
    e.record.clear();
    e.rawBegin = begin;
    e.rawEnd = end;
    e.rawFields = std::max(fields, 0);
    e.rawBuffer = buffer;
  }
}

void TGameCache::LoadFromFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw QuelmixError(QString("Cannot read %1: %2").arg(fileName, file.errorString()).toUtf8().toStdString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw QuelmixError(QString("Cannot read %1: %2").arg(fileName, file.errorString()).toUtf8().toStdString());
  LoadFromBytes(bytes, QFileInfo(fileName).fileName());
}

void LoadCacheFile(TGameCache& cache, const QString& fileName) {
  if (!QFileInfo::exists(fileName)) return;
  try {
    cache.LoadFromFile(fileName);
  } catch (const QuelmixError& e) {
    const QString kept = fileName + ".bad";
    QFile::remove(kept);
    std::string text = e.what();
    if (QFile::copy(fileName, kept))
      text += " The file as it was is kept as " + QFileInfo(kept).fileName().toStdString() + ".";
    throw QuelmixError(text);
  }
}

}  // namespace quelmix
