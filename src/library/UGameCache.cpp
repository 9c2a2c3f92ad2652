#include "library/UGameCache.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- Hashing folded keys ----
// A key hashes as its folded characters. Plain ASCII keys hash as bytes eight at a time, with
// A to Z folded inside the word, so a key read from the file needs no text made to be found.

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// A to Z made a to z in eight ASCII bytes at once (no byte has its top bit set).
inline std::uint64_t FoldWord(std::uint64_t w) {
  const std::uint64_t atLeastA = w + kOnes * (0x80 - 'A');
  const std::uint64_t aboveZ = w + kOnes * (0x80 - 'Z' - 1);
  return w | (((atLeastA & ~aboveZ) & (kOnes * 0x80)) >> 2);
}

inline std::uint64_t Mix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

inline std::uint32_t Finish(std::uint64_t h) {
  h *= 0xD6E8FEB86659FD93ULL;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// ASCII bytes; false in *ascii (and any hash) when a byte is not ASCII.
std::uint32_t HashBytes(const char* p, qsizetype n, bool* ascii) {
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ static_cast<std::uint64_t>(n);
  std::uint64_t high = 0;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
    h = Mix(h, FoldWord(w & ~(kOnes * 0x80)));
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, static_cast<size_t>(n));
    high |= w;
    h = Mix(h, FoldWord(w & ~(kOnes * 0x80)));
  }
  *ascii = (high & (kOnes * 0x80)) == 0;
  return Finish(h);
}

// The same hash for characters that are all ASCII.
std::uint32_t HashAsciiChars(const QChar* c, qsizetype n) {
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ static_cast<std::uint64_t>(n);
  while (n > 0) {
    const qsizetype take = std::min<qsizetype>(n, 8);
    std::uint64_t w = 0;
    for (qsizetype i = 0; i < take; ++i) w |= std::uint64_t(c[i].unicode()) << (8 * i);
    h = Mix(h, FoldWord(w));
    c += take;
    n -= take;
  }
  return Finish(h);
}

// Folded characters beyond ASCII.
std::uint32_t HashWideChars(const QChar* c, qsizetype n) {
  std::uint64_t h = 0x13198A2E03707344ULL ^ static_cast<std::uint64_t>(n);
  while (n > 0) {
    const qsizetype take = std::min<qsizetype>(n, 4);
    std::uint64_t w = 0;
    for (qsizetype i = 0; i < take; ++i) w |= std::uint64_t(c[i].unicode()) << (16 * i);
    h = Mix(h, w);
    c += take;
    n -= take;
  }
  return Finish(h);
}

bool AllAscii(const QChar* c, qsizetype n) {
  for (qsizetype i = 0; i < n; ++i)
    if (c[i].unicode() >= 0x80) return false;
  return true;
}

// ---- Reading lines ----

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

// A count as the program writes it: plain digits. *canonical: the digits are the ones a save
// writes back (no leading zero).
bool PlainNumber(const char* p, qsizetype n, int* value, bool* canonical) {
  if (n <= 0 || n > 9) return false;
  int v = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char c = p[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  *canonical = n == 1 || p[0] != '0';
  return true;
}

// The LF bytes of a text in order, sixty-four bytes at a time, for a file whose line ends are
// all CR LF: Next answers the next LF, or -1 once a CR without its LF, an LF without its CR or
// the end of the text comes first.
class CrLfCursor {
public:
  CrLfCursor(const char* data, qsizetype end) : data_(data), end_(end) {}

  qsizetype Next() {
    while (lf_ == 0) {
      base_ += 64;
      if (base_ >= end_ || !Load()) return -1;
    }
    const qsizetype at = base_ + std::countr_zero(lf_);
    lf_ &= lf_ - 1;
    return at;
  }

private:
  bool Load() {
    std::uint64_t cr = 0, lf = 0;
    const char* p = data_ + base_;
    const qsizetype n = end_ - base_;
    if (n >= 64) {
#if defined(__SSE2__)
      const __m128i crs = _mm_set1_epi8('\r'), lfs = _mm_set1_epi8('\n');
      for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        cr |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crs)))) << (16 * i);
        lf |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)))) << (16 * i);
      }
