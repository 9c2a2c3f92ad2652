// Multi-game list files as the builder opens them: any bytes give the entries read so far and a
// clear error; a list read whole is saved and read back unchanged, survives the builder's list
// view, is counted, and builds an image of exactly the slots it names.
//
// Input: the whole list file.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cstdint>

#include "FuzzQt.h"
#include "FuzzSupport.h"
#include "core/common/QuelmixError.h"
#include "gui/panes/MultiGameListView.h"
#include "core/multibuild/MultiGameList.h"
#include "core/multibuild/MultiImage.h"

namespace quelmix::fuzz {
namespace {

// Images larger than this are not built here (the list may ask for any size; the disk is shared).
constexpr qint64 kLargestImageK = 4096;

// Stand-ins for the ROM files a list names: empty, shorter than a KB, 40 KB, and none at all.
struct RomFiles {
  RomFiles() {
    const QString dir = QString::fromStdString(scratchDir());
    const qsizetype sizes[] = {0, 100, 40 * 1024};
    for (int i = 0; i < 3; ++i) {
      contents[i] = QByteArray(sizes[i], '\0');
      for (qsizetype k = 0; k < sizes[i]; ++k) contents[i][k] = char(k * 7 + i);
      paths[i] = QDir(dir).filePath("rom" + QString::number(i) + ".gb");
      writeFileOrDie(paths[i].toStdString(), std::string_view(contents[i].constData(), size_t(contents[i].size())));
    }
    paths[3] = QDir(dir).filePath("missing.gb");
  }
  int pick(const QString& listed) const { return int(qHash(listed) % 4); }
  QByteArray contents[3];
  QString paths[4];
};

void checkImage(const MultiEntries& entries) {
  static const RomFiles roms;
  const ImageSlots plan = makeImageSlots("menu.gb", entries);
  FUZZ_CHECK(plan.files.size() == qsizetype(entries.size()) + (entries.size() > 1 ? 1 : 0));
  FUZZ_CHECK(plan.sizesK.size() == plan.files.size());
  qint64 totalK = 0;
  for (const QString& size : plan.sizesK) {
    try {
      totalK += parseSizeK(size, "x");
    } catch (const QuelmixError&) {
      return;  // CountTotals refused it already
    }
  }
  if (totalK > kLargestImageK) return;
  QStringList files;
  bool missing = false;
  for (const QString& f : plan.files) {
    const int pick = roms.pick(f);
    files << roms.paths[pick];
    missing |= pick == 3;
  }
  const QString image = QString::fromStdString(scratchPath("image"));
  try {
    writeImage(image, files, plan.sizesK);
  } catch (const QuelmixError& e) {
    FUZZ_CHECK(missing);
    FUZZ_CHECK(!QFile::exists(image));
    return;
  }
  FUZZ_CHECK(!missing);
  QFile out(image);
  FUZZ_CHECK(out.open(QIODevice::ReadOnly));
  const QByteArray bytes = out.readAll();
  FUZZ_CHECK(bytes.size() == totalK * 1024);
  qsizetype at = 0;
  for (qsizetype i = 0; i < files.size(); ++i) {
    const qsizetype slot = qsizetype(parseSizeK(plan.sizesK[i], "x")) * 1024;
    const QByteArray& rom = roms.contents[roms.pick(plan.files[i])];
    const qsizetype copied = std::min(slot, rom.size());
    FUZZ_CHECK(bytes.mid(at, copied) == rom.left(copied));
    FUZZ_CHECK(bytes.mid(at + copied, slot - copied) == QByteArray(slot - copied, char(0xFF)));
    at += slot;
  }
  QFile::remove(image);
}

}  // namespace

void writeSeeds(SeedWriter& seeds) {
  const QString dir = QString::fromStdString(scratchDir());
  auto add = [&](const std::string& name, const MultiEntries& entries) {
    const QString file = QDir(dir).filePath("seed.gls");
    writeGameList(file, entries);
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    seeds.add(name, std::string_view(bytes.constData(), size_t(bytes.size())));
  };
  add("empty", {});
  add("one", {{"TETRIS", 0, {"32", "/home/user/roms/tetris.gb"}}});
  add("three", {{"ZELDA DX", 1, {"1024", "/roms/zelda.gbc"}},
                {"PUZZLE", 2, {"64", "C:\\Games\\puzzle.gb"}},
                {"Kirby\xE2\x80\x99s Dream Land", 0, {"256", "/roms/kirby.gb"}}});
  add("extra-sub-items", {{"odd", 7, {"0", "/roms/odd.gb", "third", ""}}, {"none", -1, {}}});
  seeds.add("truncated", "2\r\n2\r\n0\r\nA\r\n32\r\n");
  seeds.add("not-a-number", "1\n2\n0x10\nA\n32\n/a.gb\n");
  seeds.add("huge-slot", "1\n2\n0\nA\n2147483647\n/a.gb\n");
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix;
  using namespace quelmix::fuzz;
  startQt(true);
  const std::string path = scratchPath("list") + ".gls";
  writeFileOrDie(path, std::string_view(reinterpret_cast<const char*>(data), size));
  const QString fileName = QString::fromStdString(path);

  MultiEntries entries;
  bool whole = true;
  try {
    readGameList(fileName, entries);
  } catch (const QuelmixError& e) {
    whole = false;
    FUZZ_CHECK(*e.what() != '\0');
  }
  QFile::remove(fileName);

  // The builder's view shows what was read, whole or not, and gives it back unchanged.
  {
    MultiGameListView view;
    for (const MultiEntry& e : entries) view.append(e);
    FUZZ_CHECK(view.entries() == entries);
  }
  for (int capacity : {capacityK("4Mb"), capacityK("16Mb")}) {
    try {
      const MultiTotals totals = countTotals(entries, capacity);
      FUZZ_CHECK(totals.count == int(entries.size()));
      FUZZ_CHECK(totals.totalK >= 0);
    } catch (const QuelmixError&) {
    }
  }
  if (!whole) return 0;

  const QString copy = QString::fromStdString(scratchPath("copy") + ".gls");
  writeGameList(copy, entries);
  MultiEntries back;
  readGameList(copy, back);
  FUZZ_CHECK(back == entries);
  QFile::remove(copy);

  checkImage(entries);
  return 0;
}
