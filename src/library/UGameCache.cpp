#include "library/UGameCache.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "app/QuelmixError.h"

namespace quelmix {

namespace {

// The file holds single bytes; Latin-1 maps every byte to one character and back unchanged.
QString FromFileBytes(const char* data, qsizetype size) { return QString::fromLatin1(data, size); }

// Walks the text of a cache file line by line, counting lines for the error texts.
class LineReader {
public:
  LineReader(const QByteArray& bytes, const QString& name) : data_(bytes.constData()), name_(name) {
    // A NUL byte ends the text.
    end_ = static_cast<qsizetype>(qstrnlen(data_, static_cast<uint>(bytes.size())));
  }

  bool AtEnd() const { return pos_ >= end_; }

  QString Next(const char* what) {
    ++line_;
    if (AtEnd())
      Fail(QString("the file ends here, but %1 was expected").arg(QString::fromLatin1(what)));
    qsizetype stop = pos_;
    while (stop < end_ && data_[stop] != '\r' && data_[stop] != '\n') ++stop;
    QString text = FromFileBytes(data_ + pos_, stop - pos_);
    // CR LF, a lone CR and a lone LF all end a line.
    pos_ = stop;
    if (pos_ < end_ && data_[pos_] == '\r') ++pos_;
    if (pos_ < end_ && data_[pos_] == '\n') ++pos_;
    return text;
  }

  int NextNumber(const char* what) {
    const QString text = Next(what);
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

QString TGameCache::Fold(const QString& key) { return key.toCaseFolded(); }

void TGameCache::Add(const QString& key, const GameRecord& record) {
  const QString folded = Fold(key);
  const auto it = index_.constFind(folded);
  if (it != index_.constEnd()) {
    entries_[static_cast<size_t>(*it)].record = record;
    return;
  }
  index_.insert(folded, static_cast<int>(entries_.size()));
  entries_.push_back(Entry{key, record});
}

bool TGameCache::Find(const QString& key, GameRecord& record) const {
  const auto it = index_.constFind(Fold(key));
  if (it == index_.constEnd()) return false;
  record = entries_[static_cast<size_t>(*it)].record;
  return true;
}

void TGameCache::setItem(const QString& key, int index, const QString& value) {
  const auto it = index_.constFind(Fold(key));
  if (it == index_.constEnd()) throw QuelmixError("bad idx for TGameCache.setItem");
  GameRecord& record = entries_[static_cast<size_t>(*it)].record;
  if (index < 0 || index >= record.size()) throw QuelmixError("bad idx for TGameCache.setItem");
  record[index] = value;
}

void TGameCache::Clear() {
  entries_.clear();
  index_.clear();
}

QStringList TGameCache::Keys() const {
  std::vector<std::pair<QString, const Entry*>> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& e : entries_) sorted.emplace_back(Fold(e.key), &e);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList keys;
  keys.reserve(static_cast<qsizetype>(sorted.size()));
  for (const auto& s : sorted) keys << s.second->key;
  return keys;
}

QByteArray TGameCache::SaveToBytes() const {
  QByteArray out;
  auto line = [&out](const QString& text) {
    out += text.toLatin1();
    out += "\r\n";
  };
  line(QString::number(entries_.size()));
  std::vector<std::pair<QString, const Entry*>> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& e : entries_) sorted.emplace_back(Fold(e.key), &e);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& s : sorted) {
    line(s.second->key);
    line(QString::number(s.second->record.size()));
    for (const QString& field : s.second->record) line(field);
  }
  return out;
}

void TGameCache::SaveToFile(const QString& fileName) const {
  const QByteArray bytes = SaveToBytes();
  QSaveFile file(fileName);
  auto fail = [&](const QString& why) {
    throw QuelmixError(QString("Cannot write %1: %2").arg(fileName, why).toUtf8().toStdString());
  };
  // Unbuffered: a write error must reach QSaveFile itself. One that only showed while the
  // buffer was flushed at commit would let a truncated file replace the good one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(file.errorString());
  if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError) {
    const QString why = file.errorString();
    file.cancelWriting();
    fail(why);
  }
  if (!file.commit()) fail(file.errorString());
}

void TGameCache::LoadFromBytes(const QByteArray& bytes, const QString& name) {
  LineReader lines(bytes, name);
  const int count = lines.NextNumber("the number of entries");
  for (int n = 0; n < count; ++n) {
    const QString key = lines.Next("the key of an entry");
    const int fields = lines.NextNumber("the number of fields of an entry");
    GameRecord record;
    for (int i = 0; i < fields; ++i) record << lines.Next("a field of an entry");
    Add(key, record);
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
