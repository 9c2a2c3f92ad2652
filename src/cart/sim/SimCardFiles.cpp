/*
 * Loads and saves the simulated card as three files in one folder. Reading takes the chip from the
 * card text first, because the chip decides the exact size each memory file must have, and any
 * mismatch throws SimCardError before an image is returned. Writing sends each file through the
 * same temporary-then-rename step. Both directions share one table of chip words, so a saved card
 * parses back to the same chip.
 */
#include "cart/sim/SimCardFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quelmix::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCardFile = "card.txt";
constexpr const char* kFlashFile = "flash.bin";
constexpr const char* kSramFile = "sram.bin";
constexpr std::uintmax_t kCardTextLimit = 64;

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The whole file, refused before reading when its size is not one we accept.
std::vector<std::uint8_t> ReadChecked(const fs::path& path, std::uintmax_t minSize, std::uintmax_t maxSize,
                                      const std::string& need) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) throw SimCardError("Cannot read " + path.string() + ": " + ec.message());
  if (size < minSize || size > maxSize)
    throw SimCardError(path.string() + " holds " + std::to_string(size) + " bytes; " + need);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  if (in) in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A file that shrank after its size was taken ends in a short read and is refused here. A size
  // of 0 passes, since reading no bytes succeeds.
  if (!in || in.gcount() != static_cast<std::streamsize>(data.size()))
    throw SimCardError("Cannot read " + path.string());
  return data;
}

std::vector<std::uint8_t> ReadExact(const fs::path& path, std::size_t size, ChipModel chip) {
  return ReadChecked(path, size, size,
                     std::string("a ") + ChipWord(chip) + " card needs " + std::to_string(size) + ".");
}

ChipModel ParseChipWord(const std::string& text, const fs::path& path) {
  // Trims blanks and line ends: " 4Mb\r\n" gives first 1 and last 3, so three characters, "4Mb".
  // Text that is all blank gives an empty word, which matches no chip and throws.
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  const std::string word = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  for (ChipModel chip : {ChipModel::Flash4Mb, ChipModel::Flash16Mb, ChipModel::None})
    if (word == ChipWord(chip)) return chip;
  throw SimCardError(path.string() + " names an unknown chip \"" + word + "\" (expected 4Mb, 16Mb or none).");
}

void WriteWhole(const fs::path& path, const char* data, std::size_t size) {
  // The temporary shares the target's folder, so the rename stays within one file system.
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) out.write(data, static_cast<std::streamsize>(size));
    // Closing flushes the buffered bytes, so a write that fails only then still shows in the check
    // below. It also ends the use of the file before the rename.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw SimCardError("Cannot write " + temp.string());
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw SimCardError("Cannot replace " + path.string() + ": " + ec.message());
  }
}

}  // namespace

// These words are also what ParseChipWord compares against, case included: changing one makes
// existing cards unreadable, and a new chip must join the list there too.
const char* ChipWord(ChipModel chip) {
  switch (chip) {
    case ChipModel::Flash4Mb:
      return "4Mb";
    case ChipModel::Flash16Mb:
      return "16Mb";
    case ChipModel::None:
      break;
  }
  return "none";
}

std::optional<CardImage> ReadCardImage(const std::string& dir) {
  const fs::path folder(dir);
  const fs::path cardPath = folder / kCardFile, flashPath = folder / kFlashFile, sramPath = folder / kSramFile;
  if (!Exists(cardPath) && !Exists(flashPath) && !Exists(sramPath)) return std::nullopt;
  if (!Exists(cardPath))
    throw SimCardError("The virtual card in " + folder.string() + " has no " + kCardFile + ".");

  const std::vector<std::uint8_t> text = ReadChecked(cardPath, 0, kCardTextLimit, "expected one word.");
  CardImage image;
  image.chip = ParseChipWord(std::string(text.begin(), text.end()), cardPath);
  const std::size_t flashSize = FlashBytes(image.chip);
  // Without a chip the size is 0: a missing file leaves the flash empty, and one that exists must
  // hold 0 bytes.
  if (flashSize > 0 || Exists(flashPath)) image.flash = ReadExact(flashPath, flashSize, image.chip);
  image.sram = ReadExact(sramPath, SramBytes(image.chip), image.chip);
  return image;
}

// The sizes are not checked here: memories that don't match the chip are written, but
// ReadCardImage will refuse them.
void WriteCardImage(const std::string& dir, ChipModel chip, const std::vector<std::uint8_t>& flash,
                    const std::vector<std::uint8_t>& sram) {
  const fs::path folder(dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SimCardError("Cannot create " + folder.string() + ": " + ec.message());
  WriteWhole(folder / kFlashFile, reinterpret_cast<const char*>(flash.data()), flash.size());
  WriteWhole(folder / kSramFile, reinterpret_cast<const char*>(sram.data()), sram.size());
  const std::string word = std::string(ChipWord(chip)) + "\n";
  WriteWhole(folder / kCardFile, word.data(), word.size());
}

}  // namespace quelmix::sim