#else
      for (int i = 0; i < 64; ++i) {
        cr |= std::uint64_t(p[i] == '\r') << i;
        lf |= std::uint64_t(p[i] == '\n') << i;
      }
#endif
    } else {
      for (qsizetype i = 0; i < n; ++i) {
        cr |= std::uint64_t(p[i] == '\r') << i;
        lf |= std::uint64_t(p[i] == '\n') << i;
      }
    }
    // Every LF right after a CR, every CR right before an LF (the block before may hold the CR).
    const std::uint64_t crBefore = (cr << 1) | carry_;
    carry_ = cr >> 63;
    const std::uint64_t valid = n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
    // A CR as the text's last byte has no LF: the line it ends is no CR LF line.
    if (((crBefore ^ lf) & valid) != 0) return false;
    lf_ = lf;
    return true;
  }

  const char* data_;
  qsizetype end_;
  qsizetype base_ = -64;
  std::uint64_t lf_ = 0;
  std::uint64_t carry_ = 0;
};

// Walks the text of a cache file line by line, counting lines for the error texts.
class LineReader {
public:
  LineReader(const char* data, qsizetype end, qsizetype pos, int line, const QString& name)
      : data_(data), end_(end), pos_(pos), line_(line), name_(name) {}

  bool AtEnd() const { return pos_ >= end_; }
  qsizetype Pos() const { return pos_; }

  // The next line's bytes, without its line break.
  QByteArrayView NextLine(const char* what) {
    ++line_;
    if (AtEnd())
      Fail(QString("the file ends here, but %1 was expected").arg(QString::fromLatin1(what)));
    const qsizetype start = pos_;
    const qsizetype stop = LineStop(data_, start, end_, &pos_);
    return QByteArrayView(data_ + start, stop - start);
  }

  int NextNumber(const char* what, bool* canonical) {
    const QByteArrayView line = NextLine(what);
    int value = 0;
    if (PlainNumber(line.data(), line.size(), &value, canonical)) return value;
    *canonical = false;
    const QString text = FromFileBytes(line.data(), line.size());
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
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
  qsizetype end_;
  qsizetype pos_;
  int line_;
  QString name_;
};

}  // namespace

// A key looked for or added, folded and hashed once.
struct TGameCache::Query {
  FoldedKey key;
  std::uint32_t hash = 0;
  QString folded;  // the folded text of a key that is not plain ASCII

  static Query OfText(const QString& text) {
    Query q;
    if (AllAscii(text.constData(), text.size())) {
      q.key = FoldedKey{nullptr, text.constData(), text.size(), true};
      q.hash = HashAsciiChars(text.constData(), text.size());
      return q;
    }
    q.folded = text.toCaseFolded();
    q.key = FoldedKey{nullptr, q.folded.constData(), q.folded.size(), false};
    // Folding can end in plain ASCII (the Kelvin sign is a k): it hashes as such.
    q.hash = AllAscii(q.folded.constData(), q.folded.size()) ? HashAsciiChars(q.folded.constData(), q.folded.size())
                                                             : HashWideChars(q.folded.constData(), q.folded.size());
    return q;
  }

  static Query OfBytes(const char* bytes, qsizetype size) {
    Query q;
    bool ascii = true;
    q.hash = HashBytes(bytes, size, &ascii);
    if (ascii) {
      q.key = FoldedKey{bytes, nullptr, size, true};
      return q;
    }
    return OfText(FromFileBytes(bytes, size));
  }
};

// One loaded entry's place in the bytes.
struct TGameCache::Lines {
  qsizetype keyBegin, keyLength, rawBegin, rawEnd;
  int fields;
  bool crlf, canonical;
};

