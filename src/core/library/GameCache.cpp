#include "core/library/GameCache.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>

#include "core/common/LocalFiles.h"
#include "core/common/LockFile.h"
#include "core/common/QuelmixError.h"
#include "core/common/WholeFile.h"

namespace quelmix {

namespace {

// The file holds single bytes, one character each (Latin-1), as it always has. A text with a
// character beyond one byte (a Japanese or Cyrillic file name, a comment typed in them) is
// written as its UTF-8 bytes instead, and a line is read back as UTF-8 when its bytes are valid
// UTF-8 beyond ASCII. A single-byte text whose bytes would read as such UTF-8 ("\xC3\xA9") is
// written as UTF-8 too, so that every text comes back as it went in; any other single-byte text
// keeps its bytes, and a file of such names is written exactly as before.
bool readsAsUtf8(QByteArrayView bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
         bytes.isValidUtf8();
}

QString fromFileBytes(QByteArrayView bytes) {
  return readsAsUtf8(bytes) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

QByteArray toFileBytes(const QString& text) {
  const bool oneByte = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
  if (oneByte) {
    QByteArray bytes = text.toLatin1();
    if (!readsAsUtf8(bytes)) return bytes;
  }
  return text.toUtf8();
}

// Whether a text comes back from the file as it went in: no CR, LF or NUL, which would end its
// line (or the whole text) early and shift every later line, and no half of a UTF-16 pair,
// which has no UTF-8 bytes.
bool fitsOneLine(const QString& text) {
  return text.isValidUtf16() &&
         std::none_of(text.begin(), text.end(), [](QChar c) { return c == '\r' || c == '\n' || c == QChar(0); });
}

// Appends text and its line break when every character is ASCII, the usual case, checking it as
// it goes; nothing is appended for a text of other characters, or one that would not fit a line.
enum class AsciiLine { Written, NotAscii, NoLine };
AsciiLine appendAsciiLine(QByteArray& out, QStringView text) {
  const qsizetype at = out.size();
  out.resize(at + text.size() + 2);
  char* to = out.data() + at;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= 0x80 || u == '\r' || u == '\n' || u == 0) {
      out.truncate(at);
      return u >= 0x80 ? AsciiLine::NotAscii : AsciiLine::NoLine;
    }
    *to++ = char(u);
  }
  to[0] = '\r';
  to[1] = '\n';
  return AsciiLine::Written;
}

// Appends one field's line; false, and nothing appended, for a text that would not come back.
bool appendLine(QByteArray& out, const QString& text) {
  const AsciiLine ascii = appendAsciiLine(out, text);
  if (ascii != AsciiLine::NotAscii) return ascii == AsciiLine::Written;
  if (!fitsOneLine(text)) return false;
  out += toFileBytes(text);
  out += "\r\n";
  return true;
}

// A key that holds a file name's own bytes is written as those bytes; it is shown, and must fit
// a line, as the Latin-1 text those bytes are.
bool appendKeyLine(QByteArray& out, const QString& key) {
  const AsciiLine ascii = appendAsciiLine(out, key);
  if (ascii != AsciiLine::NotAscii) return ascii == AsciiLine::Written;
  if (!fitsOneLine(readableName(key))) return false;
  out += holdsRawBytes(key) ? encodeLocalName(key) : toFileBytes(key);
  out += "\r\n";
  return true;
}

void appendNumberLine(QByteArray& out, qsizetype number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end - digits);
  out += "\r\n";
}

// Walks the text of a cache file line by line, counting lines for the error texts.
constexpr int kMostFieldsOfAnEntry = 256;
constexpr qint64 kLargestCacheFile = qint64(512) << 20;

class LineReader {
public:
  LineReader(const QByteArray& bytes, const QString& name) : data_(bytes.constData()), name_(name) {
    // A NUL byte ends the text.
    end_ = static_cast<qsizetype>(qstrnlen(data_, static_cast<uint>(bytes.size())));
  }

  // The next line's bytes, without its line break.
  QByteArrayView nextLine(const char* what) {
    ++line_;
    if (pos_ >= end_) fail(QString("the file ends here, but %1 was expected").arg(QString::fromLatin1(what)));
    qsizetype stop = pos_;
    while (stop < end_ && data_[stop] != '\r' && data_[stop] != '\n') ++stop;
    const QByteArrayView line(data_ + pos_, stop - pos_);
    // CR LF, a lone CR and a lone LF all end a line.
    pos_ = stop;
    if (pos_ < end_ && data_[pos_] == '\r') ++pos_;
    if (pos_ < end_ && data_[pos_] == '\n') ++pos_;
    return line;
  }

