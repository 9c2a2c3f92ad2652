/*
 * Builds a list of expected port accesses and compares a recorded list with it; no port is touched
 * here. Calls chain on one LinkWire and append to its list, so the order of calls is the order of
 * the expected traffic. Operations are composed from smaller ones down to single port writes and
 * reads. Text steps pass through operator(), Step and One, which end in the same methods a test
 * can call directly, so both forms can be mixed. SameTraffic then walks both lists in step and is
 * strict about order and length.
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

// The list only grows: no method clears it, so steps added to an object already in use follow its
// earlier traffic.
class LinkWire {
public:
  explicit LinkWire(std::uint16_t base = 0x378) : base_(base) {}
  LinkWire(std::uint16_t base, std::string_view steps) : base_(base) { (*this)(steps); }

  std::uint16_t Base() const { return base_; }
  const std::vector<PortAccess>& Accesses() const { return accesses_; }
  std::size_t Size() const { return accesses_.size(); }

  // Raw port accesses.
  LinkWire& S(std::uint8_t v) { return Out(1, v); }
  LinkWire& C(std::uint8_t v) { return Out(2, v); }
  LinkWire& A(std::uint8_t v) { return Out(3, v); }
  LinkWire& D(std::uint8_t v) { return Out(4, v); }
  // The stored 0 is filler, since SameTraffic ignores the value of a read. A count of 0 adds
  // nothing.
  LinkWire& Read(int count = 1) {
    for (int i = 0; i < count; ++i) accesses_.push_back({false, static_cast<std::uint16_t>(base_ + 4), 0});
    return *this;
  }
  LinkWire& Data(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) D(bytes[i]);
    return *this;
  }
  // Copies the accesses with the port numbers they already have: traffic built on another base
  // keeps that base.
  LinkWire& Append(const LinkWire& other) {
    accesses_.insert(accesses_.end(), other.accesses_.begin(), other.accesses_.end());
    return *this;
  }

  // Register protocol.
  LinkWire& SelectRegister(std::uint8_t reg) { return C(0x05).A(reg); }
  // Four accesses: R(2, 0x80) adds C <- 0x05, A <- 2, C <- 0x01, D <- 0x80. It leaves the register
  // selected and control at 0x01.
  LinkWire& R(std::uint8_t reg, std::uint8_t v) { return SelectRegister(reg).C(0x01).D(v); }
  LinkWire& OpenLink() { return S(0x01).R(2, 0x00).R(2, 0x80); }
  LinkWire& CloseLink() { return R(2, 0x00).C(0x04); }
  // Low byte before high byte. It ends with register 3 selected and control at 0x00, which the
  // flash writes below build on.
  LinkWire& SetCartAddress(std::uint16_t a) { return R(0, Lo(a)).R(1, Hi(a)).SelectRegister(3).C(0x00); }
  // Unlike SetCartAddress it writes register 2 first and drops the top address bit: 0xA000 goes
  // out as high byte 0x20.
  LinkWire& WriteCartByte(std::uint16_t a, std::uint8_t v) {
    return R(2, 0x80).R(0, Lo(a)).R(1, Hi(a) & 0x7F).R(3, v).C(0x00);
  }
  LinkWire& WriteCartData(std::uint8_t v) { return R(3, v); }
  LinkWire& ReadCartData() { return SelectRegister(3).C(0x00).Read(); }
  // Register 2 holds 0x82 just for the one data write and goes back to 0x80 after it. The last
  // step selects register 3 again, leaving control at 0x05.
  LinkWire& WriteFlashData(std::uint8_t v) {
    return R(2, 0x82).SelectRegister(3).C(0x01).D(v).R(2, 0x80).SelectRegister(3);
  }
  LinkWire& SetSecondaryBank(std::uint8_t v) { return SetCartAddress(0x4000).WriteCartData(v); }

  // Flash command writes.
  LinkWire& WriteFlash4Mb(std::uint32_t offset, std::uint8_t v) {
    // Splits the offset into a 16 KB bank and an address; banks other than 0 are addressed from
    // 0x4000. 0x5555 gives bank 1 at 0x5555, 0x2AAA gives bank 0 at 0x2AAA, and 0x8123 gives bank
    // 2 at 0x4123.
    const auto bank = static_cast<std::uint8_t>((offset >> 14) & 0x1F);
    const auto at = static_cast<std::uint16_t>((offset & 0x3FFF) | (bank ? 0x4000 : 0));
    // D(bank) needs no new select because SetCartAddress left register 3 selected. The flash
    // address then goes high byte first, the reverse of SetCartAddress, and the comparison notices
    // the order.
    return SetCartAddress(0x2000).C(0x01).D(bank).R(1, Hi(at)).R(0, Lo(at)).WriteFlashData(v);
  }
  LinkWire& WriteFlash16Mb(std::uint32_t word, std::uint8_t v) {
    // The offset counts 16-bit words, so it is doubled before the split: 0x5555 becomes byte
    // 0xAAAA, bank 2 at 0x6AAA, and 0x2AAA becomes byte 0x5554, bank 1 at 0x5554.
    const std::uint32_t byte = 2 * word;
    const auto bank = static_cast<std::uint8_t>((byte >> 14) & 0xFF);
    const auto at = static_cast<std::uint16_t>((byte & 0x3FFF) | (bank ? 0x4000 : 0));
    return R(2, 0x80).SetCartAddress(0x2000).C(0x01).D(bank).R(1, Hi(at)).R(0, Lo(at)).WriteFlashData(v);
  }
  // Differs from Erase4MbCommand in the last byte alone, 0x60 against 0x10.
  LinkWire& Id4MbEntry() {
    return WriteFlash4Mb(0x5555, 0xAA).WriteFlash4Mb(0x2AAA, 0x55).WriteFlash4Mb(0x5555, 0x80)
        .WriteFlash4Mb(0x5555, 0xAA).WriteFlash4Mb(0x2AAA, 0x55).WriteFlash4Mb(0x5555, 0x60);
  }
  LinkWire& Id4MbExit() { return WriteFlash4Mb(0x5555, 0xAA).WriteFlash4Mb(0x2AAA, 0x55).WriteFlash4Mb(0x5555, 0xF0); }
  LinkWire& Id16Mb() { return WriteFlash16Mb(0x5555, 0xAA).WriteFlash16Mb(0x2AAA, 0x55).WriteFlash16Mb(0x5555, 0x90); }
  LinkWire& Reset16Mb() { return WriteFlash16Mb(0x5555, 0xAA).WriteFlash16Mb(0x2AAA, 0x55).WriteFlash16Mb(0x5555, 0xF0); }
  // Adds the three command writes and no page data; the caller appends the load.
  LinkWire& Unlock4MbProgram() { return WriteFlash4Mb(0x5555, 0xAA).WriteFlash4Mb(0x2AAA, 0x55).WriteFlash4Mb(0x5555, 0xA0); }
  LinkWire& Unlock16MbProgram() {
    return WriteFlash16Mb(0x5555, 0xAA).WriteFlash16Mb(0x2AAA, 0x55).WriteFlash16Mb(0x5555, 0xA0);
  }
  LinkWire& Erase4MbCommand() {
    return WriteFlash4Mb(0x5555, 0xAA).WriteFlash4Mb(0x2AAA, 0x55).WriteFlash4Mb(0x5555, 0x80)
        .WriteFlash4Mb(0x5555, 0xAA).WriteFlash4Mb(0x2AAA, 0x55).WriteFlash4Mb(0x5555, 0x10);
  }
  LinkWire& Erase16MbCommand() {
    return WriteFlash16Mb(0x5555, 0xAA).WriteFlash16Mb(0x2AAA, 0x55).WriteFlash16Mb(0x5555, 0x80)
        .WriteFlash16Mb(0x5555, 0xAA).WriteFlash16Mb(0x2AAA, 0x55).WriteFlash16Mb(0x5555, 0x10);
  }

  // Card check pieces.
  LinkWire& ProbeExchanger() {
    // Opens and closes the link itself. The two reads stand for reading back 0x12 and 0x34, but a
    // comparison checks only that they happen, not what they return.
    return OpenLink().R(1, 0x12).R(0, 0x34).SelectRegister(1).C(0x00).Read().SelectRegister(0).C(0x00).Read().CloseLink();
  }

  // ROM bank selection; returns through window the bank whose window the pages use.
  LinkWire& BankSelect(std::uint8_t bank, bool mbc1, std::uint8_t* window = nullptr) {
    // With mbc1 the secondary bank is written only when the low five bits are 0. Bank 0x20 writes
    // secondary bank 1, then bank 0, and sets window to 0; bank 0x21 writes just bank 1, so its
    // upper bits rest on an earlier selection.
    if (mbc1) {
      WriteCartByte(0x6000, 0x00);
      if ((bank & 0x1F) == 0) SetSecondaryBank(static_cast<std::uint8_t>((bank >> 5) & 0x03));
      bank &= 0x1F;
    }
    WriteCartByte(0x2000, bank);
    if (window) *window = bank;
    return *this;
  }
  // Expects a page from 0 to 63: page 5 gives 0x05 in bank 0 and 0x45 in other banks. Pass the
  // window from BankSelect, not the ROM bank, as MBC1 bank 0x20 is read through the low window.
  static std::uint8_t WindowHigh(std::uint8_t bank, int page) {
    return static_cast<std::uint8_t>(bank == 0 ? page : (page | 0x40));
  }
  // One 256-byte page read: R1, R0, R2 <- 0x81, select data, C <- 0x00, 256 reads.
  LinkWire& PageRead(std::uint8_t high, std::uint8_t low = 0x00, int count = 256) {
    // The address is written once, before the reads, and not again between them.
    return R(1, high).R(0, low).R(2, 0x81).SelectRegister(3).C(0x00).Read(count);
  }
  // ReadBank, and VerifyBank when every byte agrees.
  LinkWire& WholeBankRead(std::uint8_t bank, bool mbc1 = false) {
    // 64 pages of 256 bytes make the 16 KB bank, which is selected once, ahead of the first page.
    std::uint8_t window = 0;
    BankSelect(bank, mbc1, &window);
    for (int p = 0; p < 64; ++p) PageRead(WindowHigh(window, p));
    return *this;
  }

  // The notation parser.
  LinkWire& operator()(std::string_view steps) {
    std::string all(steps);
    // One separator is enough for getline after this; blank lines and a trailing ';' give empty
    // steps, which Step skips.
    std::replace(all.begin(), all.end(), '\n', ';');
    std::stringstream in(all);
    std::string step;
    while (std::getline(in, step, ';')) Step(Trim(step));
    return *this;
  }

private:
  static std::uint8_t Lo(std::uint16_t a) { return static_cast<std::uint8_t>(a & 0xFF); }
  static std::uint8_t Hi(std::uint16_t a) { return static_cast<std::uint8_t>(a >> 8); }
  LinkWire& Out(int offset, std::uint8_t v) {
    accesses_.push_back({true, static_cast<std::uint16_t>(base_ + offset), v});
    return *this;
  }

  static std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    // For a blank string b is npos, and substr would throw.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
  }
  static std::uint32_t Number(const std::string& s) {
    std::size_t used = 0;
    // Base 0 takes the base from the prefix: 0x10 is 16, 10 is ten and 010 is 8. Text without a
    // leading number makes stoul throw; the check below rejects leftovers such as "12z".
    const unsigned long v = std::stoul(s, &used, 0);
    if (used != s.size()) throw std::invalid_argument("bad number in wire step: " + s);
    return static_cast<std::uint32_t>(v);
  }
  [[noreturn]] static void Bad(const std::string& step) { throw std::invalid_argument("bad wire step: " + step); }

  void Step(std::string step) {
    if (step.empty()) return;
    int repeat = 1;
    const auto space = step.find_last_of(' ');
    // A repeat needs a space, an 'x' and at least one digit: "D -> x256" becomes "D ->" run 256
    // times. The 0x05 in "C <- 0x05" does not match, as its word starts with '0'. x0 adds nothing.
    if (space != std::string::npos && space + 2 < step.size() && step[space + 1] == 'x' &&
        std::all_of(step.begin() + space + 2, step.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      repeat = std::stoi(step.substr(space + 2));
      step = Trim(step.substr(0, space));
    }
    for (int i = 0; i < repeat; ++i) One(step);
  }

  void One(const std::string& step) {
    if (const auto arrow = step.find("<-"); arrow != std::string::npos) {
      const std::string target = Trim(step.substr(0, arrow));
      const auto v = static_cast<std::uint8_t>(Number(Trim(step.substr(arrow + 2))));
      if (target == "S") S(v);
      else if (target == "C") C(v);
      else if (target == "A") A(v);
      else if (target == "D") D(v);
      else if (target.size() == 2 && target[0] == 'R' && target[1] >= '0' && target[1] <= '3') R(static_cast<std::uint8_t>(target[1] - '0'), v);
      else Bad(step);
      return;
    }
    if (const auto arrow = step.find("->"); arrow != std::string::npos) {
      if (Trim(step.substr(0, arrow)) != "D" || !Trim(step.substr(arrow + 2)).empty()) Bad(step);
      Read();
      return;
    }
    // Parentheses are optional without arguments: "OpenLink" and "OpenLink()" both leave args
    // empty.
    std::string name = step;
    std::vector<std::uint32_t> args;
    if (const auto open = step.find('('); open != std::string::npos) {
      const auto close = step.rfind(')');
      if (close == std::string::npos || close < open) Bad(step);
      name = Trim(step.substr(0, open));
      std::stringstream list(step.substr(open + 1, close - open - 1));
      std::string arg;
      while (std::getline(list, arg, ',')) args.push_back(Number(Trim(arg)));
    }
    // The casts keep the low bits only, so 0x134 given as a byte becomes 0x34 without an error.
    auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(args.at(i)); };
    auto u16 = [&](std::size_t i) { return static_cast<std::uint16_t>(args.at(i)); };
    const std::size_t n = args.size();
    // Name and argument count must both match, or the step ends in Bad. An operation added to the
    // class can be written in the notation only once it is listed here; PageRead, BankSelect and
    // WholeBankRead are reached by C++ calls alone.
    if (name == "OpenLink" && n == 0) OpenLink();
    else if (name == "CloseLink" && n == 0) CloseLink();
    else if (name == "SelectRegister" && n == 1) SelectRegister(u8(0));
    else if (name == "SetCartAddress" && n == 1) SetCartAddress(u16(0));
    else if (name == "WriteCartByte" && n == 2) WriteCartByte(u16(0), u8(1));
    else if (name == "WriteCartData" && n == 1) WriteCartData(u8(0));
    else if (name == "ReadCartData" && n == 0) ReadCartData();
    else if (name == "WriteFlashData" && n == 1) WriteFlashData(u8(0));
    else if (name == "SetSecondaryBank" && n == 1) SetSecondaryBank(u8(0));
    else if (name == "WriteFlash4Mb" && n == 2) WriteFlash4Mb(args[0], u8(1));
    else if (name == "WriteFlash16Mb" && n == 2) WriteFlash16Mb(args[0], u8(1));
    else if (name == "Reset16Mb" && n == 0) Reset16Mb();
    else if (name == "Unlock4MbProgram" && n == 0) Unlock4MbProgram();
    else if (name == "Unlock16MbProgram" && n == 0) Unlock16MbProgram();
    else if (name == "ProbeExchanger" && n == 0) ProbeExchanger();
    else if (name == "Id4MbEntry" && n == 0) Id4MbEntry();
    else if (name == "Id4MbExit" && n == 0) Id4MbExit();
    else if (name == "Id16Mb" && n == 0) Id16Mb();
    else if (name == "Erase4MbCommand" && n == 0) Erase4MbCommand();
    else if (name == "Erase16MbCommand" && n == 0) Erase16MbCommand();
    else Bad(step);
  }

  std::uint16_t base_;
  std::vector<PortAccess> accesses_;
};

// Compares recorded traffic with the expected one, direction, port and written value (read
// values are whatever the hardware answered and are not compared). On a difference it shows
// the first differing access with a few around it, not two vectors of thousands.
inline ::testing::AssertionResult SameTraffic(const std::vector<PortAccess>& actual, const LinkWire& expected) {
  const auto& want = expected.Accesses();
  auto same = [](const PortAccess& a, const PortAccess& b) {
    return a.out == b.out && a.port == b.port && (!a.out || a.value == b.value);
  };
  std::size_t i = 0;
  while (i < actual.size() && i < want.size() && same(actual[i], want[i])) ++i;
  // Both ends must be reached: when one list is merely the start of the other, i stops at the
  // shorter length and the missing side prints as "(none)".
  if (i == actual.size() && i == want.size()) return ::testing::AssertionSuccess();
  std::ostringstream msg;
  msg << "traffic differs at access " << i << " (recorded " << actual.size() << ", expected " << want.size() << ")\n";
  // i is unsigned, so i - 6 would wrap for a small i. A difference at 2 shows accesses 0 to 7, one
  // at 100 shows 94 to 105, as far as either list goes.
  const std::size_t from = i < 6 ? 0 : i - 6;
  for (std::size_t k = from; k < i + 6 && (k < actual.size() || k < want.size()); ++k) {
    msg << (k == i ? " >" : "  ") << k << ": "
        << (k < actual.size() ? FormatAccess(actual[k], false) : std::string("(none)")) << "   expected "
        << (k < want.size() ? FormatAccess(want[k], false) : std::string("(none)")) << "\n";
  }
  return ::testing::AssertionFailure() << msg.str();
}

}  // namespace quelmix::test