namespace {

template <class A, class B>
int CompareKeys(const A& a, const B& b) {
  const qsizetype n = std::min(a.size, b.size);
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a.At(i), y = b.At(i);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
}

}  // namespace

TGameCache::FoldedKey TGameCache::KeyOf(const Entry& e) const {
  if (!e.folded.isNull()) return FoldedKey{nullptr, e.folded.constData(), e.folded.size(), false};
  if (e.keyLength >= 0)
    return FoldedKey{buffers_[static_cast<size_t>(e.keyBuffer)].constData() + e.keyBegin, nullptr, e.keyLength, true};
  return FoldedKey{nullptr, e.key.constData(), e.key.size(), true};
}

const QString& TGameCache::KeyText(const Entry& e) const {
  if (e.keyLength >= 0 && e.key.isNull())
    e.key = FromFileBytes(buffers_[static_cast<size_t>(e.keyBuffer)].constData() + e.keyBegin, e.keyLength);
  return e.key;
}

bool TGameCache::Less(const Entry& a, const Entry& b) const {
  const FoldedKey x = KeyOf(a), y = KeyOf(b);
  if (x.bytes && y.bytes) {
    // Two keys from the file: ASCII compared eight bytes at a time while they agree.
    const qsizetype n = std::min(x.size, y.size);
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t u, v;
      std::memcpy(&u, x.bytes + i, 8);
      std::memcpy(&v, y.bytes + i, 8);
      u = FoldWord(u);
      v = FoldWord(v);
      if (u != v) return __builtin_bswap64(u) < __builtin_bswap64(v);
    }
    for (; i < n; ++i) {
      const char16_t c = x.At(i), d = y.At(i);
      if (c != d) return c < d;
    }
    return x.size < y.size;
  }
  return CompareKeys(x, y) < 0;
}

void TGameCache::Grow(size_t entries) {
  if (entries * 2 <= buckets_.size()) return;
  size_t size = 64;
  while (size < entries * 2) size *= 2;
  buckets_.assign(size, Bucket{0, -1});
  const size_t mask = size - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t at = entries_[i].hash & mask;
    while (buckets_[at].index >= 0) at = (at + 1) & mask;
    buckets_[at] = Bucket{entries_[i].hash, static_cast<int>(i)};
  }
}

int TGameCache::Locate(const Query& q) const {
  if (next_ < entries_.size()) {
    const Entry& e = entries_[next_];
    if (e.hash == q.hash && CompareKeys(KeyOf(e), q.key) == 0) return static_cast<int>(next_++);
  }
  if (buckets_.empty()) return -1;
  const size_t mask = buckets_.size() - 1;
  for (size_t at = q.hash & mask;; at = (at + 1) & mask) {
    const Bucket& b = buckets_[at];
    if (b.index < 0) return -1;
    if (b.hash == q.hash && CompareKeys(KeyOf(entries_[static_cast<size_t>(b.index)]), q.key) == 0) {
      next_ = static_cast<size_t>(b.index) + 1;
      return b.index;
    }
  }
}

int TGameCache::Slot(const Query& q, const QString* keyText, bool* created) {
  Grow(entries_.size() + 1);
  const size_t mask = buckets_.size() - 1;
  size_t at = q.hash & mask;
  for (;; at = (at + 1) & mask) {
    const Bucket& b = buckets_[at];
    if (b.index < 0) break;
    if (b.hash == q.hash && CompareKeys(KeyOf(entries_[static_cast<size_t>(b.index)]), q.key) == 0) {
      *created = false;
      return b.index;
    }
  }
  const int index = static_cast<int>(entries_.size());
  buckets_[at] = Bucket{q.hash, index};
  Entry& e = entries_.emplace_back();
  e.hash = q.hash;
  if (keyText) e.key = *keyText;
  e.folded = q.folded;
  *created = true;
  return index;
}

