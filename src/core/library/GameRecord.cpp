/*
 * Converts a GameRecord to and from the list of texts a cache entry holds. cacheFields walks
 * kGameColumns through field() and adds the stamp as a tenth text when there is one;
 * gameRecordFromFields goes the other way and leaves the tenth to fieldsStamp. A stamp that cannot
 * be read costs the record its stamp but none of its nine fields.
 */
#include "core/library/GameRecord.h"

namespace quelmix {

namespace {
constexpr char kRawNameWord[] = "raw-name";
}  // namespace

// Returns the member itself, not a copy: the non-const overload writes through this reference.
const QString& GameRecord::field(GameColumn column) const {
  switch (column) {
    case GameColumn::GameName:
      return gameName;
    case GameColumn::FileName:
      return fileName;
    case GameColumn::FileSize:
      return fileSize;
    case GameColumn::Colour:
      return colour;
    case GameColumn::Sgb:
      return sgb;
    case GameColumn::Japanese:
      return japanese;
    case GameColumn::FirstRead:
      return firstRead;
    case GameColumn::GameSize:
      return gameSize;
    case GameColumn::Comment:
      break;
  }
  return comment;
}

QString fileStampText(const FileStamp& stamp) {
  QString text = QString::number(stamp.modifiedMs) + ' ' + QString::number(stamp.size);
  if (stamp.rawName) text += QLatin1Char(' ') + QLatin1String(kRawNameWord);
  return text;
}

std::optional<FileStamp> fieldsStamp(const QStringList& fields) {
  if (fields.size() != kGameFieldCount + 1) return std::nullopt;
  // "TIME SIZE" or "TIME SIZE raw-name"; read in place, as every game of a folder is checked.
  QStringView text = fields[kFieldFileStamp];
  // Cuts off the word before the next space. After the last word text is null, but a trailing
  // space leaves it empty and not null, so "5 7 " is refused below for a third word that is not
  // raw-name.
  auto nextWord = [&text] {
    const qsizetype space = text.indexOf(u' ');
    const QStringView word = space < 0 ? text : text.first(space);
    text = space < 0 ? QStringView() : text.sliced(space + 1);
    return word;
  };
  FileStamp stamp;
  bool timeOk = false, sizeOk = false;
  stamp.modifiedMs = nextWord().toLongLong(&timeOk);
  stamp.size = nextWord().toLongLong(&sizeOk);
  if (!text.isNull()) {
    if (nextWord() != QLatin1String(kRawNameWord) || !text.isNull()) return std::nullopt;
    stamp.rawName = true;
  }
  // A negative time (before 1970) passes; a negative length does not.
  if (!timeOk || !sizeOk || stamp.size < 0) return std::nullopt;
  return stamp;
}

QStringList cacheFields(const GameRecord& record) {
  QStringList fields;
  fields.reserve(kGameFieldCount + 1);
  for (const GameColumnInfo& c : kGameColumns) fields << record.field(c.column);
  if (record.stamp) fields << fileStampText(*record.stamp);
  return fields;
}

GameRecord gameRecordFromFields(const QStringList& fields) {
  GameRecord record;
  if (fields.size() >= kGameFieldCount) {
    // A game's entry, the usual case: every game of a folder comes this way.
    record.gameName = fields[kFieldGameName];
    record.fileName = fields[kFieldFileName];
    record.fileSize = fields[kFieldFileSize];
    record.colour = fields[kFieldColor];
    record.sgb = fields[kFieldSgb];
    record.japanese = fields[kFieldJap];
    record.firstRead = fields[kFieldFirstRead];
    record.gameSize = fields[kFieldGameSize];
    record.comment = fields[kFieldComment];
    record.stamp = fieldsStamp(fields);
    return record;
  }
  // Fewer than nine fields here, so i is always a valid column.
  for (int i = 0; i < fields.size(); ++i) record.field(static_cast<GameColumn>(i)) = fields[i];
  return record;
}

}  // namespace quelmix
