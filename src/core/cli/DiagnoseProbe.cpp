/*
 * Tests the eight data lines of the programmer cable by writing patterns to two registers and
 * reading them back, then puts the result into words. probeDataLines gathers pairs of written and
 * read bytes, judgeDataLines turns them into a state for each line plus the pairs that look wired
 * together, and judgeProbe picks the report text and advice from that. Only the first step touches
 * the hardware; the later ones work on plain values, so they can run on made-up samples.
 */
#include "core/cli/DiagnoseProbe.h"

#include "link/CartLink.h"

namespace quelmix::cli {

namespace {
using Register = CartLink::Register;

std::uint8_t readRegister(CartLink& link, Register reg) {
  link.selectRegister(reg);
  link.controlRead();
  return link.portIn(std::uint16_t(link.eppDataPort));
}

bool bit(std::uint8_t value, int line) { return (value >> line) & 1; }
}  // namespace

std::vector<LineSample> probeDataLines(CartLink& link) {
  std::vector<LineSample> samples;
  link.openLink();
  for (int line = 0; line < 8; ++line) {
    const auto one = std::uint8_t(1u << line);
    const auto zero = std::uint8_t(~one);
    link.writeRegister(Register::AddressHigh, one);
    link.writeRegister(Register::AddressLow, zero);
    // Both registers are written before either is read, so they hold opposite patterns at that
    // moment. A read that merely echoed the last byte written would return zero here and not match
    // one.
    samples.push_back({one, readRegister(link, Register::AddressHigh)});
    samples.push_back({zero, readRegister(link, Register::AddressLow)});
  }
  link.closeLink();
  return samples;
}

bool LineVerdict::allFollow() const {
  for (LineState s : lines)
    if (s != LineState::Follows) return false;
  return true;
}

bool LineVerdict::anyStuck() const {
  for (LineState s : lines)
    if (s == LineState::ReadsOne || s == LineState::ReadsZero) return true;
  return false;
}

LineVerdict judgeDataLines(const std::vector<LineSample>& samples) {
  LineVerdict v;
  // Without samples this stays false, and every line below comes out as Follows because no sample
  // contradicts it.
  v.nothingAnswers = !samples.empty();
  for (const LineSample& s : samples) v.nothingAnswers = v.nothingAnswers && s.read == 0xFF;
  for (int line = 0; line < 8; ++line) {
    bool follows = true, alwaysOne = true, alwaysZero = true;
    for (const LineSample& s : samples) {
      follows = follows && bit(s.read, line) == bit(s.wrote, line);
      alwaysOne = alwaysOne && bit(s.read, line);
      alwaysZero = alwaysZero && !bit(s.read, line);
    }
    // Follows is tested first, so it also wins when there are no samples and all three flags are
    // still true. Wrong is left for a line that read both 1 and 0 but not always as written.
    v.lines[line] = follows      ? LineState::Follows
                    : alwaysOne  ? LineState::ReadsOne
                    : alwaysZero ? LineState::ReadsZero
                                 : LineState::Wrong;
  }
  // Two lines that touch read the AND (or the OR) of what both were written, every time.
  for (int a = 0; a < 8; ++a) {
    for (int b = a + 1; b < 8; ++b) {
      // Joined lines can only be Wrong here: with D2 and D5 as a wired AND, writing 0x04 reads 0
      // on both, while writing 0xFE reads 1 on both. Starting b above a lists a pair once, lower
      // line first.
      if (v.lines[a] != LineState::Wrong || v.lines[b] != LineState::Wrong) continue;
      bool wiredAnd = true, wiredOr = true;
      for (const LineSample& s : samples) {
        const bool both = bit(s.wrote, a) && bit(s.wrote, b), either = bit(s.wrote, a) || bit(s.wrote, b);
        wiredAnd = wiredAnd && bit(s.read, a) == both && bit(s.read, b) == both;
        wiredOr = wiredOr && bit(s.read, a) == either && bit(s.read, b) == either;
      }
      if (wiredAnd || wiredOr) v.joined.push_back({a, b});
    }
  }
  return v;
}

std::string describeLines(const LineVerdict& v) {
  std::string text;
  auto add = [&text](const std::string& words) { text += (text.empty() ? "" : ", ") + words; };
  auto name = [](int line) { return "D" + std::to_string(line); };
  for (int line = 0; line < 8; ++line) {
    if (v.lines[line] == LineState::ReadsOne) add(name(line) + " always reads 1");
    if (v.lines[line] == LineState::ReadsZero) add(name(line) + " always reads 0");
  }
  std::array<bool, 8> joined{};
  for (const auto& [a, b] : v.joined) {
    add(name(a) + " and " + name(b) + " are joined (each reads what the other was written too)");
    joined[a] = joined[b] = true;
  }
  std::string wrong;
  // Lines already named in a joined pair are left out, so a line is not reported twice.
  for (int line = 0; line < 8; ++line)
    if (v.lines[line] == LineState::Wrong && !joined[line]) wrong += (wrong.empty() ? "" : " ") + name(line);
  if (!wrong.empty()) add(wrong + " read back 1 and 0, but not always as written");
  return text;
}

ProbeFinding judgeProbe(const LineVerdict& v, bool found) {
  // Has to come before the stuck test: reads of nothing but 0xFF also make all eight lines
  // ReadsOne, which would be reported as a broken cable.
  if (v.nothingAnswers)
    return {
        "Programmer: not found (wrote 0x12 0x34 and walking ones and zeros, read back 0xFF every time: nothing "
        "answers).",
        "check that the GB Exchanger is powered (its own supply or the PC's keyboard pass-through), the cable "
        "is plugged in at both ends and not a printer switch box, and the port is in EPP mode."};
  if (v.allFollow()) {
    if (found)
      return {"Programmer: found (wrote 0x12 0x34, read them back); data lines D0-D7 carry 1 and 0 both ways.", {}};
    return {"Programmer: answers every data line both ways now, but the card check's read-back of 0x12 0x34 failed.",
            "the link works only at times: check that the cable sits firmly, keep it short (under 2 m), and set "
            "EPP 1.9 (not 1.7) in the firmware setup."};
  }
  if (v.anyStuck() || !v.joined.empty()) {
    // The register numbers of the address cycles go over the same lines: with one stuck, the
    // reads come from other registers than the ones chosen, and only the stuck lines are sure.
    LineVerdict sure = v;
    // Marking the Wrong lines as Follows in the copy only keeps describeLines from naming them;
    // the note tells the user they were not judged. With joined lines but none stuck, they stay
    // Wrong and are named.
    bool unjudged = false;
    for (LineState& s : sure.lines)
      if (s == LineState::Wrong && v.anyStuck()) {
        s = LineState::Follows;
        unjudged = true;
      }
    const std::string note = unjudged ? " While a line is stuck the programmer's registers are not the ones chosen, "
                                        "so the other lines cannot be judged."
                                      : "";
    return {"Programmer: answers, but " + describeLines(sure) + "." + note,
            "a cable data line is broken, stuck or joined to another: try another cable (straight through, under "
            "2 m, no printer switch box) and look for a bent pin in the plugs."};
  }
  // Reached only with at least one Wrong line and none stuck or joined, so describeLines has
  // something to say, such as "D1 D4 read back 1 and 0, but not always as written".
  return {"Programmer: answers, but " + describeLines(v) + ": no line is stuck, the reads come at the wrong moment.",
          "the port timing or mode is wrong: set EPP 1.9 (not 1.7) in the firmware setup, or try another cable."};
}

}  // namespace quelmix::cli
