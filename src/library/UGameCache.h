#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/WholeFile.h"

namespace quelmix {

// One game's text fields. Records made by the game list have nine, in the order of its columns;
// the cache itself takes records of any length.
using GameRecord = QStringList;

// Field indices of a game list record.
enum GameField : int {
  kFieldGameName = 0,
  kFieldFileName = 1,
  kFieldFileSize = 2,
  kFieldColor = 3,
  kFieldSgb = 4,
  kFieldJap = 5,
  kFieldFirstRead = 6,
  kFieldGameSize = 7,
  kFieldComment = 8,
  kGameFieldCount = 9
};

struct LoadedLines;

// Remembers, per ROM file name, what a directory read took from the file's header, together with
// the user's comment. Keys ignore letter case: "PUZZLE.GB" and "puzzle.gb" are one entry, stored
// under the spelling that came first. The directory is not part of the key.
class TGameCache {
public:
  TGameCache() = default;
  ~TGameCache() { Clear(); }

  // Stores a copy; a key already present (letter case aside) keeps its first spelling and takes
  // the new record.
  void Add(const QString& key, const GameRecord& record);
  // On a hit the whole of record is replaced by a copy of the stored one; on a miss it is left alone.
  bool Find(const QString& key, GameRecord& record) const;
  // Throws QuelmixError("bad idx for TGameCache.setItem") for a missing key or a field outside
  // the record; nothing changes then.
  void setItem(const QString& key, int index, const QString& value);
  // Find for a directory read that meets its files in the order it added them: true only when
  // the likely next entry's key is exactly name (bytes as the file system gives them, ASCII);
  // then key receives the stored key text. A false answer says nothing: ask Find.
  bool FindNextExact(const char* name, GameRecord& record, QString& key) const;
  void Clear();
  int Count() const { return static_cast<int>(entries_.size()); }

  // gbcache.ini: lines ending in CR LF; the entry count, then per entry its key, its field count
  // and its fields, entries in key order. Single-byte text; an entry with a line break or a
  // character beyond one byte is not written. Written whole or not at all, and by default on the
  // disk before it replaces the old file: the comments in it are the user's own work.
  void SaveToFile(const QString& fileName, WholeFile::Durability durability = WholeFile::Durability::Synced) const;
  // Adds the file's entries to what the cache holds. A malformed file stops with a QuelmixError
  // naming the line; the entries read before the fault stay.
  void LoadFromFile(const QString& fileName);

  // The cache's text as SaveToFile writes it.
  QByteArray SaveToBytes() const;
  // The parsing half of LoadFromFile; name is used in error texts.
  void LoadFromBytes(const QByteArray& bytes, const QString& name);

  // The key text as first stored, in key order; for inspection.
  QStringList Keys() const;

private:
  // A key as the cache compares it: its folded characters. Plain ASCII keys are folded as they
  // are read (no folded copy is made); only other keys keep a folded text.
  struct FoldedKey {
    const char* bytes = nullptr;   // ASCII bytes from a loaded file, or
    const QChar* chars = nullptr;  // characters
    qsizetype size = 0;
    bool lower = true;  // fold A to Z on the fly; false: the characters are folded already
    char16_t At(qsizetype i) const {
      const char16_t u = bytes ? static_cast<unsigned char>(bytes[i]) : chars[i].unicode();
      return lower && u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
    }
  };
  // What an entry holds as texts, made when first needed.
  struct Texts {
    QString key;         // null until made, for a key that stands in a loaded file's bytes
    QString folded;      // only for keys that are not plain ASCII
    GameRecord record;
    bool made = false;   // record holds the texts
  };
  // Until first asked for, a loaded key and record stay as their lines in the file's bytes:
  // making twenty thousand records of texts at start would cost far more than reading the file.
  struct Entry {
    std::uint32_t keyBegin = 0;  // the loaded key's line in buffers_[keyBuffer]
    std::uint32_t rawBegin = 0;  // first field line in buffers_[buffer]
    std::uint32_t rawEnd = 0;    // just past the entry's last line
    std::int32_t keyLength = -1; // -1: the key was never in a loaded file's bytes
    std::int32_t rawFields = 0;
    std::int32_t keyBuffer = 0;
    std::int32_t buffer = 0;
    mutable std::int32_t texts = -1;  // in texts_; -1: none made yet
    mutable std::uint32_t hash = 0;
    mutable bool hashed = false;
    bool raw = false;       // the bytes hold the record as it stands
    bool crlf = false;      // the field lines in the bytes all end in CR LF
    bool verbatim = false;  // and so do key and count, as a save writes them
  };
  struct Bucket {
    std::uint32_t hash;
    int index;  // in entries_; -1: empty
  };
  struct Query;
  struct LoadState;

  FoldedKey KeyOf(const Entry& e) const;
  Texts& TextsOf(const Entry& e) const;
  const QString& KeyText(const Entry& e) const;
  static std::uint32_t HashKey(const FoldedKey& key);
  std::uint32_t HashOf(const Entry& e) const;
  bool Less(const Entry& a, const Entry& b) const;
  int Locate(const Query& q) const;
  int Slot(const Query& q, const QString* keyText, bool* created);
  void EnsureIndex() const;
  void Grow(size_t entries) const;
  void NoteOrder(size_t index);
  const GameRecord& RecordOf(const Entry& e) const;
  QString FieldText(QLatin1StringView text, const QString& key) const;
  void StoreLoaded(Entry& e, int buffer, const LoadedLines& lines, bool created);
  void AddLoaded(int buffer, const LoadedLines& lines, LoadState& state);

  std::vector<Entry> entries_;       // in the order they were first added; no key twice
  mutable std::vector<Texts> texts_;
  std::vector<QByteArray> buffers_;  // loaded files' bytes that keys and records point into
  // Open addressing on the folded key's hash. A file the program wrote holds its keys in order,
  // each once, so a load into an empty cache needs no lookups: its entries join the table at
  // the first lookup that needs it, and a directory read that finds them in order never does.
  mutable std::vector<Bucket> buckets_;
  mutable size_t indexed_ = 0;       // entries_ before this one are in buckets_
  bool ordered_ = true;              // entries_ stand in key order
  // A directory lists its files in the same order at every read, and a first read adds them in
  // that order: the entry after the last one found is the likely next, and a look at it saves
  // a random probe of the hash table per file.
  mutable size_t next_ = 0;
  mutable std::array<std::pair<int, QString>, 64> numbers_{};  // shared texts of small numbers
};

// Loads fileName into cache when the file exists. When the file is damaged the entries before the
// fault stay loaded, a copy of the file as it was is kept beside it as fileName + ".bad" (the
// next save replaces the file), and the QuelmixError says so.
void LoadCacheFile(TGameCache& cache, const QString& fileName);

}  // namespace quelmix
