// The files the program writes and reads besides the cartridge's: the game list file, the
// multi-game image, the game cache and the settings. One row per failure on a real disk: the
// error the user is shown (the standard error box shows this text), and that the user's file of
// that name keeps its bytes with nothing half-written left beside it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <optional>

#include "system/faults/FaultBench.h"
#include "support/ScratchMount.h"
#include "core/common/QuelmixError.h"
#include "core/common/SettingsFile.h"
#include "core/library/GameCache.h"
#include "core/multibuild/MultiGameList.h"
#include "core/multibuild/MultiImage.h"

namespace quelmix {
namespace {

using test::readBytes;
using test::ScratchMount;
using test::writeBytes;

enum class Place { ReadOnly, FullDisk, Scratch };

struct Row {
  const char* name;
  Place place;
  // Runs the program's writer or reader on file; folder (elsewhere) holds what else it needs.
  std::function<void(const QString& file, const QString& folder)> run;
  // The error's text; "{file}" is the file's path, "{folder}" the scratch folder. Ends with the
  // system's reason after this text when prefix is set.
  std::string error;
  bool prefix = false;
  // The file the user had there before (empty: none).
  QByteArray earlier = "the user's earlier file of this name\r\n";
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string expand(std::string text, const QString& file, const QString& folder) {
  for (const auto& [key, value] : {std::pair<std::string, QString>{"{file}", file}, {"{folder}", folder}}) {
    const auto at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value.toStdString());
  }
  return text;
}

MultiEntries threeGames(const QString& folder) {
  MultiEntries entries;
  for (int i = 0; i < 3; ++i)
    entries.push_back(
        {"GAME " + QString::number(i), i % 3, {"128", QDir(folder).filePath("game" + QString::number(i) + ".gb")}});
  return entries;
}

// Makes three 128 KB games (and the menu) in folder; returns the image's slots.
ImageSlots imageOf(const QString& folder) {
  const MultiEntries games = threeGames(folder);
  for (const MultiEntry& e : games) writeBytes(e.path(), QByteArray(128 * 1024, char(0x40 + e.imageIndex)));
  const QString menu = QDir(folder).filePath("gbpack.gb");
  writeBytes(menu, QByteArray(32 * 1024, 0x11));
  return makeImageSlots(menu, games);
}

GameCache cacheOfMany() {
  GameCache cache;
  for (int i = 0; i < 400; ++i) {
    const QString name = "GAME" + QString::number(i) + ".GB";
    cache.addFields(
        name, {"TITLE" + QString::number(i), name, "64", "No", "No", "Yes", "03/04/2000 14:05:00", "64", "Rating 3"});
  }
  return cache;
}

std::vector<Row> rows() {
  const auto saveList = [](const QString& file, const QString& folder) { writeGameList(file, threeGames(folder)); };
  const auto buildImage = [](const QString& file, const QString& folder) {
    const ImageSlots plan = imageOf(folder);
    writeImage(file, plan.files, plan.sizesK);
  };
  const auto saveCache = [](const QString& file, const QString&) { cacheOfMany().saveToFile(file); };
  const auto saveSettings = [](const QString& file, const QString&) {
    SettingsFile settings(file);
    for (int i = 0; i < 2000; ++i) settings.writeString("SETTINGS", "VALUE" + QString::number(i), QString(40, 'x'));
    settings.flush();
  };
  const auto loadList = [](const QString& file, const QString&) {
    MultiEntries entries;
    readGameList(file, entries);
  };
  const auto loadCache = [](const QString& file, const QString&) {
    GameCache cache;
    loadCacheFile(cache, file);
  };

  return {
      {"ListReadOnlyDestination", Place::ReadOnly, saveList, "Failed to save the game list {file}: ", true},
      {"ListFullDisk", Place::FullDisk, saveList, "Failed to save the game list {file}: ", true},
      {"ImageReadOnlyDestination", Place::ReadOnly, buildImage, "Failed to open {file}"},
      {"ImageFullDisk", Place::FullDisk, buildImage, "Failed to write to file."},
      {"ImageListedFileMissing", Place::Scratch,
       [](const QString& file, const QString& folder) {
         const ImageSlots plan = imageOf(folder);
         QFile::remove(plan.files[2]);
         writeImage(file, plan.files, plan.sizesK);
       },
       "File {folder}/game1.gb not found."},
      {"ImageListedSizeNotANumber", Place::Scratch,
       [](const QString& file, const QString& folder) {
         const ImageSlots plan = imageOf(folder);
         writeImage(file, plan.files, {"32", "128", "12x", "128"});
       },
       "The size \"12x\" of {folder}/game1.gb is not a whole number of KB."},
      {"CacheReadOnlyDestination", Place::ReadOnly, saveCache, "Cannot write {file}: ", true},
      {"CacheFullDisk", Place::FullDisk, saveCache, "Cannot write {file}: ", true},
      {"SettingsReadOnlyDestination", Place::ReadOnly, saveSettings, "", true},
      {"SettingsFullDisk", Place::FullDisk, saveSettings, "", true},
      // Reading: the file itself must come through untouched.
      {"ListMissing", Place::Scratch, loadList, "Failed to open {file}", false, QByteArray()},
      {"ListCountNotANumber", Place::Scratch, loadList, "Game list {file}, line 1: ", true, "two\r\n"},
      {"ListShorterThanItsCounts", Place::Scratch, loadList, "Game list {file} ends after line 4", true,
       "2\r\n2\r\n0\r\nGAME\r\n"},
      {"CacheCountNotANumber", Place::Scratch, loadCache, "", true, "1\r\nPUZZLE.GB\r\nnine\r\n"},
      {"CacheEmptyFile", Place::Scratch, loadCache, "", true, ""},
  };
}

class FileFaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FileFaultMatrix, Row) {
  const Row& row = GetParam();
  QTemporaryDir scratch;
  const QString folder = QDir(scratch.path()).filePath("inputs");
  QDir().mkpath(folder);
  QDir().mkpath(QDir(scratch.path()).filePath("dest"));
  std::optional<ScratchMount> mount;
  QString file = QDir(scratch.path()).filePath("dest/user.file");
  if (row.place != Place::Scratch) {
    mount.emplace(QDir(scratch.path()).filePath("mnt"), 256 * 1024);
    if (!mount->mounted()) {
      GTEST_SKIP() << (row.place == Place::FullDisk ? "full disk: " : "read-only disk: ") << mount->reason();
    }
    file = mount->file("user.file");
  }
  const bool hadFile = !row.earlier.isNull() || row.place != Place::Scratch;
  if (hadFile) {
    ASSERT_TRUE(writeBytes(file, row.earlier));
  }
  if (row.place == Place::ReadOnly) {
    ASSERT_TRUE(mount->makeReadOnly());
  }
  if (row.place == Place::FullDisk) {
    ASSERT_TRUE(mount->fillLeaving(0));
  }
  const QString where = QFileInfo(file).absolutePath();
  const QStringList before = QDir(where).entryList(QDir::Files | QDir::Hidden);