  int nextNumber(const char* what) {
    const QByteArrayView line = nextLine(what);
    bool ok = false;
    int value = line.toInt(&ok, 10);  // the usual line: the digits alone
    if (ok) return value;
    const QString text = fromFileBytes(line);
    value = text.trimmed().toInt(&ok, 10);
    if (!ok) fail(QString("%1 was expected, found \"%2\"").arg(QString::fromLatin1(what), text));
    return value;
  }

  [[noreturn]] void fail(const QString& why) const {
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

// A damaged file as it was, beside it as fileName + ".bad", before a save replaces it.
bool keepDamagedCopy(const QString& fileName) {
  const QString kept = fileName + ".bad";
  QFile::remove(kept);
  return QFile::copy(fileName, kept);
}

}  // namespace

int GameCache::locate(const QString& folded) const {
  if (next_ < entries_.size() && entries_[next_].folded == folded && !entries_[next_].gone)
    return static_cast<int>(next_++);
  const auto it = index_.constFind(folded);
  if (it == index_.constEnd() || entries_[static_cast<size_t>(*it)].gone) return -1;
  next_ = static_cast<size_t>(*it) + 1;
  return *it;
}

void GameCache::put(const QString& key, QStringList fields, Change change) {
  if (change != Change::None) changed_ = true;
  QString folded = key.toCaseFolded();
  // One look in the index: a new key gets the next position.
  const qsizetype before = index_.size();
  int& at = index_[folded];
  if (index_.size() == before) {
    Entry& e = entries_[static_cast<size_t>(at)];
    if (e.gone) {
      // Back after a Remove: as new, under the spelling it comes with now.
      e.gone = false;
      --goneCount_;
      e.key = key;
      e.change = change;
    } else {
      e.change = change == Change::None ? Change::None : Change::Replaced;
    }
    e.fields = std::move(fields);
    e.edited.clear();
    return;
  }
  at = static_cast<int>(entries_.size());
  if (inOrder_ == entries_.size() && (entries_.empty() || entries_.back().folded < folded)) ++inOrder_;
  entries_.push_back(Entry{key, std::move(folded), std::move(fields), change, {}, false});
}

void GameCache::add(const QString& key, const GameRecord& record) { put(key, cacheFields(record), Change::Added); }

void GameCache::addFields(const QString& key, const QStringList& fields) { put(key, fields, Change::Added); }

bool GameCache::find(const QString& key, GameRecord& record) const {
  const int at = locate(key.toCaseFolded());
  if (at < 0) return false;
  record = gameRecordFromFields(entries_[static_cast<size_t>(at)].fields);
  return true;
}

bool GameCache::findFields(const QString& key, QStringList& fields) const {
  const int at = locate(key.toCaseFolded());
  if (at < 0) return false;
  fields = entries_[static_cast<size_t>(at)].fields;
  return true;
}

bool GameCache::findNextExact(const char* name, QStringList& fields, QString& key) const {
  if (next_ >= entries_.size() || entries_[next_].key != QString::fromUtf8(name)) return false;
  const Entry& e = entries_[next_++];
  fields = e.fields;
  key = e.key;
  return true;
}

void GameCache::setItem(const QString& key, int index, const QString& value) {
  const int at = locate(key.toCaseFolded());
  if (at < 0) throw QuelmixError("bad idx for TGameCache.setItem");
  QStringList& fields = entries_[static_cast<size_t>(at)].fields;
  if (index < 0 || index >= fields.size()) throw QuelmixError("bad idx for TGameCache.setItem");
  fields[index] = value;
  std::vector<int>& edited = entries_[static_cast<size_t>(at)].edited;
  if (std::find(edited.begin(), edited.end(), index) == edited.end()) edited.push_back(index);
  changed_ = true;
}

void GameCache::refresh(const QString& key, const GameRecord& record) {
  const int at = locate(key.toCaseFolded());
  if (at < 0) throw QuelmixError("bad idx for TGameCache.setItem");
  Entry& e = entries_[static_cast<size_t>(at)];
  QStringList fields = cacheFields(record);
  if (fields.size() < e.fields.size()) {
    put(e.key, std::move(fields), Change::Replaced);
    return;
  }
  for (int i = 0; i < fields.size(); ++i) {
    if (i < e.fields.size() && e.fields[i] == fields[i]) continue;
    if (i >= e.fields.size())
      e.fields << fields[i];
    else
      e.fields[i] = fields[i];
    if (std::find(e.edited.begin(), e.edited.end(), i) == e.edited.end()) e.edited.push_back(i);
    changed_ = true;
  }
}

void GameCache::remove(const QString& key) {
  const int at = locate(key.toCaseFolded());
  if (at < 0) return;
  Entry& e = entries_[static_cast<size_t>(at)];
  e.gone = true;
  e.fields.clear();
  e.edited.clear();
  ++goneCount_;
  changed_ = true;
}

void GameCache::clear() {
  entries_.clear();
  index_.clear();
  inOrder_ = 0;
  next_ = 0;
  cleared_ = true;
  changed_ = true;
  goneCount_ = 0;
}

void GameCache::forgetChanges() {
  if (goneCount_ > 0) {
    inOrder_ -= size_t(std::count_if(entries_.begin(), entries_.begin() + std::ptrdiff_t(inOrder_),
                                     [](const Entry& e) { return e.gone; }));
    std::erase_if(entries_, [](const Entry& e) { return e.gone; });
    index_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) index_.insert(entries_[i].folded, static_cast<int>(i));
    goneCount_ = 0;
    next_ = 0;
  }
  for (Entry& e : entries_) {
    e.change = Change::None;
    e.edited.clear();
  }
  cleared_ = false;
  changed_ = false;
}

