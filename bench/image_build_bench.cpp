// Building a 2 MB multi-game image from 16 ROM files of 128 KB, against copying the same bytes
// from those files into one file with plain reads and writes.
#include <QDir>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "BenchFigures.h"
#include "BenchHarness.h"
#include "core/cart/RomImage.h"
#include "core/multibuild/MultiImage.h"

namespace quelmix::bench {

namespace {

constexpr int kGames = 16;
// In KB, and tied to the size code 2 used below: 16 games of 128 KB make 2 MB.
constexpr int kGameK = 128;

// Appends one file at the current position of out. A short write marks the copy as failed, but
// reading goes on to the end.
bool copyInto(int out, const std::string& path, std::vector<char>& buffer) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = true;
  for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;)
    ok = ::write(out, buffer.data(), std::size_t(got)) == got && ok;
  ::close(in);
  return ok;
}

bool plainCopy(const std::vector<std::string>& files, const std::string& to) {
  // One buffer of 1 MiB serves all the files, larger than a whole 128 KB game.
  std::vector<char> buffer(1 << 20);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  bool ok = true;
  for (const std::string& f : files) ok = copyInto(out, f, buffer) && ok;
  // A failure reported by close counts as a failed copy too.
  return ::close(out) == 0 && ok;
}

}  // namespace

void addImageBuildFigures(Table& table) {
  note("building a multi-game image from 16 ROM files");
  const QString dir = QString::fromStdString(scratchPath("multi"));
  QDir().mkpath(dir);
  QStringList files, sizes;
  std::vector<std::string> plainFiles;
  for (int g = 0; g < kGames; ++g) {
    RomImageSpec spec;
    // Title and seed differ from game to game; with identical games the comparison at the end
    // could not notice a wrong order.
    spec.title = "GAME " + std::to_string(g);
    spec.romSizeCode = 2;  // 128 KB
    spec.seed = std::uint8_t(g);
    const std::vector<std::uint8_t> rom = buildRomImage(spec);
    const QString name = QDir(dir).filePath(QString("game%1.gb").arg(g));
    // The QFile closes at the end of each round of the loop, so its buffered bytes are written
    // before anything is timed.
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(reinterpret_cast<const char*>(rom.data()), qint64(rom.size())) != qint64(rom.size())) {
      table.failed("multi-game image build", "cannot write the ROM files");
      return;
    }
    // The three lists must stay in the same order: sizes pairs with files by index, and plainFiles
    // decides the byte order the image is compared with.
    files << name;
    sizes << QString::number(kGameK);
    plainFiles.push_back(name.toStdString());
  }
  const QString image = QDir(dir).filePath("image.gb");
  const std::string copy = QDir(dir).filePath("copy.gb").toStdString();

  bool copied = true;
  // copied is combined after the call, so one failed round sticks while the later rounds still do
  // the full work.
  const BestPair build = bestWallOfBoth(15, {[&] { writeImage(image, files, sizes); }},
                                        {[&] { copied = plainCopy(plainFiles, copy) && copied; }});

  QFile a(image), b(QString::fromStdString(copy));
  // The image must equal the games laid end to end. The size check, 16 x 128 x 1024 = 2,097,152
  // bytes, keeps two equally short files from passing as a match.
  const bool same = copied && a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) &&
                    a.size() == qint64(kGames) * kGameK * 1024 && a.readAll() == b.readAll();
  if (!same) {
    table.failed("multi-game image build", "the image differs from the copied bytes");
    return;
  }
  table.atMost("build a 2 MB multi-game image from 16 ROM files (copy the bytes file to file)", build.measured,
               build.baseline, 1.5, seconds);
}

}  // namespace quelmix::bench