  std::string error;
  try {
    row.run(file, folder);
  } catch (const QuelmixError& e) {
    error = e.what();
  }
  EXPECT_FALSE(error.empty()) << "the failure went unreported";
  const std::string expected = expand(row.error, file, folder);
  if (row.prefix) {
    EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
  } else {
    EXPECT_EQ(error, expected);
  }
  if (hadFile) {
    EXPECT_TRUE(QFileInfo(file).isFile()) << "the user's file is gone";
    EXPECT_TRUE(readBytes(file) == row.earlier) << "the user's file was changed";
  } else {
    EXPECT_FALSE(QFileInfo::exists(file));
  }
  for (const QString& name : QDir(where).entryList(QDir::Files | QDir::Hidden))
    EXPECT_TRUE(before.contains(name) || name.endsWith(".bad")) << "left behind: " << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultMatrix, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A cache file that cannot be read is kept as it was beside the new one, so the comments in
// the part after the fault are not lost when the program writes its cache at exit.
TEST(FileFaults, MalformedCacheIsKeptAsItWas) {
  QTemporaryDir scratch;
  const QString file = QDir(scratch.path()).filePath("gbcache.ini");
  const QByteArray text = "2\r\nA.GB\r\n1\r\nfirst\r\nB.GB\r\nx\r\nRating 5\r\n";
  ASSERT_TRUE(writeBytes(file, text));
  GameCache cache;
  EXPECT_THROW(loadCacheFile(cache, file), QuelmixError);
  EXPECT_EQ(cache.keys(), QStringList{"A.GB"});
  EXPECT_TRUE(readBytes(file + ".bad") == text);
}

// A settings file with NUL bytes in it (a disk fault, a stray editor) does not read cleanly; the
// write that replaces it is judged on its own: no error when it was written, the error when not.
TEST(FileFaults, SettingsFileWithNulBytesIsRewrittenAndOnlyARealFailureIsReported) {
  const QByteArray damaged = QByteArray("[SETTINGS]\nPORT=632\n") + QByteArray(3, '\0') + "\nGBPack=/old\n";
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only disk" : "writable folder");
    QTemporaryDir scratch;
    ScratchMount mount(QDir(scratch.path()).filePath("mnt"), 256 * 1024);
    if (!mount.mounted()) GTEST_SKIP() << mount.reason();
    const QString file = mount.file("Quelmix.ini");
    ASSERT_TRUE(writeBytes(file, damaged));
    if (readOnly) {
      ASSERT_TRUE(mount.makeReadOnly());
    }
    std::string error;
    try {
      SettingsFile settings(file);
      settings.writeString("SETTINGS", "GBPack", "/games/menu.gb");
      settings.flush();
    } catch (const QuelmixError& e) {
      error = e.what();
    }
    if (readOnly) {
      EXPECT_EQ(error, "Could not write settings to " + file.toStdString());
      EXPECT_TRUE(readBytes(file) == damaged) << "the file was changed";
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(SettingsFile(file).readString("SETTINGS", "GBPack", QString()), "/games/menu.gb");
      EXPECT_FALSE(readBytes(file).contains('\0'));
    }
  }
}

}  // namespace
}  // namespace quelmix