std::vector<const GameCache::Entry*> GameCache::inKeyOrder() const {
  // The entries that came in key order (a loaded file) stay as they are; only those added out
  // of order after them are sorted, then merged in.
  struct Keyed {
    QStringView folded;
    const Entry* entry;
    bool operator<(const Keyed& other) const { return folded < other.folded; }
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries_.size());
  size_t inOrder = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].gone) continue;
    keyed.push_back(Keyed{entries_[i].folded, &entries_[i]});
    if (i < inOrder_) inOrder = keyed.size();
  }
  const auto middle = keyed.begin() + std::ptrdiff_t(inOrder);
  std::sort(middle, keyed.end());
  std::inplace_merge(keyed.begin(), middle, keyed.end());
  std::vector<const Entry*> order;
  order.reserve(keyed.size());
  for (const Keyed& k : keyed) order.push_back(k.entry);
  return order;
}

QStringList GameCache::keys() const {
  QStringList keys;
  keys.reserve(count());
  for (const Entry* e : inKeyOrder()) keys << e->key;
  return keys;
}

GameCache::Text GameCache::toText() const {
  // An entry the file cannot hold (a line break in its key, its file name or a field) is left
  // out: written, it would break every entry after it. Its game is read again from its header at
  // the next directory read. Each entry is checked as it is written, in one pass.
  const std::vector<const Entry*> order = inKeyOrder();
  Text text;
  // About what a game's record takes; a longer one grows the array.
  text.entries.reserve(qsizetype(order.size()) * 128);
  qsizetype written = 0;
  for (const Entry* e : order) {
    const qsizetype start = text.entries.size();
    bool fits = appendKeyLine(text.entries, e->key);
    appendNumberLine(text.entries, e->fields.size());
    for (const QString& field : e->fields) fits = fits && appendLine(text.entries, field);
    if (fits)
      ++written;
    else
      text.entries.truncate(start);
  }
  appendNumberLine(text.count, written);
  return text;
}

QByteArray GameCache::saveToBytes() const {
  const Text text = toText();
  return text.count + text.entries;
}

std::optional<GameCache> GameCache::mergedWithFile(const QString& fileName) const {
  GameCache merged;
  try {
    merged.loadFromFile(fileName);
  } catch (const QuelmixError& e) {
    if (merged.unreadable_.isEmpty()) {
      // Damaged since it was loaded: what came before the fault is kept, and so is the file.
      if (!keepDamagedCopy(fileName))
        throw QuelmixError(QString("Cannot write %1: no copy of it could be kept, and it is damaged: %2")
                               .arg(fileName, QString::fromUtf8(e.what()))
                               .toUtf8()
                               .toStdString());
    } else {
      if (unreadable_ == fileName) return std::nullopt;  // the load said so already
      throw;
    }
  }
  for (const Entry& e : entries_) {
    const int at = merged.locate(e.folded);
    if (e.gone) {
      if (at >= 0) merged.remove(merged.entries_[static_cast<size_t>(at)].key);
      continue;
    }
    if (at < 0) {
      // An untouched entry that the file no longer holds was dropped by another program's Clear.
      if (e.change != Change::None || !e.edited.empty()) merged.put(e.key, e.fields, Change::None);
      continue;
    }
    QStringList& fields = merged.entries_[static_cast<size_t>(at)].fields;
    if (e.change == Change::Replaced) {
      fields = e.fields;
      continue;
    }
    for (const int field : e.edited) {
      if (field >= fields.size()) {
        // A field a game's entry has after its nine (the stamp) is put after the file's nine;
        // any other entry is taken whole.
        if (fields.size() < kGameFieldCount) {
          fields = e.fields;
          break;
        }
        while (fields.size() <= field) fields << QString();
      }
      fields[field] = e.fields[field];
    }
  }
  return merged;
}