const GameRecord& TGameCache::RecordOf(const Entry& e) const {
  if (e.made) return e.record;
  const char* data = buffers_[static_cast<size_t>(e.buffer)].constData();
  const QString& key = KeyText(e);
  GameRecord record;
  record.reserve(e.rawFields);
  qsizetype pos = e.rawBegin;
  for (int i = 0; i < e.rawFields; ++i) {
    const qsizetype start = pos;
    const qsizetype stop = LineStop(data, start, e.rawEnd, &pos);
    const QLatin1StringView text(data + start, stop - start);
    // The File Name is the key again: share its text.
    record << (key == text ? key : QString(text));
  }
  // The bytes still hold the record: a save writes them as they are.
  e.record = std::move(record);
  e.made = true;
  return e.record;
}

void TGameCache::Add(const QString& key, const GameRecord& record) {
  bool created = false;
  Entry& e = entries_[static_cast<size_t>(Slot(Query::OfText(key), &key, &created))];
  e.record = record;
  e.made = true;
  e.raw = false;
}

bool TGameCache::Find(const QString& key, GameRecord& record) const {
  const int at = Locate(Query::OfText(key));
  if (at < 0) return false;
  record = RecordOf(entries_[static_cast<size_t>(at)]);
  return true;
}

bool TGameCache::FindNextExact(const char* name, GameRecord& record, QString& key) const {
  if (next_ >= entries_.size()) return false;
  const Entry& e = entries_[next_];
  const FoldedKey k = KeyOf(e);
  if (k.bytes) {
    // ASCII bytes without NUL: a shorter name stops at its own NUL.
    for (qsizetype i = 0; i < k.size; ++i)
      if (name[i] != k.bytes[i]) return false;
    if (name[k.size] != 0) return false;
  } else {
    const qsizetype n = e.key.size();
    const QChar* c = e.key.constData();
    for (qsizetype i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(name[i]);
      if (b == 0 || b >= 0x80 || c[i].unicode() != b) return false;
    }
    if (name[n] != 0) return false;
  }
  record = RecordOf(e);
  key = KeyText(e);
  ++next_;
  return true;
}

void TGameCache::setItem(const QString& key, int index, const QString& value) {
  const int at = Locate(Query::OfText(key));
  if (at < 0) throw QuelmixError("bad idx for TGameCache.setItem");
  Entry& e = entries_[static_cast<size_t>(at)];
  RecordOf(e);
  if (index < 0 || index >= e.record.size()) throw QuelmixError("bad idx for TGameCache.setItem");
  e.record[index] = value;
  e.raw = false;
}

void TGameCache::Clear() {
  entries_.clear();
  buffers_.clear();
  // The table keeps its size: a cache filled once is usually filled again to the same size.
  std::fill(buckets_.begin(), buckets_.end(), Bucket{0, -1});
  next_ = 0;
}

