#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <utility>

namespace quelmix {

// The file a record was made from: its modification time and its length, and whether the key
// is the file's name as its own bytes (a name that is not UTF-8).
struct FileStamp {
  qint64 modifiedMs = 0;  // since 1970, UTC
  qint64 size = 0;        // bytes
  bool rawName = false;
  bool operator==(const FileStamp&) const = default;
};

// The game list's columns, in the order they are shown, the cache file stores a game's fields
// and `quelmix scan` prints them.
enum class GameColumn : int { GameName, FileName, FileSize, Colour, Sgb, Japanese, FirstRead, GameSize, Comment };
inline constexpr int kGameColumnCount = 9;

// How a column sorts: as text (a to z folded), as a decimal number, as a First Read date.
enum class ColumnOrder { Text, Number, Date };

struct GameColumnInfo {
  GameColumn column;
  QLatin1StringView caption;  // the list's header
  int width;                  // the list's first width, in pixels
  ColumnOrder order;
  QLatin1StringView jsonName;  // the field's name in `quelmix scan --json`
};

inline constexpr std::array<GameColumnInfo, kGameColumnCount> kGameColumns{{
    {GameColumn::GameName, QLatin1StringView("Game Name"), 150, ColumnOrder::Text, QLatin1StringView("game_name")},
    {GameColumn::FileName, QLatin1StringView("File Name"), 80, ColumnOrder::Text, QLatin1StringView("file_name")},
    {GameColumn::FileSize, QLatin1StringView("File Size"), 60, ColumnOrder::Number, QLatin1StringView("file_size")},
    {GameColumn::Colour, QLatin1StringView("Color"), 40, ColumnOrder::Text, QLatin1StringView("color")},
    {GameColumn::Sgb, QLatin1StringView("SGB"), 35, ColumnOrder::Text, QLatin1StringView("sgb")},
    {GameColumn::Japanese, QLatin1StringView("Jap."), 35, ColumnOrder::Text, QLatin1StringView("japanese")},
    {GameColumn::FirstRead, QLatin1StringView("First Read"), 120, ColumnOrder::Date, QLatin1StringView("first_read")},
    {GameColumn::GameSize, QLatin1StringView("Game Size"), 80, ColumnOrder::Number, QLatin1StringView("game_size")},
    {GameColumn::Comment, QLatin1StringView("Comment"), 200, ColumnOrder::Text, QLatin1StringView("comment")},
}};

// The column shown at position index; nullopt past the nine.
inline std::optional<GameColumn> gameColumnAt(int index) {
  if (index < 0 || index >= kGameColumnCount) return std::nullopt;
  return static_cast<GameColumn>(index);
}

inline const GameColumnInfo& columnInfo(GameColumn column) { return kGameColumns[static_cast<size_t>(column)]; }

// One game of the library: what its header and its file gave, the date it was first read and
// the user's comment, as the list shows them. Sizes are in KB.
struct GameRecord {
  QString gameName;
  QString fileName;
  QString fileSize;
  QString colour;    // "Yes" or "No"
  QString sgb;       // "Yes" or "No"
  QString japanese;  // "Yes" or "No"
  QString firstRead;
  QString gameSize;
  QString comment;
  // What the file was when the record was made; the cache keeps it, the list does not.
  std::optional<FileStamp> stamp;

  const QString& field(GameColumn column) const;
  QString& field(GameColumn column) { return const_cast<QString&>(std::as_const(*this).field(column)); }
  bool operator==(const GameRecord&) const = default;
};

// The cache file keeps an entry as a list of texts: a game's nine in column order, and the stamp
// after them as a tenth. These convert at the cache's edge.

// Positions of a game's fields in a cache entry.
enum GameField : int {
  kFieldGameName = int(GameColumn::GameName),
  kFieldFileName = int(GameColumn::FileName),
  kFieldFileSize = int(GameColumn::FileSize),
  kFieldColor = int(GameColumn::Colour),
  kFieldSgb = int(GameColumn::Sgb),
  kFieldJap = int(GameColumn::Japanese),
  kFieldFirstRead = int(GameColumn::FirstRead),
  kFieldGameSize = int(GameColumn::GameSize),
  kFieldComment = int(GameColumn::Comment),
  kGameFieldCount = kGameColumnCount,
  // Kept after the nine in the cache alone. Older versions take an entry of ten fields as it
  // stands and show only the nine.
  kFieldFileStamp = kGameFieldCount
};

// "1712345678123 65536", with " raw-name" after it for a name kept as its bytes.
QString fileStampText(const FileStamp& stamp);
// The stamp of an entry of ten fields; nullopt for any other entry, or a tenth that is no stamp.
std::optional<FileStamp> fieldsStamp(const QStringList& fields);
// The nine fields, and the stamp's text as a tenth when the record has one.
QStringList cacheFields(const GameRecord& record);
// A record from an entry's fields: a field past the entry's end is empty; the stamp is read from
// an entry of ten.
GameRecord gameRecordFromFields(const QStringList& fields);

}  // namespace quelmix
