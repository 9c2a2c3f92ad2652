#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/common/WholeFile.h"
#include "core/library/GameRecord.h"

namespace quelmix {

// Remembers, per ROM file name, what a directory read took from the file's header, together with
// the user's comment. Keys ignore letter case: "PUZZLE.GB" and "puzzle.gb" are one entry, stored
// under the spelling that came first. The directory is not part of the key. A file name that is
// not UTF-8 is keyed by its own bytes (LocalFiles.h), so it stays apart from a UTF-8 name that
// reads the same ("caf\xE9.gb" and "caf\xC3\xA9.gb").
class GameCache {
public:
  GameCache() = default;
  ~GameCache() { clear(); }
  GameCache(const GameCache&) = default;
  GameCache& operator=(const GameCache&) = default;
  // Moved whole to the thread that reads a directory, and back when the read is done.
  GameCache(GameCache&&) = default;
  GameCache& operator=(GameCache&&) = default;

  // Stores a copy as the cache file's fields (GameRecord.h); a key already present (letter case
  // aside) keeps its first spelling and takes the new record.
  void add(const QString& key, const GameRecord& record);
  // The same for an entry's fields as they stand, of any count.
  void addFields(const QString& key, const QStringList& fields);
  // On a hit the whole of record is replaced by the stored one (gameRecordFromFields); on a miss
  // it is left alone.
  bool find(const QString& key, GameRecord& record) const;
  // The same with the entry's fields as the file has them.
  bool findFields(const QString& key, QStringList& fields) const;
  // Throws QuelmixError("bad idx for TGameCache.setItem") for a missing key or a field outside
  // the entry; nothing changes then.
  void setItem(const QString& key, int index, const QString& value);
  // Takes the fields of record that differ from the stored ones, as setItem does each (a read
  // of a file that has changed): the save puts in only those. Throws as setItem for a missing key.
  void refresh(const QString& key, const GameRecord& record);
  // Drops the entry; the save drops it from the file too. A missing key is no error.
  void remove(const QString& key);
  // Find for a directory read that meets its files in the order it added them: true only when
  // the likely next entry's key is exactly name (UTF-8), letter case included; then key receives
  // the stored key text. A false answer says nothing: ask Find.
  bool findNextExact(const char* name, QStringList& fields, QString& key) const;
  void clear();
  int count() const { return static_cast<int>(entries_.size()) - goneCount_; }
  // Whether anything was added, changed, dropped or cleared since the load or the last save.
  bool changed() const { return changed_; }

  // gbcache.ini: lines ending in CR LF; the entry count, then per entry its key, its field count
  // and its fields, entries in key order. Single-byte text, and UTF-8 for a line that needs more;
  // an entry with a line break is not written. Written whole or not at all, and by default on the
  // disk before it replaces the old file: the comments in it are the user's own work.
  // Several programs may share the file (two windows, a window and a command line): the save
  // takes fileName + ".lock", reads the file as it is now and writes it with this cache's changes
  // (Add, setItem) put in; an entry this cache did not change stays as the file has it. After
  // Clear the file's entries are dropped. A file that exists but cannot be read is not written
  // over: the save fails, or does nothing when the load already said so. After a save the
  // changes count as written: the next save puts in only what changed since.
  void saveToFile(const QString& fileName, WholeFile::Durability durability = WholeFile::Durability::Synced);
  // Adds the file's entries to what the cache holds. A malformed file stops with a QuelmixError
  // naming the line; the entries read before the fault stay. A file that cannot be read stops
  // with a QuelmixError that says it will not be written over.
  void loadFromFile(const QString& fileName);

  // The cache's text as SaveToFile writes it.
  QByteArray saveToBytes() const;
  // The parsing half of LoadFromFile; name is used in error texts.
  void loadFromBytes(const QByteArray& bytes, const QString& name);

  // The key text as first stored, in key order; for inspection.
  QStringList keys() const;

private:
  // What this cache did to an entry since it came from a file.
  enum class Change : unsigned char {
    None,      // as the file had it
    Added,     // made here (a header read): a file that holds the key meanwhile keeps its record
    Replaced,  // Add over a record the cache held: this record wins
  };
  struct Entry {
    QString key;     // as first stored
    QString folded;  // what keys are compared by
    QStringList fields;
    Change change = Change::None;
    std::vector<int> edited;  // fields set by setItem
    bool gone = false;        // Remove: left out, and dropped from the file at the save
  };
  int locate(const QString& folded) const;
  void put(const QString& key, QStringList fields, Change change);
  // Every change counts as written: after a save.
  void forgetChanges();
  // The file as it is now with this cache's changes in it; nullopt: leave the file alone.
  std::optional<GameCache> mergedWithFile(const QString& fileName) const;
  friend void loadCacheFile(GameCache& cache, const QString& fileName);
  // Entries in key order: those after the leading run that came in order are sorted.
  std::vector<const Entry*> inKeyOrder() const;
  // The file's text: the entry count's line, and the entries'.
  struct Text {
    QByteArray count, entries;
  };
  Text toText() const;

  std::vector<Entry> entries_;  // in the order they were first added; no key twice
  QHash<QString, int> index_;   // folded key -> position in entries_
  size_t inOrder_ = 0;          // the leading entries that stand in key order (a loaded file)
  // A directory lists its files in the same order at every read, and a first read adds them in
  // that order: the entry after the last one found is the likely next one.
  mutable size_t next_ = 0;
  bool cleared_ = false;  // Clear was called: the file's entries are not kept at the save
  bool changed_ = false;
  int goneCount_ = 0;
  QString unreadable_;  // a file LoadFromFile could not read, and said so
};

// Loads fileName into cache when the file exists. When the file is damaged the entries before the
// fault stay loaded, a copy of the file as it was is kept beside it as fileName + ".bad" (the
// next save replaces the file), and the QuelmixError says so.
void loadCacheFile(GameCache& cache, const QString& fileName);

}  // namespace quelmix
