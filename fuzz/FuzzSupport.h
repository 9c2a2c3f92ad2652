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

  bool AtEnd() const { return pos_ >= size_; }
  std::size_t Left() const { return AtEnd() ? 0 : size_ - pos_; }
  std::uint8_t Byte() { return AtEnd() ? 0 : data_[pos_++]; }
  std::uint16_t Word() {  // little-endian
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::uint32_t Triple() {
    const std::uint16_t low = Word();
    return low | static_cast<std::uint32_t>(Byte()) << 16;
  }
  // Up to n bytes (fewer at the end).
  std::string Bytes(std::size_t n) {
    const std::size_t take = n < Left() ? n : Left();
    std::string out(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return out;
  }
  std::string Rest() { return Bytes(Left()); }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A folder of this process's own, made at first use and removed when the process ends.
const std::string& ScratchDir();
// A fresh file name inside ScratchDir() (nothing is created).
std::string ScratchPath(std::string_view stem);
// Writes bytes to path whole; aborts on failure (the target could test nothing).
void WriteFileOrDie(const std::string& path, std::string_view bytes);

// Reports a broken invariant the way libFuzzer keeps it: a message, then abort().
[[noreturn]] void Fail(const char* file, int line, const char* what);
#define FUZZ_CHECK(cond) \
  do {                    \
    if (!(cond)) ::quelmix::fuzz::Fail(__FILE__, __LINE__, #cond); \
  } while (0)

// Seed inputs. Every target binary writes its own when started as `TARGET --write-seeds DIR`,
// so the encoding that makes a seed sits beside the decoder that reads it.
class SeedWriter {
public:
  explicit SeedWriter(std::string dir) : dir_(std::move(dir)) {}
  void Add(const std::string& name, std::string_view bytes);
  void Add(const std::string& name, const std::vector<std::uint8_t>& bytes);
  int Count() const { return count_; }

private:
  std::string dir_;
  int count_ = 0;
};

// Defined by each target.
void WriteSeeds(SeedWriter& seeds);

}  // namespace quelmix::fuzz