void GameCache::saveToFile(const QString& fileName, WholeFile::Durability durability) {
  // A save takes a few milliseconds; a lock held far longer belongs to a program that hangs.
  LockFile lock(fileName + ".lock");
  if (lock.tryLock(10000) == LockFile::Result::Held)
    throw QuelmixError(
        QString("Cannot write %1: another program keeps it locked (%1.lock).").arg(fileName).toUtf8().toStdString());
  // No lock file could be made at all (a folder that cannot be written): the write says why.
  // After a Clear the file's entries go; with no file there is nothing to keep.
  std::optional<GameCache> merged;
  if (!cleared_ && QFileInfo::exists(fileName)) {
    merged = mergedWithFile(fileName);
    if (!merged) return;
  }
  const Text text = (merged ? *merged : *this).toText();
  WholeFile file(fileName, durability);
  if (!file.open() || !file.write(text.count.constData(), text.count.size()) ||
      !file.write(text.entries.constData(), text.entries.size()) || !file.commit())
    throw QuelmixError(QString("Cannot write %1: %2").arg(fileName, file.errorString()).toUtf8().toStdString());
  forgetChanges();
}

void GameCache::loadFromBytes(const QByteArray& bytes, const QString& name) {
  LineReader lines(bytes, name);
  const int count = lines.nextNumber("the number of entries");
  // Room for the entries the file can hold at all (three bytes each at the least): the count of
  // a damaged file must not ask for more.
  const qsizetype room = std::min<qsizetype>(count, bytes.size() / 3);
  if (room > 0) {
    entries_.reserve(entries_.size() + size_t(room));
    index_.reserve(index_.size() + room);
  }
  // Most fields are one of a few short texts ("No", "64", "Rating 3") and the File Name is the
  // key again: those share one text each instead of twenty thousand copies.
  QHash<QByteArrayView, QString> shortTexts;
  for (int n = 0; n < count; ++n) {
    const QByteArrayView keyLine = lines.nextLine("the key of an entry");
    const QString key = fromFileBytes(keyLine);
    const int fields = lines.nextNumber("the number of fields of an entry");
    // A game's record has nine or ten; a damaged count must not make millions of empty fields.
    if (fields > kMostFieldsOfAnEntry)
      lines.fail(QString("an entry of %1 fields, more than %2, is not a game's").arg(fields).arg(kMostFieldsOfAnEntry));
    QStringList entry;
    entry.reserve(std::clamp(fields, 0, int(kGameFieldCount) + 1));
    for (int i = 0; i < fields; ++i) {
      const QByteArrayView line = lines.nextLine("a field of an entry");
      if (line == keyLine) {
        entry << key;
      } else if (line.size() <= 8) {
        auto it = shortTexts.constFind(line);
        if (it == shortTexts.constEnd()) it = shortTexts.insert(line, fromFileBytes(line));
        entry << *it;
      } else {
        entry << fromFileBytes(line);
      }
    }
    // A file name kept as its bytes: the key is those bytes again, not the text they read as.
    if (!keyLine.isValidUtf8()) {
      const std::optional<FileStamp> stamp = fieldsStamp(entry);
      if (stamp && stamp->rawName) {
        put(decodeLocalName(keyLine), std::move(entry), Change::None);
        continue;
      }
    }
    put(key, std::move(entry), Change::None);
  }
}

void GameCache::loadFromFile(const QString& fileName) {
  auto fail = [&](const QString& why) {
    // Written over, it would lose every entry and comment it holds, and no copy of it can be made.
    unreadable_ = fileName;
    throw QuelmixError(
        QString("Cannot read %1: %2. It is not written over while it cannot be read, so nothing in it is lost.")
            .arg(fileName, why)
            .toUtf8()
            .toStdString());
  };
  QByteArray bytes;
  QString why;
  // A FIFO in its place would keep the start waiting; 100,000 games take some 11 MB.
  if (!readLocalFile(fileName, kLargestCacheFile, bytes, &why, LocalOpen::RegularOnly)) fail(why);
  if (unreadable_ == fileName) unreadable_.clear();
  loadFromBytes(bytes, QFileInfo(fileName).fileName());
}

void loadCacheFile(GameCache& cache, const QString& fileName) {
  if (!QFileInfo::exists(fileName)) return;
  try {
    cache.loadFromFile(fileName);
  } catch (const QuelmixError& e) {
    if (cache.unreadable_ == fileName) throw;
    // What came before the fault replaces the file at the next save; the copy keeps the rest.
    cache.changed_ = true;
    std::string text = e.what();
    if (keepDamagedCopy(fileName))
      text += " The file as it was is kept as " + QFileInfo(fileName + ".bad").fileName().toStdString() + ".";
    throw QuelmixError(text);
  }
}

}  // namespace quelmix
