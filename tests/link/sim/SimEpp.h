#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "link/sim/SimProgrammer.h"

namespace quelmix::sim::testing {

// Raw EPP traffic to the simulated programmer, the way the hardware is driven: select a register
// with an address cycle, then data cycles. Deliberately independent of the link.
class SimEpp {
public:
  explicit SimEpp(Port& port, std::uint16_t base = 0x378) : port_(port), base_(base) {}

  void control(std::uint8_t value) { port_.portOut(base_ + 2, value); }
  void select(std::uint8_t reg) {
    control(0x05);
    port_.portOut(base_ + 3, reg);
  }
  void write(std::uint8_t reg, std::uint8_t value) {
    select(reg);
    control(0x01);
    port_.portOut(base_ + 4, value);
  }
  std::uint8_t read(std::uint8_t reg) {
    select(reg);
    control(0x00);
    return port_.portIn(base_ + 4);
  }
  // Further data cycles on the register selected last.
  void data(std::uint8_t value) { port_.portOut(base_ + 4, value); }
  std::uint8_t data() { return port_.portIn(base_ + 4); }

  void mode(std::uint8_t mode) { write(2, mode); }
  void address(std::uint16_t address) {
    write(0, static_cast<std::uint8_t>(address & 0xFF));
    write(1, static_cast<std::uint8_t>(address >> 8));
  }

  // One cartridge write cycle in mode 0x80 (mapper registers, SRAM).
  void cartWrite(std::uint16_t address, std::uint8_t value) {
    mode(0x80);
    this->address(address);
    write(3, value);
  }
  // One cartridge read cycle in the current mode.
  std::uint8_t cartRead(std::uint16_t address) {
    this->address(address);
    return read(3);
  }

  // One write cycle to the flash chip at a byte offset: the ROM bank register selects the bank
  // seen by the chip in the 0x4000 window; offsets in bank 0 go through the 0x0000 window.
  void flashWrite(std::uint32_t offset, std::uint8_t value) {
    const auto bank = static_cast<std::uint8_t>(offset >> 14);
    cartWrite(0x2000, bank);
    address(windowAddress(offset));
    mode(0x82);
    write(3, value);
    mode(0x80);
  }

  // A block of flash write cycles (mode 0x83) starting at a byte offset, back to back.
  void flashBlock(std::uint32_t offset, const std::vector<std::uint8_t>& data) {
    cartWrite(0x2000, static_cast<std::uint8_t>(offset >> 14));
    address(windowAddress(offset));
    mode(0x83);
    select(3);
    for (std::uint8_t b : data) this->data(b);
    mode(0x80);
  }

  // Flash byte at an offset, read through the native bank map in mode 0x80.
  std::uint8_t flashRead(std::uint32_t offset) {
    const auto bank = static_cast<std::uint8_t>(offset >> 14);
    if (bank != 0) cartWrite(0x2000, bank);
    mode(0x80);
    return cartRead(windowAddress(offset));
  }

  // n reads with address increment (mode 0x81) from a cartridge address.
  std::vector<std::uint8_t> blockRead(std::uint16_t address, std::size_t n) {
    this->address(address);
    mode(0x81);
    select(3);
    control(0x00);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = data();
    mode(0x80);
    return out;
  }

  // n flash bytes from an offset (inside one 256-byte page), through the native bank map.
  std::vector<std::uint8_t> flashBlockRead(std::uint32_t offset, std::size_t n) {
    cartWrite(0x2000, static_cast<std::uint8_t>(offset >> 14));
    return blockRead(windowAddress(offset), n);
  }

  // The JEDEC-style command sequences from the third cycle on (the two unlock cycles come
  // first), in the chip's own address form: byte offsets for the 4Mb chip, words for the 16Mb.
  void command4Mb(std::initializer_list<std::uint8_t> thirdAndLater) { command(thirdAndLater, 1); }
  void command16Mb(std::initializer_list<std::uint8_t> thirdAndLater) { command(thirdAndLater, 2); }

  static std::uint16_t windowAddress(std::uint32_t offset) {
    const std::uint16_t inBank = offset & 0x3FFF;
    return (offset >> 14) ? static_cast<std::uint16_t>(0x4000 | inBank) : inBank;
  }

private:
  void command(std::initializer_list<std::uint8_t> thirdAndLater, std::uint32_t bytesPerAddress) {
    static constexpr std::uint32_t kCycleAddress[] = {0x5555, 0x2AAA, 0x5555, 0x5555, 0x2AAA, 0x5555};
    flashWrite(0x5555 * bytesPerAddress, 0xAA);
    flashWrite(0x2AAA * bytesPerAddress, 0x55);
    int i = 2;
    for (std::uint8_t v : thirdAndLater) flashWrite(kCycleAddress[i++ % 6] * bytesPerAddress, v);
  }

  Port& port_;
  std::uint16_t base_;
};

}  // namespace quelmix::sim::testing