QStringList TGameCache::Keys() const {
  std::vector<const Entry*> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& e : entries_) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(), [this](const Entry* a, const Entry* b) { return Less(*a, *b); });
  QStringList keys;
  keys.reserve(static_cast<qsizetype>(sorted.size()));
  for (const Entry* e : sorted) keys << KeyText(*e);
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
  // Keys and records still in a loaded file's bytes came from one line each and fit.
  for (const Entry& e : entries_) {
    if (!e.raw) {
      if (e.keyLength < 0 && !FitsOneLine(e.key)) continue;
      if (!std::all_of(e.record.begin(), e.record.end(), FitsOneLine)) continue;
    }
    order.push_back(&e);
  }
  const auto less = [this](const Entry* a, const Entry* b) { return Less(*a, *b); };
  const auto added = std::is_sorted_until(order.begin(), order.end(), less);
  std::sort(added, order.end(), less);
  std::inplace_merge(order.begin(), added, order.end(), less);

  // Room for the worst case, then the bytes straight into it: no text made per line. A line of
  // the bytes may grow by a byte (its lone CR or LF made CR LF), or two if it had no end.
  qsizetype room = 24;
  for (const Entry* e : order) {
    room += (e->keyLength >= 0 ? e->keyLength : e->key.size()) + 2 + 13;
    if (e->raw) room += e->rawEnd - e->rawBegin + 2 * qsizetype(e->rawFields);
    else
      for (const QString& field : e->record) room += field.size() + 2;
  }
  QByteArray out(room, Qt::Uninitialized);
  char* const start = out.data();
  char* p = start;
  auto bytes = [&p](const char* data, qsizetype size) {
    std::memcpy(p, data, static_cast<size_t>(size));
    p += size;
  };
  auto crlf = [&p] {
    p[0] = '\r';
    p[1] = '\n';
    p += 2;
  };
  auto number = [&p, &crlf](qsizetype value) {
    p = std::to_chars(p, p + 20, value).ptr;
    crlf();
  };
  auto text = [&p, &crlf](const QString& t) {
    // The file holds single bytes; what does not fit one is written as '?', as toLatin1 does.
    for (QChar c : t) *p++ = c.unicode() < 0x100 ? char(c.unicode()) : '?';
    crlf();
  };
  number(qsizetype(order.size()));
  for (size_t i = 0; i < order.size(); ++i) {
    const Entry* e = order[i];
    const char* data = e->raw ? buffers_[static_cast<size_t>(e->buffer)].constData() : nullptr;
    if (e->raw && e->verbatim) {
      // Untouched since it was loaded, and written as it stands: the entries that follow it in
      // the bytes go out with it in one copy.
      qsizetype end = e->rawEnd;
      while (i + 1 < order.size() && order[i + 1]->raw && order[i + 1]->verbatim && order[i + 1]->buffer == e->buffer &&
             order[i + 1]->keyBegin == end)
        end = order[++i]->rawEnd;
      bytes(data + e->keyBegin, end - e->keyBegin);
      continue;
    }
    if (e->keyLength >= 0) {
      bytes(buffers_[static_cast<size_t>(e->keyBuffer)].constData() + e->keyBegin, e->keyLength);
      crlf();
    } else {
      text(e->key);
    }
    if (!e->raw) {
      number(e->record.size());
      for (const QString& field : e->record) text(field);
      continue;
    }
    number(e->rawFields);
    if (e->crlf) {
      bytes(data + e->rawBegin, e->rawEnd - e->rawBegin);
      continue;
    }
    // Its lines go out as they came in, ends made CR LF.
    qsizetype pos = e->rawBegin;
    for (int f = 0; f < e->rawFields; ++f) {
      const qsizetype from = pos;
      const qsizetype stop = LineStop(data, from, e->rawEnd, &pos);
      bytes(data + from, stop - from);
      crlf();
    }
  }
  out.resize(p - start);
  return out;
}

void TGameCache::SaveToFile(const QString& fileName) const {
  QString why;
  if (!WriteWholeFile(fileName, SaveToBytes(), &why))
    throw QuelmixError(QString("Cannot write %1: %2").arg(fileName, why).toUtf8().toStdString());
}

void TGameCache::AddLoaded(int buffer, const Lines& l) {
  const char* data = buffers_[static_cast<size_t>(buffer)].constData();
  bool created = false;
  Entry& e = entries_[static_cast<size_t>(Slot(Query::OfBytes(data + l.keyBegin, l.keyLength), nullptr, &created))];
  if (created) {
    e.keyBegin = l.keyBegin;
    e.keyLength = static_cast<int>(l.keyLength);
    e.keyBuffer = buffer;
  }
  e.record = GameRecord();
  e.made = false;
  e.raw = true;
  e.rawBegin = l.rawBegin;
  e.rawEnd = l.rawEnd;
  e.rawFields = std::max(l.fields, 0);
  e.buffer = buffer;
  e.crlf = l.crlf;
  // A later entry of the same key keeps the first one's spelling: its own key line is not it.
  e.verbatim = created && l.crlf && l.canonical;
}

