/*
 * Builds multi-game images from patterned ROM files and compares the result range by range, so a
 * slot from the wrong file or offset shows. MakeImageSlots turns list entries into parallel lists
 * of files and sizes, putting the menu in front when there are several games, and WriteImage
 * writes those slots one after another. Tests of good input go through both steps, while most
 * fault tests hand lists straight to WriteImage and compare the QuelmixError text. The last test
 * covers the size accounting, which works on entries without building an image.
 */
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/QuelmixError.h"
#include "multibuild/MultiBuildFixture.h"
#include "multibuild/MultiImage.h"

namespace quelmix::testing {
namespace {

// A qint64, so that offsets and sizes multiplied by it are computed in 64 bits.
constexpr qint64 K = 1024;

class ImageBuild : public MultiBuildTest {
protected:
  // Builds the image of entries behind the menu program, as the builder does.
  void Build(const QString& image, const MultiEntries& entries) {
    const ImageSlots plan = MakeImageSlots(gbpack_, entries);
    WriteImage(image, plan.files, plan.sizesK);
  }
  // Skips MakeImageSlots, so no menu slot is added and the lists may be malformed on purpose. A
  // build that succeeds yields "no error", which then fails the comparison with a readable text.
  std::string BuildError(const QString& image, const QStringList& files, const QStringList& sizes) {
    try {
      WriteImage(image, files, sizes);
    } catch (const QuelmixError& e) {
      return e.what();
    }
    return "no error";
  }
  // Seed 99 belongs to no game here, so menu bytes cannot pass for a game's. Copying all 64 KB
  // would move the first game from offset 32 KB to 64 KB.
  void SetUp() override { gbpack_ = Rom("gbpack.gb", 64, 99); }  // only its first 32 KB count
  QString gbpack_;
};

// Slots start where the previous one ends: menu at 0, A at 32, B at 32 + 128 = 160, C at 288, and
// the end at 416 KB.
TEST_F(ImageBuild, MenuThenGamesBackToBackInListOrder) {
  const MultiEntries games{Game("A", "128", Rom("a.gb", 128, 1)), Game("B", "128", Rom("b.gb", 128, 2)),
                           Game("C", "128", Rom("c.gb", 128, 3))};
  Build(Path("out.gb"), games);
  const QByteArray image = ReadFile(Path("out.gb"));
  ASSERT_EQ(image.size(), 416 * K);
  EXPECT_EQ(image.left(32 * K), RomBytes(99, 32 * K));
  EXPECT_EQ(image.mid(32 * K, 128 * K), RomBytes(1, 128 * K));
  EXPECT_EQ(image.mid(160 * K, 128 * K), RomBytes(2, 128 * K));
  EXPECT_EQ(image.mid(288 * K, 128 * K), RomBytes(3, 128 * K));
}

// The file holds 512 KB but the entry asks for 256, so the image is the file's first half: the
// entry's size, not the file's, sets the slot.
TEST_F(ImageBuild, OneGameIsItsOwnSlotWithoutMenu) {
  const QString big = Rom("big.gb", 512, 7);
  const ImageSlots plan = MakeImageSlots(gbpack_, {Game("Big", "256", big)});
  EXPECT_EQ(plan.files, QStringList{big});
  WriteImage(Path("one.gb"), plan.files, plan.sizesK);
  EXPECT_EQ(ReadFile(Path("one.gb")), RomBytes(7, 256 * K));
}

// Z still counts as a second game, so the menu is there, but its 32 KB file contributes no bytes:
// 32 + 64 = 96 KB.
TEST_F(ImageBuild, SizeZeroAddsNothing) {
  Build(Path("out.gb"), {Game("A", "64", Rom("a.gb", 64, 1)), Game("Z", "0", Rom("z.gb", 32, 5))});
  const QByteArray image = ReadFile(Path("out.gb"));
  ASSERT_EQ(image.size(), (32 + 64) * K);
  EXPECT_EQ(image.mid(32 * K), RomBytes(1, 64 * K));
}

// The old file is 16 times as long as the new image. Comparing the whole content catches any old
// tail left behind.
TEST_F(ImageBuild, RebuildingReplacesABiggerFileWhole) {
  WriteFile(Path("out.gb"), QByteArray(1024 * K, 'x'));
  Build(Path("out.gb"), {Game("A", "64", Rom("a.gb", 64, 1))});
  EXPECT_EQ(ReadFile(Path("out.gb")), RomBytes(1, 64 * K));
}

// The 40 KB file fills 32 to 72 KB of the image, and 24 KB of 0xFF completes its 64 KB slot.
// Without the padding the next game would start at 72 instead of 96 KB.
TEST_F(ImageBuild, ShortRomIsPaddedWithErasedBytes) {
  const QString shortRom = Path("short.gb");
  WriteFile(shortRom, RomBytes(4, 40 * K));
  Build(Path("out.gb"), {Game("S", "64", shortRom), Game("A", "32", Rom("a.gb", 32, 1))});
  const QByteArray image = ReadFile(Path("out.gb"));
  ASSERT_EQ(image.size(), (32 + 64 + 32) * K);
  EXPECT_EQ(image.mid(32 * K, 40 * K), RomBytes(4, 40 * K));
  EXPECT_EQ(image.mid(72 * K, 24 * K), QByteArray(24 * K, char(0xFF)));
  EXPECT_EQ(image.mid(96 * K), RomBytes(1, 32 * K));
}

TEST_F(ImageBuild, SlotBiggerThanAnyGameIsCopiedWhole) {
  // Only a hand-edited list asks for 4 MB; the slot must still be copied byte for byte.
  Build(Path("out.gb"), {Game("Huge", "4096", Rom("huge.gb", 4096, 8)), Game("A", "32", Rom("a.gb", 32, 1))});
  const QByteArray image = ReadFile(Path("out.gb"));
  ASSERT_EQ(image.size(), (32 + 4096 + 32) * K);
  EXPECT_EQ(image.mid(32 * K, 4096 * K), RomBytes(8, 4096 * K));
  EXPECT_EQ(image.mid((32 + 4096) * K), RomBytes(1, 32 * K));
}

// Except in the case with the missing folder, the first slot is good and the second is at fault,
// so a writer that checks slot by slot could already have output under way when it fails.
TEST_F(ImageBuild, FaultsNameTheFileAndLeaveTheOldImage) {
  const QString a = Rom("a.gb", 32, 1);
  const QString missing = Path("missing.gb");
  const QString noDir = Path("nodir/out.gb");
  struct Case {
    QStringList files, sizes;
    QString image;
    std::string error;
  } cases[] = {
      {{a, missing}, {"32", "32"}, Path("out.gb"), ("File " + missing + " not found.").toStdString()},
      {{a, Path("")}, {"32", "32"}, Path("out.gb"), ("File " + Path("") + " not found.").toStdString()},
      {{a}, {"32"}, noDir, ("Failed to open " + noDir).toStdString()},
      {{a, a}, {"32", "12a"}, Path("out.gb"), ("The size \"12a\" of " + a + " is not a whole number of KB.").toStdString()},
      {{a, a}, {"32", "-32"}, Path("out.gb"), ("The size \"-32\" of " + a + " is not a whole number of KB.").toStdString()},
      {{a, a}, {"32"}, Path("out.gb"), ("The size \"\" of " + a + " is not a whole number of KB.").toStdString()},
      {{a, a}, {"32", "2147483647"}, Path("out.gb"), ("The size \"2147483647\" of " + a + " is larger than 65536 KB.").toStdString()},
  };
  for (const Case& c : cases) {
    const QByteArray old = RomBytes(42, 100 * K);
    WriteFile(Path("out.gb"), old);
    // Taken after the old image is written, so it includes out.gb. Hidden files are listed too,
    // which catches a leftover temporary file whatever its name.
    const QStringList before = DirEntries();
    EXPECT_EQ(BuildError(c.image, c.files, c.sizes), c.error);
    EXPECT_EQ(ReadFile(Path("out.gb")), old) << c.error;
    EXPECT_EQ(DirEntries(), before) << "a half-written image was left: " << c.error;
  }
}

// Here no earlier image exists, so a failure must leave the target name unused.
TEST_F(ImageBuild, FailedBuildCreatesNoImage) {
  EXPECT_EQ(BuildError(Path("new.gb"), {Rom("a.gb", 32, 1), Path("gone.gb")}, {"32", "32"}),
            ("File " + Path("gone.gb") + " not found.").toStdString());
  EXPECT_FALSE(QFile::exists(Path("new.gb")));
}

TEST_F(ImageBuild, UnreadableRomIsFailedToOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const QString locked = Rom("locked.gb", 32, 1);
  // Write permission alone keeps the file present but unreadable, which separates this message
  // from the "not found" one.
  QFile::setPermissions(locked, QFileDevice::WriteOwner);
  EXPECT_EQ(BuildError(Path("out.gb"), {locked}, {"32"}), ("Failed to open " + locked).toStdString());
}

// An entry remembers its file's size in KB when the game was added; a file of another size
// now is another game under the name, and its slot was sized for the old one. Lists of older
// versions have no such size and are built as they stand.
TEST_F(ImageBuild, AnEntryWhoseFileChangedSizeIsRefusedBeforeAnythingIsBuilt) {
  // The file is 64 KB in all four cases. What varies is the slot size and the third sub-item, the
  // remembered size; the entry without one is built although its slot is 32 KB.
  const QString a = Rom("a.gb", 64, 1);
  struct Case {
    const char* what;
    QStringList subItems;
    std::string error;  // empty: built
  } cases[] = {
      {"as it was added", {"64", a, "64"}, ""},
      {"an older version's entry", {"32", a}, ""},
      {"grown since", {"32", a, "32"}, "The file " + a.toStdString() + " is 64 KB now, but it was 32 KB when A was added to "
                                       "the list. Add the game to the list again."},
      {"shrunk since", {"128", a, "128"}, "The file " + a.toStdString() + " is 64 KB now, but it was 128 KB when A was "
                                          "added to the list. Add the game to the list again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's image, so the existence check at the end speaks for this case
    // alone.
    QFile::remove(Path("out.gb"));
    std::string error = "no error";
    try {
      Build(Path("out.gb"), {MultiEntry{"A", 0, c.subItems}, Game("B", "32", Rom("b.gb", 32, 2))});
    } catch (const QuelmixError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
    EXPECT_EQ(QFile::exists(Path("out.gb")), c.error.empty());
  }
}

// With two games the 32 KB menu is counted: 32 + 256 + 128 = 416, leaving 96 of 512. Two games of
// 256 KB come to 544, so the remainder turns negative and the list is over capacity. Filling the
// capacity exactly, 512 of 512, is not over.
TEST(ImageTotals, AccountingText) {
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
  for (const Case& c : cases) {
    const MultiTotals t = CountTotals(c.entries, c.capacityK);
    EXPECT_EQ(t.text.toStdString(), c.text);
    EXPECT_EQ(t.totalK, c.totalK) << c.text;
    EXPECT_EQ(t.OverCapacity(), c.over) << c.text;
  }
  // The labels are in megabits: 4 * 1024 / 8 = 512 KB and 16 * 1024 / 8 = 2048 KB.
  EXPECT_EQ(CapacityK("4Mb"), 512);
  EXPECT_EQ(CapacityK("16Mb"), 2048);
  EXPECT_EQ(CapacityK(""), 2048);
  // A size that is no number raises an error instead of counting as zero.
  EXPECT_THROW(CountTotals({entry("abc")}, 512), QuelmixError);
}

}  // namespace
}  // namespace quelmix::testing
