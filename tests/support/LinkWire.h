/*
 * Builds the list of port accesses a test expects and checks recorded traffic against it.
 * Everything comes down to two appends, a write at an offset from the base port and a read at base
 * + 4; register writes, cartridge cycles, flash commands and bank reads are chained from those.
 * The text notation ends in the same methods: steps are split, repeat counts expanded, then each
 * step is dispatched by its arrow or its name. No selected register or mode is tracked, so the
 * caller must give the steps in the exact order the link would drive them. The comparison at the
 * end is positional and stops at the first difference.
 */
#pragma once
// Expected port traffic of the link, written in the notation of the link's documentation:
//   C <- 0x05 (control), A <- 3 (EPP address), D <- 0x12 (EPP data), S <- 0x01 (status),
//   R2 <- 0x80 (register write: select, C <- 0x01, D <- value), D -> (one read of D),
//   and the named bus operations: SetCartAddress(0x2000), WriteFlash4Mb(0x5555, 0xAA), ...
// Steps are separated by ';' or new lines; a trailing "xN" repeats a step ("D -> x256").
// Header-only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "RecordingPort.h"

namespace quelmix::test {

// No method removes an access, so a second use of the same object extends the earlier expectation;
// separate scenarios need separate objects.
class LinkWire {
public:
  explicit LinkWire(std::uint16_t base = 0x378) : base_(base) {}
  LinkWire(std::uint16_t base, std::string_view steps) : base_(base) { (*this)(steps); }

  std::uint16_t base() const { return base_; }
  const std::vector<PortAccess>& accesses() const { return accesses_; }
  std::size_t size() const { return accesses_.size(); }

  // Raw port accesses.
  LinkWire& s(std::uint8_t v) { return out(1, v); }
  LinkWire& c(std::uint8_t v) { return out(2, v); }
  LinkWire& a(std::uint8_t v) { return out(3, v); }
  LinkWire& d(std::uint8_t v) { return out(4, v); }
  // The stored value 0 is only a filler, because sameTraffic ignores the value of reads.
  LinkWire& read(int count = 1) {
    for (int i = 0; i < count; ++i) accesses_.push_back({false, static_cast<std::uint16_t>(base_ + 4), 0});
    return *this;
  }
  // Records bare data cycles. The register selection and C <- 0x01 must already have been added by
  // the caller.
  LinkWire& data(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) d(bytes[i]);
    return *this;
  }
  // Ports are copied as they were recorded, so accesses built on another base keep that base.
  // other must be a different object, since a vector cannot insert a range of its own elements.
  LinkWire& append(const LinkWire& other) {
    accesses_.insert(accesses_.end(), other.accesses_.begin(), other.accesses_.end());
    return *this;
  }

  // Register protocol.
  LinkWire& selectRegister(std::uint8_t reg) { return c(0x05).a(reg); }
  // Four accesses in all: with base 0x378, r(2, 0x80) gives 0x37A = 0x05, 0x37B = 2, 0x37A = 0x01,
  // 0x37C = 0x80.
  LinkWire& r(std::uint8_t reg, std::uint8_t v) { return selectRegister(reg).c(0x01).d(v); }
  LinkWire& openLink() { return s(0x01).r(2, 0x00).r(2, 0x80); }
  LinkWire& closeLink() { return r(2, 0x00).c(0x04); }
  // Ends with register 3 selected and control at 0x00, ready for reads; a bare d() after it needs
  // c(0x01) first. R2 is not written, so the mode set earlier stays in force.
  LinkWire& setCartAddress(std::uint16_t a) { return r(0, lo(a)).r(1, hi(a)).selectRegister(3).c(0x00); }
  LinkWire& writeCartByte(std::uint16_t a, std::uint8_t v) {
    // Unlike setCartAddress, this sets mode 0x80 itself and drops the top address bit: 0xA000 is
    // recorded as R1 <- 0x20.
    return r(2, 0x80).r(0, lo(a)).r(1, hi(a) & 0x7F).r(3, v).c(0x00);
  }
  LinkWire& writeCartData(std::uint8_t v) { return r(3, v); }
  LinkWire& readCartData() { return selectRegister(3).c(0x00).read(); }
  LinkWire& writeFlashData(std::uint8_t v) {
    // Mode 0x82 surrounds just the one data cycle. Writing R2 moves the selection away from
    // register 3, which is why 3 is selected again after each mode change.
    return r(2, 0x82).selectRegister(3).c(0x01).d(v).r(2, 0x80).selectRegister(3);
  }
  LinkWire& setSecondaryBank(std::uint8_t v) { return setCartAddress(0x4000).writeCartData(v); }