// The entries of a file whose lines end in CR LF, as the program writes it, found from its line
// ends alone. Stops at the first entry that is anything else; *done entries were added and the
// answer is where the rest starts, after *line lines. *count < 0: the count was not read.
qsizetype TGameCache::LoadCrLfEntries(int buffer, qsizetype end, int* count, int* done, int* line) {
  const char* data = buffers_[static_cast<size_t>(buffer)].constData();
  CrLfCursor lfs(data, end);
  *done = 0;
  *line = 0;
  *count = -1;
  qsizetype lf = lfs.Next();
  bool canonical = false;
  int n = 0;
  if (lf < 0 || !PlainNumber(data, lf - 1, &n, &canonical)) return 0;
  *count = n;
  *line = 1;
  qsizetype pos = lf + 1;
  while (*done < *count) {
    Lines l{};
    l.keyBegin = pos;
    const qsizetype keyLf = lfs.Next();
    if (keyLf < 0) break;
    l.keyLength = keyLf - 1 - pos;
    const qsizetype countLf = lfs.Next();
    if (countLf < 0 || !PlainNumber(data + keyLf + 1, countLf - keyLf - 2, &l.fields, &l.canonical)) break;
    l.rawBegin = countLf + 1;
    l.rawEnd = l.rawBegin;
    int f = 0;
    for (; f < l.fields; ++f) {
      const qsizetype fieldLf = lfs.Next();
      if (fieldLf < 0) break;
      l.rawEnd = fieldLf + 1;
    }
    if (f < l.fields) break;
    l.crlf = true;
    AddLoaded(buffer, l);
    pos = l.rawEnd;
    *line += 2 + l.fields;
    ++*done;
  }
  return pos;
}

void TGameCache::LoadFromBytes(const QByteArray& bytes, const QString& name) {
  // The records point into the bytes until they are asked for. Bytes that are not the array's
  // own (raw data) may go away after the call: those are copied.
  QByteArray kept = bytes;
  if (kept.capacity() < kept.size()) kept = QByteArray(bytes.constData(), bytes.size());
  const char* data = kept.constData();
  // A NUL byte ends the text.
  const qsizetype end = static_cast<qsizetype>(qstrnlen(data, static_cast<uint>(kept.size())));
  // Room for the entries the text can hold at all (three bytes each at the least): the count of
  // a damaged file must not ask for more.
  {
    int n = 0;
    bool canonical = false;
    const qsizetype firstLine = std::find_if(data, data + end, [](char c) { return c == '\r' || c == '\n'; }) - data;
    if (PlainNumber(data, firstLine, &n, &canonical)) {
      const size_t room = entries_.size() + size_t(std::min<qsizetype>(n, end / 3));
      entries_.reserve(room);
      Grow(room);
    }
  }
  const int buffer = static_cast<int>(buffers_.size());
  buffers_.push_back(kept);

  int count = -1, done = 0, line = 0;
  const qsizetype pos = LoadCrLfEntries(buffer, end, &count, &done, &line);
  if (count >= 0 && done >= count) return;
  // The rest line by line, with every kind of line end, and the errors named by their line.
  LineReader lines(data, end, pos, line, name);
  bool canonical = false;
  if (count < 0) count = lines.NextNumber("the number of entries", &canonical);
  for (; done < count; ++done) {
    Lines l{};
    const QByteArrayView keyLine = lines.NextLine("the key of an entry");
    l.keyBegin = keyLine.data() - data;
    l.keyLength = keyLine.size();
    l.fields = lines.NextNumber("the number of fields of an entry", &l.canonical);
    l.rawBegin = lines.Pos();
    for (int i = 0; i < l.fields; ++i) lines.NextLine("a field of an entry");
    l.rawEnd = lines.Pos();
    l.crlf = false;
    AddLoaded(buffer, l);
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
