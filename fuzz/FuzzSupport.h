#pragma once
// What every fuzz target shares: a front-to-back reader of the input, a scratch folder, a check
// that reports a broken invariant as a crash, and the seed writer each target fills in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelmix::fuzz {

// Reads the input from the front. Past the end every byte reads as 0 and AtEnd() is true, so a
// decoder never needs to check lengths before it reads.
class ByteReader {
public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool atEnd() const { return pos_ >= size_; }
  std::size_t left() const { return atEnd() ? 0 : size_ - pos_; }
  std::uint8_t byte() { return atEnd() ? 0 : data_[pos_++]; }
  std::uint16_t word() {  // little-endian
    const std::uint8_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }
  std::uint32_t triple() {
    const std::uint16_t low = word();
    return low | static_cast<std::uint32_t>(byte()) << 16;
  }
  // Up to n bytes (fewer at the end).
  std::string bytes(std::size_t n) {
    const std::size_t take = n < left() ? n : left();
    std::string out(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return out;
  }
  std::string rest() { return bytes(left()); }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A folder of this process's own, made at first use and removed when the process ends.
const std::string& scratchDir();
// A fresh file name inside ScratchDir() (nothing is created).
std::string scratchPath(std::string_view stem);
// Writes bytes to path whole; aborts on failure (the target could test nothing).
void writeFileOrDie(const std::string& path, std::string_view bytes);

// Reports a broken invariant the way libFuzzer keeps it: a message, then abort().
[[noreturn]] void fail(const char* file, int line, const char* what);
#define FUZZ_CHECK(cond)                                           \
  do {                                                             \
    if (!(cond)) ::quelmix::fuzz::fail(__FILE__, __LINE__, #cond); \
  } while (0)

// Seed inputs. Every target binary writes its own when started as `TARGET --write-seeds DIR`,
// so the encoding that makes a seed sits beside the decoder that reads it.
class SeedWriter {
public:
  explicit SeedWriter(std::string dir) : dir_(std::move(dir)) {}
  void add(const std::string& name, std::string_view bytes);
  void add(const std::string& name, const std::vector<std::uint8_t>& bytes);
  int count() const { return count_; }

private:
  std::string dir_;
  int count_ = 0;
};

// Defined by each target.
void writeSeeds(SeedWriter& seeds);

}  // namespace quelmix::fuzz
