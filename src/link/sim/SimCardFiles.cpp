/*
 * Keeps a virtual card as three files in a folder, so that a replacement cut short can be
 * completed or dropped later. readCardImage and writeCardImage both run finishReplacement before
 * they touch the card, so neither works on a half-replaced one. A write builds .new files,
 * publishes the note card-replace.txt by a rename, and then lets the same finishReplacement put
 * them in place. Failures of the file system come out as SimCardError.
 */
#include "link/sim/SimCardFiles.h"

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
constexpr const char* kReplaceFile = "card-replace.txt";
constexpr const char* kNewSuffix = ".new";
constexpr const char* kCardFiles[] = {kFlashFile, kSramFile, kCardFile};
constexpr std::uintmax_t kCardTextLimit = 64;

// An error while looking, such as a denied folder, counts as not there.
bool pathExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The whole file, refused before reading when its size is not one we accept.
std::vector<std::uint8_t> readChecked(const fs::path& path, std::uintmax_t minSize, std::uintmax_t maxSize,
                                      const std::string& need) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) throw SimCardError("Cannot read " + path.string() + ": " + ec.message());
  // Checked before the buffer is allocated, so a huge wrong file costs no memory.
  if (size < minSize || size > maxSize)
    throw SimCardError(path.string() + " holds " + std::to_string(size) + " bytes; " + need);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  if (in) in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Catches a file that shrank after its size was taken. A size of 0 passes and gives an empty
  // vector.
  if (!in || in.gcount() != static_cast<std::streamsize>(data.size()))
    throw SimCardError("Cannot read " + path.string());
  return data;
}

std::vector<std::uint8_t> readExact(const fs::path& path, std::size_t size, ChipModel chip) {
  return readChecked(path, size, size,
                     std::string("a ") + chipWord(chip) + " card needs " + std::to_string(size) + ".");
}

// Trims blanks and line ends, so "4Mb\r\n" gives first 0, last 2 and the word "4Mb". The match is
// case-sensitive, and blank text ends in the error.
ChipModel parseChipWord(const std::string& text, const fs::path& path) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  const std::string word = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  for (ChipModel chip : {ChipModel::Flash4Mb, ChipModel::Flash16Mb, ChipModel::None})
    if (word == chipWord(chip)) return chip;
  throw SimCardError(path.string() + " names an unknown chip \"" + word + "\" (expected 4Mb, 16Mb or none).");
}

fs::path newPath(const fs::path& path) {
  fs::path next = path;
  // Appends to the file name itself, giving "sram.bin.new"; the / operator would make a folder
  // level of it.
  next += kNewSuffix;
  return next;
}

void writeFile(const fs::path& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(data, static_cast<std::streamsize>(size));
  // Closed before the test, because buffered bytes may reach the disk only here and a full disk
  // shows up then.
  out.close();
  if (!out) {
    std::error_code ignored;
    fs::remove(path, ignored);
    throw SimCardError("Cannot write " + path.string());
  }
}

void renamePath(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw SimCardError("Cannot move " + from.string() + " to " + to.string() + ": " + ec.message());
}

void removePath(const fs::path& path) {
  std::error_code ec;
  // A file that is already gone is no error here.
  fs::remove(path, ec);
  if (ec) throw SimCardError("Cannot remove " + path.string() + ": " + ec.message());
}

// Finishes a replacement that was cut short, or drops one that never got complete.
void finishReplacement(const fs::path& folder) {
  const bool complete = pathExists(folder / kReplaceFile);
  for (const char* name : kCardFiles) {
    const fs::path next = newPath(folder / name);
    // An earlier run may have renamed this one already, so the work can be repeated from any
    // point.
    if (!pathExists(next)) continue;
    if (complete)
      renamePath(next, folder / name);
    else
      removePath(next);
  }
  // The note goes last. Were it removed before the renames, an end in between would make the next
  // run drop the remaining .new files and leave old and new memories mixed.
  if (complete) removePath(folder / kReplaceFile);
  if (pathExists(newPath(folder / kReplaceFile))) removePath(newPath(folder / kReplaceFile));
}

}  // namespace

const char* chipWord(ChipModel chip) {
  const FlashChip* flash = flashChipOf(chip);
  return flash ? flash->sizeName : "none";
}

std::optional<CardImage> readCardImage(const std::string& dir) {
  const fs::path folder(dir);
  const fs::path cardPath = folder / kCardFile, flashPath = folder / kFlashFile, sramPath = folder / kSramFile;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  finishReplacement(folder);
  if (!pathExists(cardPath) && !pathExists(flashPath) && !pathExists(sramPath)) return std::nullopt;
  if (!pathExists(cardPath))
    throw SimCardError("The virtual card in " + folder.string() + " has no " + kCardFile + ".");

  const std::vector<std::uint8_t> text = readChecked(cardPath, 0, kCardTextLimit, "expected one word.");
  CardImage image;
  image.chip = parseChipWord(std::string(text.begin(), text.end()), cardPath);
  const std::size_t flashSize = flashBytes(image.chip);
  // Without a chip the size is 0: flash.bin may be missing, but one that exists must be empty.
  if (flashSize > 0 || pathExists(flashPath)) image.flash = readExact(flashPath, flashSize, image.chip);
  image.sram = readExact(sramPath, sramBytes(image.chip), image.chip);
  return image;
}

// The memories must already have the sizes of card.chip, since readCardImage accepts no others.
void writeCardImage(const std::string& dir, const CardImage& card) {
  const fs::path folder(dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SimCardError("Cannot create " + folder.string() + ": " + ec.message());
  finishReplacement(folder);  // the card in the folder is whole before it is replaced
  const std::string word = std::string(chipWord(card.chip)) + "\n";
  const struct {
    const char* name;
    const char* data;
    std::size_t size;
  } files[] = {{kFlashFile, reinterpret_cast<const char*>(card.flash.data()), card.flash.size()},
               {kSramFile, reinterpret_cast<const char*>(card.sram.data()), card.sram.size()},
               {kCardFile, word.data(), word.size()}};
  try {
    for (const auto& f : files) writeFile(newPath(folder / f.name), f.data, f.size);
    const std::string note = "The .new files here replace the card's files; the next use of the card finishes it.\n";
    const fs::path replace = folder / kReplaceFile;
    writeFile(newPath(replace), note.data(), note.size());
    // The point of no return: until this rename the old card counts, after it the new one.
    renamePath(newPath(replace), replace);
  } catch (const SimCardError&) {
    // Nothing says the new files are complete: the old card stands.
    std::error_code ignored;
    for (const char* name : kCardFiles) fs::remove(newPath(folder / name), ignored);
    fs::remove(newPath(folder / kReplaceFile), ignored);
    throw;
  }
  // Outside the try, because a failure here must keep the .new files: some may already have
  // replaced old ones, and the next call resumes from the note.
  finishReplacement(folder);
}

void moveCardAside(const std::string& dir, const std::string& aside) {
  const fs::path folder(dir), to(aside);
  std::error_code ec;
  // An existing folder gives false without an error code, so both results are tested. The parent
  // folder must exist, as only one level is made.
  if (!fs::create_directory(to, ec) || ec)
    throw SimCardError("Cannot create " + to.string() + (ec ? ": " + ec.message() : std::string(": it exists")));
  for (const char* name : kCardFiles)
    if (pathExists(folder / name)) renamePath(folder / name, to / name);
}

}  // namespace quelmix::sim
