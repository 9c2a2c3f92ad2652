#pragma once
// The data lines between the PC and the programmer, judged one by one: walking ones and zeros
// through the programmer's address registers, which read back.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quelmix {
class CartLink;
}

namespace quelmix::cli {

struct LineSample {
  std::uint8_t wrote = 0;
  std::uint8_t read = 0;
};

// Each of D0-D7 carries a 1 eight times and a 0 eight times: register 1 gets a walking one,
// register 0 the walking zero beside it, and both are read back. The link is opened first and
// closed afterwards; nothing reaches the card.
std::vector<LineSample> probeDataLines(CartLink& link);

enum class LineState { Follows, ReadsOne, ReadsZero, Wrong };

struct LineVerdict {
  std::array<LineState, 8> lines{};
  bool nothingAnswers = false;  // every read was 0xFF
  // Lines that read what another line was written as well (wired together): pairs (a, b).
  std::vector<std::pair<int, int>> joined;
  bool allFollow() const;
  bool anyStuck() const;
};

LineVerdict judgeDataLines(const std::vector<LineSample>& samples);

// "D1 always reads 1, D5 always reads 0"; empty when every line follows.
std::string describeLines(const LineVerdict& verdict);

// The report's line on the programmer, and what to do (empty: no fault). found: the card check
// found the programmer (its read-back of 0x12 0x34 agreed).
struct ProbeFinding {
  std::string text;
  std::string advice;
};
ProbeFinding judgeProbe(const LineVerdict& verdict, bool found);

}  // namespace quelmix::cli
