/*
 * Checks the translation between a cache entry, which is a list of text fields, and a GameRecord,
 * in both directions. gameRecordFromFields fills the record, cacheFields writes it back, and the
 * enum-based field() must agree with the named members and with the position in the list. An
 * optional tenth field carries a file stamp, and a tenth that does not parse must not disturb the
 * nine before it.
 */
#include <gtest/gtest.h>

#include "core/library/GameRecord.h"

namespace quelmix {
namespace {

// Every column reads and writes its own member, at its own place in a cache entry.
TEST(GameRecord, EachColumnIsItsOwnFieldAtItsOwnPlace) {
  const QStringList nine = {"name", "file.gb", "64", "Yes", "No", "Yes", "01/02/2003", "128", "mine"};
  const GameRecord record = gameRecordFromFields(nine);
  EXPECT_EQ(record.gameName, "name");
  EXPECT_EQ(record.fileName, "file.gb");
  EXPECT_EQ(record.fileSize, "64");
  EXPECT_EQ(record.colour, "Yes");
  EXPECT_EQ(record.sgb, "No");
  EXPECT_EQ(record.japanese, "Yes");
  EXPECT_EQ(record.firstRead, "01/02/2003");
  EXPECT_EQ(record.gameSize, "128");
  EXPECT_EQ(record.comment, "mine");
  for (int i = 0; i < kGameColumnCount; ++i) {
    SCOPED_TRACE(i);
    // The dereference relies on gameColumnAt giving a value for each index from 0 to
    // kGameColumnCount - 1; the checks after the loop cover both ends outside that range.
    const GameColumn column = *gameColumnAt(i);
    EXPECT_EQ(kGameColumns[size_t(i)].column, column) << "the table is in column order";
    EXPECT_EQ(record.field(column), nine[i]);
  }
  EXPECT_FALSE(gameColumnAt(-1).has_value());
  EXPECT_FALSE(gameColumnAt(kGameColumnCount).has_value());
  EXPECT_EQ(cacheFields(record), nine);

  GameRecord edited = record;
  // On a record that is not const, field() gives access to the member itself, so an assignment
  // through it has to show up in the named member and in the written entry. The edit is made on a
  // copy, leaving the record above as it was read.
  edited.field(GameColumn::Comment) = "changed";
  EXPECT_EQ(edited.comment, "changed");
  EXPECT_EQ(cacheFields(edited).at(kFieldComment), "changed");
}

// The stamp after the nine: read only from an entry of ten whose tenth is "TIME SIZE" or
// "TIME SIZE raw-name"; written back in that form.
TEST(GameRecord, TheStampIsTheTenthFieldOrNone) {
  const QStringList nine = {"name", "file.gb", "64", "No", "No", "No", "01/02/2003", "64", ""};
  struct Case {
    const char* what;
    QStringList after;  // the fields after the nine
    std::optional<FileStamp> stamp;
  };
  // The form is strict: one space between the parts, a size that is not negative, and nothing
  // after raw-name. The time may be negative, so "-5 6" is a stamp while "5 -1" is none. An
  // eleventh field voids even a well-formed tenth.
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"time and size", {"1712345678123 65536"}, FileStamp{1712345678123, 65536, false}},
      {"a name kept as its bytes", {"5 6 raw-name"}, FileStamp{5, 6, true}},
      {"a time before 1970", {"-5 6"}, FileStamp{-5, 6, false}},
      {"an empty tenth", {""}, std::nullopt},
      {"no size", {"5"}, std::nullopt},
      {"a size below zero", {"5 -1"}, std::nullopt},
      {"not numbers", {"five six"}, std::nullopt},
      {"another word", {"5 6 other"}, std::nullopt},
      {"a word after raw-name", {"5 6 raw-name x"}, std::nullopt},
      {"two spaces", {"5  6"}, std::nullopt},
      {"an eleventh field", {"5 6", "x"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList fields = QStringList(nine) + c.after;
    EXPECT_EQ(fieldsStamp(fields), c.stamp);
    const GameRecord record = gameRecordFromFields(fields);
    EXPECT_EQ(record.stamp, c.stamp);
    // The expected record is built from the nine fields alone and then given the stamp, so any
    // other difference caused by the extra fields makes the comparison fail.
    EXPECT_EQ(record, [&] {
      GameRecord nineOnly = gameRecordFromFields(nine);
      nineOnly.stamp = c.stamp;
      return nineOnly;
    }()) << "the nine are read as they are";
    const QStringList back = cacheFields(record);
    EXPECT_EQ(back.first(kGameFieldCount), nine);
    // A tenth field that was refused is dropped on writing: an entry ending in "5" comes back with
    // nine fields. An accepted one must survive a full round trip.
    if (c.stamp) {
      EXPECT_EQ(back.size(), kGameFieldCount + 1);
      EXPECT_EQ(back.last(), fileStampText(*c.stamp));
      EXPECT_EQ(fieldsStamp(back), c.stamp);
    } else {
      EXPECT_EQ(back.size(), kGameFieldCount);
    }
  }
}

TEST(GameRecord, AShortEntryLeavesTheMissingFieldsEmpty) {
  const GameRecord record = gameRecordFromFields({"one", "two", "three"});
  EXPECT_EQ(record.gameName, "one");
  EXPECT_EQ(record.fileName, "two");
  EXPECT_EQ(record.fileSize, "three");
  // isNull is stricter than isEmpty: a missing field stays a default-constructed QString, which Qt
  // tells apart from a text that is present but empty.
  EXPECT_TRUE(record.colour.isNull() && record.gameSize.isNull() && record.comment.isNull());
  EXPECT_FALSE(record.stamp.has_value());
  EXPECT_EQ(gameRecordFromFields({}), GameRecord());
}

}  // namespace
}  // namespace quelmix
