/*
 * Checks how a multi-game image is put together from a list of entries. makeImageSlots turns the
 * menu program and the entries into parallel lists of files and sizes in KB, and writeImage copies
 * them one after another into the output file. ROMs are filled with numbered patterns, so a slice
 * of the image shows which file it came from. Failures must name the file concerned and leave any
 * earlier image as it was. The last test covers countTotals and capacityK, which work on sizes
 * alone.
 */
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/common/QuelmixError.h"
#include "support/MultiBuildFixture.h"
#include "core/multibuild/MultiImage.h"

namespace quelmix::testing {
namespace {

constexpr qint64 K = 1024;

class ImageBuild : public MultiBuildTest {
protected:
  // Builds the image of entries behind the menu program, as the builder does.
  void build(const QString& image, const MultiEntries& entries) {
    const ImageSlots plan = makeImageSlots(gbpack_, entries);
    writeImage(image, plan.files, plan.sizesK);
  }
  // Turns the expected exception into its text for comparison. Only QuelmixError is caught, so an
  // exception of another type leaves the function and fails the test.
  std::string buildError(const QString& image, const QStringList& files, const QStringList& sizes) {
    try {
      writeImage(image, files, sizes);
    } catch (const QuelmixError& e) {
      return e.what();
    }
    return "no error";
  }
  void SetUp() override { gbpack_ = rom("gbpack.gb", 64, 99); }  // only its first 32 KB count
  QString gbpack_;
};

TEST_F(ImageBuild, MenuThenGamesBackToBackInListOrder) {
  const MultiEntries games{game("A", "128", rom("a.gb", 128, 1)), game("B", "128", rom("b.gb", 128, 2)),
                           game("C", "128", rom("c.gb", 128, 3))};
  build(path("out.gb"), games);
  const QByteArray image = readFile(path("out.gb"));
  // The menu takes 32 KB, so the games start at 32, 160 and 288 KB and the image ends at 288 + 128
  // = 416.
  ASSERT_EQ(image.size(), 416 * K);
  EXPECT_EQ(image.left(32 * K), romBytes(99, 32 * K));
  EXPECT_EQ(image.mid(32 * K, 128 * K), romBytes(1, 128 * K));
  EXPECT_EQ(image.mid(160 * K, 128 * K), romBytes(2, 128 * K));
  EXPECT_EQ(image.mid(288 * K, 128 * K), romBytes(3, 128 * K));
}

TEST_F(ImageBuild, OneGameIsItsOwnSlotWithoutMenu) {
  const QString big = rom("big.gb", 512, 7);
  // The file is 512 KB but the entry asks for 256. The slot size decides, so only the first half
  // of the file is copied, and with a single game no menu goes in front.
  const ImageSlots plan = makeImageSlots(gbpack_, {game("Big", "256", big)});
  EXPECT_EQ(plan.files, QStringList{big});
  writeImage(path("one.gb"), plan.files, plan.sizesK);
  EXPECT_EQ(readFile(path("one.gb")), romBytes(7, 256 * K));
}

TEST_F(ImageBuild, SizeZeroAddsNothing) {
  // The ROM of Z exists and holds 32 KB, so the missing bytes come from its size of 0 and not from
  // an absent file.
  build(path("out.gb"), {game("A", "64", rom("a.gb", 64, 1)), game("Z", "0", rom("z.gb", 32, 5))});
  const QByteArray image = readFile(path("out.gb"));
  ASSERT_EQ(image.size(), (32 + 64) * K);
  EXPECT_EQ(image.mid(32 * K), romBytes(1, 64 * K));
}

TEST_F(ImageBuild, RebuildingReplacesABiggerFileWhole) {
  // The old file is 1024 KB and the new image 64, so writing over the old one without shortening
  // it would leave a tail of 'x' bytes.
  writeFile(path("out.gb"), QByteArray(1024 * K, 'x'));
  build(path("out.gb"), {game("A", "64", rom("a.gb", 64, 1))});
  EXPECT_EQ(readFile(path("out.gb")), romBytes(1, 64 * K));
}

TEST_F(ImageBuild, ShortRomIsPaddedWithErasedBytes) {
  const QString shortRom = path("short.gb");
  writeFile(shortRom, romBytes(4, 40 * K));
  // 40 KB of ROM in a 64 KB slot leaves 24 KB to fill with 0xFF. The padding keeps the next game
  // at its planned place, 32 + 64 = 96 KB; without it that game would start at 72.
  build(path("out.gb"), {game("S", "64", shortRom), game("A", "32", rom("a.gb", 32, 1))});
  const QByteArray image = readFile(path("out.gb"));
  ASSERT_EQ(image.size(), (32 + 64 + 32) * K);
  EXPECT_EQ(image.mid(32 * K, 40 * K), romBytes(4, 40 * K));
  EXPECT_EQ(image.mid(72 * K, 24 * K), QByteArray(24 * K, char(0xFF)));
  EXPECT_EQ(image.mid(96 * K), romBytes(1, 32 * K));
}

TEST_F(ImageBuild, SlotBiggerThanAnyGameIsCopiedWhole) {
  // Only a hand-edited list asks for 4 MB; the slot must still be copied byte for byte.
  build(path("out.gb"), {game("Huge", "4096", rom("huge.gb", 4096, 8)), game("A", "32", rom("a.gb", 32, 1))});
  // The slot runs from 32 KB to 4128 KB, and the small game behind it shows that the copying
  // stopped at the right place.
  const QByteArray image = readFile(path("out.gb"));
  ASSERT_EQ(image.size(), (32 + 4096 + 32) * K);
  EXPECT_EQ(image.mid(32 * K, 4096 * K), romBytes(8, 4096 * K));
  EXPECT_EQ(image.mid((32 + 4096) * K), romBytes(1, 32 * K));
}

TEST_F(ImageBuild, FaultsNameTheFileAndLeaveTheOldImage) {
  const QString a = rom("a.gb", 32, 1);
  const QString missing = path("missing.gb");
  const QString noDir = path("nodir/out.gb");
  // Files and sizes are matched by position. A size list that is too short is reported as an empty
  // size for the file without one. The largest 32-bit int is a whole number and still refused,
  // because a slot may not exceed 65536 KB.
  struct Case {
    QStringList files, sizes;
    QString image;
    std::string error;
  } cases[] = {
      {{a, missing}, {"32", "32"}, path("out.gb"), ("File " + missing + " not found.").toStdString()},
      {{a, path("")}, {"32", "32"}, path("out.gb"), ("File " + path("") + " not found.").toStdString()},
      {{a}, {"32"}, noDir, ("Failed to open " + noDir).toStdString()},
      {{a, a},
       {"32", "12a"},
       path("out.gb"),
       ("The size \"12a\" of " + a + " is not a whole number of KB.").toStdString()},
      {{a, a},
       {"32", "-32"},
       path("out.gb"),
       ("The size \"-32\" of " + a + " is not a whole number of KB.").toStdString()},
      {{a, a}, {"32"}, path("out.gb"), ("The size \"\" of " + a + " is not a whole number of KB.").toStdString()},
      {{a, a},
       {"32", "2147483647"},
       path("out.gb"),
       ("The size \"2147483647\" of " + a + " is larger than 65536 KB.").toStdString()},
  };
  for (const Case& c : cases) {
    const QByteArray old = romBytes(42, 100 * K);
    writeFile(path("out.gb"), old);
    // The listing is taken after the old image is written, so any difference afterwards comes from
    // the failed build, such as a temporary file left in the folder.
    const QStringList before = dirEntries();
    EXPECT_EQ(buildError(c.image, c.files, c.sizes), c.error);
    EXPECT_EQ(readFile(path("out.gb")), old) << c.error;
    EXPECT_EQ(dirEntries(), before) << "a half-written image was left: " << c.error;
  }
}

TEST_F(ImageBuild, FailedBuildCreatesNoImage) {
  // The first ROM is good and only the second is missing, so the failure must not leave an image
  // holding just the first game.
  EXPECT_EQ(buildError(path("new.gb"), {rom("a.gb", 32, 1), path("gone.gb")}, {"32", "32"}),
            ("File " + path("gone.gb") + " not found.").toStdString());
  EXPECT_FALSE(QFile::exists(path("new.gb")));
}

TEST_F(ImageBuild, UnreadableRomIsFailedToOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const QString locked = rom("locked.gb", 32, 1);
  // Leaves the owner with write permission only: the file still exists but cannot be read, which
  // must give a different message from a missing file.
  QFile::setPermissions(locked, QFileDevice::WriteOwner);
  EXPECT_EQ(buildError(path("out.gb"), {locked}, {"32"}), ("Failed to open " + locked).toStdString());
}

// An entry remembers its file's size in KB when the game was added; a file of another size
// now is another game under the name, and its slot was sized for the old one. Lists of older
// versions have no such size and are built as they stand.
TEST_F(ImageBuild, AnEntryWhoseFileChangedSizeIsRefusedBeforeAnythingIsBuilt) {
  const QString a = rom("a.gb", 64, 1);
  struct Case {
    const char* what;
    // The sub-items are the slot size, the path and, if present, the file's size when it was
    // added. The file is 64 KB: {"32", a} has no third item and is built, while {"32", a, "32"} is
    // refused because 64 is not 32.
    QStringList subItems;
    std::string error;  // empty: built
  } cases[] = {
      {"as it was added", {"64", a, "64"}, ""},
      {"an older version's entry", {"32", a}, ""},
      {"grown since",
       {"32", a, "32"},
       "The file " + a.toStdString() +
           " is 64 KB now, but it was 32 KB when A was added to "
           "the list. Add the game to the list again."},
      {"shrunk since",
       {"128", a, "128"},
       "The file " + a.toStdString() +
           " is 64 KB now, but it was 128 KB when A was "
           "added to the list. Add the game to the list again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the output of the previous round lets the existence check below speak for this case
    // alone.
    QFile::remove(path("out.gb"));
    std::string error = "no error";
    try {
      // The second entry stays valid in each round, so the outcome depends only on the entry under
      // test.
      build(path("out.gb"), {MultiEntry{"A", 0, c.subItems}, game("B", "32", rom("b.gb", 32, 2))});
    } catch (const QuelmixError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
    EXPECT_EQ(QFile::exists(path("out.gb")), c.error.empty());
  }
}

TEST(ImageTotals, AccountingText) {
  // The totals come from the size texts, so these entries share one path and no ROM is written for
  // them.
  const auto entry = [](const char* size) { return MultiEntry{"G", 0, {size, "/x.gb"}}; };
  struct Case {
    MultiEntries entries;
    int capacityK;
    const char* text;
    qint64 totalK;
    bool over;
  } cases[] = {
      {{}, 2048, "0 roms. 0K. 2048K left.", 0, false},
      {{entry("256")}, 2048, "1 roms. 256K. 1792K left.", 256, false},
      {{entry("256"), entry("128")}, 512, "Menu + 2 roms. 416K. 96K left.", 416, false},
      {{entry("256"), entry("256")}, 512, "Menu + 2 roms. 544K. -32K left.", 544, true},
      {{entry("512")}, 512, "1 roms. 512K. 0K left.", 512, false},
  };
  // The menu's 32 KB count only from two games on: 256 + 128 + 32 = 416, leaving 96 of 512. One
  // game of 512 fills the card exactly, and 0 left is not over capacity. Two of 256 would fit by
  // themselves, but the menu brings them to 544, shown as -32K left.
  for (const Case& c : cases) {
    const MultiTotals t = countTotals(c.entries, c.capacityK);
    EXPECT_EQ(t.text.toStdString(), c.text);
    EXPECT_EQ(t.totalK, c.totalK) << c.text;
    EXPECT_EQ(t.overCapacity(), c.over) << c.text;
  }
  // Chip names are in megabits and capacities in KB, so 4Mb is 4 * 1024 / 8 = 512.
  EXPECT_EQ(capacityK("4Mb"), 512);
  EXPECT_EQ(capacityK("16Mb"), 2048);
  EXPECT_EQ(capacityK(""), 2048);
  // A size that is not a number is an error and not counted as 0, which would make the total look
  // smaller than the list.
  EXPECT_THROW(countTotals({entry("abc")}, 512), QuelmixError);
}

}  // namespace
}  // namespace quelmix::testing