  // Flash command writes.
  LinkWire& writeFlash4Mb(std::uint32_t offset, std::uint8_t v) {
    // Five bank bits of 16 KiB each cover 512 KiB. Offset 0x5555 gives bank 1 and address 0x5555;
    // offset 0x2AAA gives bank 0 and address 0x2AAA.
    const auto bank = static_cast<std::uint8_t>((offset >> 14) & 0x1F);
    const auto at = static_cast<std::uint16_t>((offset & 0x3FFF) | (bank ? 0x4000 : 0));
    // setCartAddress leaves register 3 selected, so C <- 0x01 and one data cycle are enough to
    // write the bank number. The high address byte goes before the low one here, the reverse of
    // setCartAddress, and the comparison depends on that order.
    return setCartAddress(0x2000).c(0x01).d(bank).r(1, hi(at)).r(0, lo(at)).writeFlashData(v);
  }
  LinkWire& writeFlash16Mb(std::uint32_t word, std::uint8_t v) {
    // Commands are given as word addresses and doubled to bytes: word 0x5555 becomes byte 0xAAAA,
    // hence bank 2 and address 0x6AAA.
    const std::uint32_t byte = 2 * word;
    const auto bank = static_cast<std::uint8_t>((byte >> 14) & 0xFF);
    const auto at = static_cast<std::uint16_t>((byte & 0x3FFF) | (bank ? 0x4000 : 0));
    // Starts with an explicit R2 <- 0x80, which writeFlash4Mb does not record; the two sequences
    // are not interchangeable even for the same bank and address.
    return r(2, 0x80).setCartAddress(0x2000).c(0x01).d(bank).r(1, hi(at)).r(0, lo(at)).writeFlashData(v);
  }
  LinkWire& id4MbEntry() {
    return writeFlash4Mb(0x5555, 0xAA)
        .writeFlash4Mb(0x2AAA, 0x55)
        .writeFlash4Mb(0x5555, 0x80)
        .writeFlash4Mb(0x5555, 0xAA)
        .writeFlash4Mb(0x2AAA, 0x55)
        .writeFlash4Mb(0x5555, 0x60);
  }
  LinkWire& id4MbExit() { return writeFlash4Mb(0x5555, 0xAA).writeFlash4Mb(0x2AAA, 0x55).writeFlash4Mb(0x5555, 0xF0); }
  LinkWire& id16Mb() { return writeFlash16Mb(0x5555, 0xAA).writeFlash16Mb(0x2AAA, 0x55).writeFlash16Mb(0x5555, 0x90); }
  LinkWire& reset16Mb() {
    return writeFlash16Mb(0x5555, 0xAA).writeFlash16Mb(0x2AAA, 0x55).writeFlash16Mb(0x5555, 0xF0);
  }
  LinkWire& unlock4MbProgram() {
    return writeFlash4Mb(0x5555, 0xAA).writeFlash4Mb(0x2AAA, 0x55).writeFlash4Mb(0x5555, 0xA0);
  }
  LinkWire& unlock16MbProgram() {
    return writeFlash16Mb(0x5555, 0xAA).writeFlash16Mb(0x2AAA, 0x55).writeFlash16Mb(0x5555, 0xA0);
  }
  // Differs from id4MbEntry only in the last byte, 0x10 instead of 0x60.
  LinkWire& erase4MbCommand() {
    return writeFlash4Mb(0x5555, 0xAA)
        .writeFlash4Mb(0x2AAA, 0x55)
        .writeFlash4Mb(0x5555, 0x80)
        .writeFlash4Mb(0x5555, 0xAA)
        .writeFlash4Mb(0x2AAA, 0x55)
        .writeFlash4Mb(0x5555, 0x10);
  }
  LinkWire& erase16MbCommand() {
    return writeFlash16Mb(0x5555, 0xAA)
        .writeFlash16Mb(0x2AAA, 0x55)
        .writeFlash16Mb(0x5555, 0x80)
        .writeFlash16Mb(0x5555, 0xAA)
        .writeFlash16Mb(0x2AAA, 0x55)
        .writeFlash16Mb(0x5555, 0x10);
  }

  // Card check pieces.
  LinkWire& probeExchanger() {
    // Contains its own open and close, so it must not be wrapped in another openLink. Both
    // registers are written before either is read back.
    return openLink()
        .r(1, 0x12)
        .r(0, 0x34)
        .selectRegister(1)
        .c(0x00)
        .read()
        .selectRegister(0)
        .c(0x00)
        .read()
        .closeLink();
  }

