#include "core/multibuild/MultiImage.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/common/LocalFiles.h"
#include "core/common/QuelmixError.h"
#include "core/common/WholeFile.h"

namespace quelmix {

namespace {

[[noreturn]] void fail(const QString& text) { throw QuelmixError(text.toStdString()); }

// Slots are copied through this much memory at a time: any slot size a list can ask for fits.
constexpr qint64 kCopyChunk = 1 << 20;

void writeAll(WholeFile& image, const char* data, qint64 size) {
  if (!image.write(data, size)) fail("Failed to write to file.");
}

// The file's first sizeK KB, or all of it and then 0xFF (erased flash) up to the slot's end.
// Plain system calls: a slot costs one stat, one open, its reads and a close.
void copySlot(WholeFile& image, const QString& path, const QString& sizeK, std::vector<char>& buffer) {
  const QByteArray local = encodeLocalName(path);
  struct stat st {};
  if (::stat(local.constData(), &st) != 0 || S_ISDIR(st.st_mode)) fail("File " + path + " not found.");
  // A list names ROM files: a FIFO or a device in it would wait for ever or read without end.
  if (!S_ISREG(st.st_mode)) fail("Failed to open " + path);
  const int rom = ::open(local.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (rom < 0) fail("Failed to open " + path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{rom};
  qint64 left = qint64(parseSizeK(sizeK, path)) * 1024;
  while (left > 0) {
    const ssize_t got = ::read(rom, buffer.data(), static_cast<size_t>(std::min<qint64>(left, kCopyChunk)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("Failed to read " + path);
    if (got == 0) break;
    writeAll(image, buffer.data(), got);
    left -= got;
  }
  if (left == 0) return;
  std::fill(buffer.begin(), buffer.end(), char(0xFF));
  for (; left > 0; left -= std::min(left, kCopyChunk)) writeAll(image, buffer.data(), std::min(left, kCopyChunk));
}

}  // namespace

QString imageTooLargeText(qint64 totalK) {
  return "The image would be " + QString::number(totalK) + " KB, more than the largest flash chip takes (" +
         QString::number(kLargestChipK) + " KB); nothing was built.";
}

int capacityK(const QString& flashSize) { return flashSize == "4Mb" ? 512 : 2048; }

MultiTotals countTotals(const MultiEntries& entries, int capacityK) {
  MultiTotals t;
  t.count = int(entries.size());
  t.capacityK = capacityK;
  t.totalK = t.count > 1 ? kMenuSlotK : 0;
  for (const MultiEntry& e : entries) t.totalK += parseSizeK(e.sizeText(), e.caption);
  t.summary = (t.count > 1 ? "Menu + " : "") + QString::number(t.count) + " roms. " + QString::number(t.totalK) + "K.";
  t.text = t.summary + " " + QString::number(capacityK - t.totalK) + "K left.";
  return t;
}

ImageSlots makeImageSlots(const QString& gbpackFile, const MultiEntries& entries) {
  for (const MultiEntry& e : entries) {
    bool known = false;
    const qint64 addedK = e.fileSizeText().toLongLong(&known);
    struct stat st {};
    // A file that is gone is the build's own "not found"; an entry without the size is an
    // older version's, and is built as it stands.
    if (!known || ::stat(encodeLocalName(e.path()).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const qint64 nowK = qint64(st.st_size) / 1024;
    if (nowK != addedK)
      fail("The file " + e.path() + " is " + QString::number(nowK) + " KB now, but it was " + QString::number(addedK) +
           " KB when " + e.caption + " was added to the list. Add the game to the list again.");
  }
  ImageSlots plan;
  if (entries.size() > 1) {
    plan.files << gbpackFile;
    plan.sizesK << QString::number(kMenuSlotK);
  }
  for (const MultiEntry& e : entries) {
    plan.files << e.path();
    plan.sizesK << e.sizeText();
  }
  return plan;
}

void writeImage(const QString& fileName, const QStringList& files, const QStringList& sizesK) {
  // An image is made again from its list at once, so it need not wait for the disk; it still
  // replaces an older image only when it is complete.
  WholeFile image(fileName, WholeFile::Durability::Unsynced);
  if (!image.open()) fail("Failed to open " + fileName);
  std::vector<char> buffer(kCopyChunk);
  for (qsizetype i = 0; i < files.size(); ++i) copySlot(image, files[i], sizesK.value(i), buffer);
  if (!image.commit()) fail("Failed to write to file.");
}

std::unique_ptr<ScratchFile> newFlashImageFile(const QString& folder) {
  auto file = std::make_unique<ScratchFile>(folder, "multirom-", ".tmp");
  if (!file->create()) fail("Failed to open " + file->path() + ": " + file->errorString());
  return file;
}

}  // namespace quelmix