  // ROM bank selection; returns through window the bank whose window the pages use.
  LinkWire& bankSelect(std::uint8_t bank, bool mbc1, std::uint8_t* window = nullptr) {
    if (mbc1) {
      writeCartByte(0x6000, 0x00);
      // The secondary bank is written only when the low five bits are zero. Bank 0x20 records
      // secondary bank 1 and then bank 0; bank 0x25 records no secondary write, just bank 5.
      if ((bank & 0x1F) == 0) setSecondaryBank(static_cast<std::uint8_t>((bank >> 5) & 0x03));
      bank &= 0x1F;
    }
    writeCartByte(0x2000, bank);
    // Reports the bank after the MBC1 reduction: for bank 0x20 that is 0, so its pages are read at
    // high bytes 0x00 to 0x3F.
    if (window) *window = bank;
    return *this;
  }
  static std::uint8_t windowHigh(std::uint8_t bank, int page) {
    // page runs from 0 to 63, so the OR acts as an addition: page 3 is 0x03 for bank 0 and 0x43
    // for any other bank.
    return static_cast<std::uint8_t>(bank == 0 ? page : (page | 0x40));
  }
  // One 256-byte page read: R1, R0, R2 <- 0x81, select data, C <- 0x00, 256 reads.
  LinkWire& pageRead(std::uint8_t high, std::uint8_t low = 0x00, int count = 256) {
    return r(1, high).r(0, low).r(2, 0x81).selectRegister(3).c(0x00).read(count);
  }
  // ReadBank, and VerifyBank when every byte agrees.
  LinkWire& wholeBankRead(std::uint8_t bank, bool mbc1 = false) {
    std::uint8_t window = 0;
    bankSelect(bank, mbc1, &window);
    // 64 pages of 256 bytes make one 16 KiB bank, and the address and mode are set afresh for each
    // page.
    for (int p = 0; p < 64; ++p) pageRead(windowHigh(window, p));
    return *this;
  }

  // The notation parser.
  LinkWire& operator()(std::string_view steps) {
    std::string all(steps);
    // Newlines become semicolons so that one getline delimiter splits both; blank steps from
    // indentation or a trailing separator are skipped in doStep.
    std::replace(all.begin(), all.end(), '\n', ';');
    std::stringstream in(all);
    std::string step;
    while (std::getline(in, step, ';')) doStep(trim(step));
    return *this;
  }

private:
  static std::uint8_t lo(std::uint16_t a) { return static_cast<std::uint8_t>(a & 0xFF); }
  static std::uint8_t hi(std::uint16_t a) { return static_cast<std::uint8_t>(a >> 8); }
  LinkWire& out(int offset, std::uint8_t v) {
    // Offsets follow the port layout: with base 0x378, status is 0x379, control 0x37A, address
    // 0x37B and data 0x37C.
    accesses_.push_back({true, static_cast<std::uint16_t>(base_ + offset), v});
    return *this;
  }

  static std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
  }
  static std::uint32_t number(const std::string& s) {
    std::size_t used = 0;
    // Base 0 takes the radix from the prefix: 0x12 is 18, 12 is twelve, and 010 is octal 8.
    const unsigned long v = std::stoul(s, &used, 0);
    if (used != s.size()) throw std::invalid_argument("bad number in wire step: " + s);
    return static_cast<std::uint32_t>(v);
  }
  [[noreturn]] static void bad(const std::string& step) { throw std::invalid_argument("bad wire step: " + step); }

  void doStep(std::string step) {
    if (step.empty()) return;
    int repeat = 1;
    const auto space = step.find_last_of(' ');
    // A repeat needs a last word of x and at least one digit. "D -> x256" becomes "D ->" 256
    // times, while the last word of "C <- 0x05" starts with 0 and is left alone.
    if (space != std::string::npos && space + 2 < step.size() && step[space + 1] == 'x' &&
        std::all_of(step.begin() + space + 2, step.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      repeat = std::stoi(step.substr(space + 2));
      step = trim(step.substr(0, space));
    }
    for (int i = 0; i < repeat; ++i) one(step);
  }

  void one(const std::string& step) {
    if (const auto arrow = step.find("<-"); arrow != std::string::npos) {
      const std::string target = trim(step.substr(0, arrow));
      const auto v = static_cast<std::uint8_t>(number(trim(step.substr(arrow + 2))));
      if (target == "S")
        s(v);
      else if (target == "C")
        c(v);
      else if (target == "A")
        a(v);
      else if (target == "D")
        d(v);
      else if (target.size() == 2 && target[0] == 'R' && target[1] >= '0' && target[1] <= '3')
        r(static_cast<std::uint8_t>(target[1] - '0'), v);
      else
        bad(step);
      return;
    }
    if (const auto arrow = step.find("->"); arrow != std::string::npos) {
      // A read takes no operand, so "D -> 5" is rejected instead of suggesting that the value is
      // checked.
      if (trim(step.substr(0, arrow)) != "D" || !trim(step.substr(arrow + 2)).empty()) bad(step);
      read();
      return;
    }
    std::string name = step;
    std::vector<std::uint32_t> args;
    if (const auto open = step.find('('); open != std::string::npos) {
      const auto close = step.rfind(')');
      if (close == std::string::npos || close < open) bad(step);
      name = trim(step.substr(0, open));
      std::stringstream list(step.substr(open + 1, close - open - 1));
      std::string arg;
      while (std::getline(list, arg, ',')) args.push_back(number(trim(arg)));
    }
    auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(args.at(i)); };
    auto u16 = [&](std::size_t i) { return static_cast<std::uint16_t>(args.at(i)); };
    // The count is tested along with the name, so a wrong number of arguments ends in bad() and
    // the accessors above never index past the list.
    const std::size_t n = args.size();
    if (name == "OpenLink" && n == 0)
      openLink();
    else if (name == "CloseLink" && n == 0)
      closeLink();
    else if (name == "SelectRegister" && n == 1)
      selectRegister(u8(0));
    else if (name == "SetCartAddress" && n == 1)
      setCartAddress(u16(0));
    else if (name == "WriteCartByte" && n == 2)
      writeCartByte(u16(0), u8(1));
    else if (name == "WriteCartData" && n == 1)
      writeCartData(u8(0));
    else if (name == "ReadCartData" && n == 0)
      readCartData();
    else if (name == "WriteFlashData" && n == 1)
      writeFlashData(u8(0));
    else if (name == "SetSecondaryBank" && n == 1)
      setSecondaryBank(u8(0));
    else if (name == "WriteFlash4Mb" && n == 2)
      writeFlash4Mb(args[0], u8(1));
    else if (name == "WriteFlash16Mb" && n == 2)
      writeFlash16Mb(args[0], u8(1));
    else if (name == "Reset16Mb" && n == 0)
      reset16Mb();
    else if (name == "Unlock4MbProgram" && n == 0)
      unlock4MbProgram();
    else if (name == "Unlock16MbProgram" && n == 0)
      unlock16MbProgram();
    else if (name == "ProbeExchanger" && n == 0)
      probeExchanger();
    else if (name == "Id4MbEntry" && n == 0)
      id4MbEntry();
    else if (name == "Id4MbExit" && n == 0)
      id4MbExit();
    else if (name == "Id16Mb" && n == 0)
      id16Mb();
    else if (name == "Erase4MbCommand" && n == 0)
      erase4MbCommand();
    else if (name == "Erase16MbCommand" && n == 0)
      erase16MbCommand();
    else
      bad(step);
  }

  std::uint16_t base_;
  std::vector<PortAccess> accesses_;
};

// Compares recorded traffic with the expected one, direction, port and written value (read
// values are whatever the hardware answered and are not compared). On a difference it shows
// the first differing access with a few around it, not two vectors of thousands.
inline ::testing::AssertionResult sameTraffic(const std::vector<PortAccess>& actual, const LinkWire& expected) {
  const auto& want = expected.accesses();
  auto same = [](const PortAccess& a, const PortAccess& b) {
    return a.out == b.out && a.port == b.port && (!a.out || a.value == b.value);
  };
  std::size_t i = 0;
  while (i < actual.size() && i < want.size() && same(actual[i], want[i])) ++i;
  // Both lists must be used up; if one is merely a prefix of the other, the traffic differs at the
  // shorter one's end.
  if (i == actual.size() && i == want.size()) return ::testing::AssertionSuccess();
  std::ostringstream msg;
  msg << "traffic differs at access " << i << " (recorded " << actual.size() << ", expected " << want.size() << ")\n";
  // Clamped at 0 because i is unsigned. A difference at access 100 shows 94 to 105, one at access
  // 3 shows 0 to 8, with "(none)" where one list has ended.
  const std::size_t from = i < 6 ? 0 : i - 6;
  for (std::size_t k = from; k < i + 6 && (k < actual.size() || k < want.size()); ++k) {
    msg << (k == i ? " >" : "  ") << k << ": "
        << (k < actual.size() ? formatAccess(actual[k], false) : std::string("(none)")) << "   expected "
        << (k < want.size() ? formatAccess(want[k], false) : std::string("(none)")) << "\n";
  }
  return ::testing::AssertionFailure() << msg.str();
}

}  // namespace quelmix::test
