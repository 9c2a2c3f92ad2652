#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cart/sim/SimProgrammer.h"

namespace quelmix::sim::testing {

// Raw EPP traffic to the simulated programmer, the way the hardware is driven: select a register
// with an address cycle, then data cycles. Deliberately independent of the link.
class SimEpp {
public:
  explicit SimEpp(Port& port, std::uint16_t base = 0x378) : port_(port), base_(base) {}

  void Control(std::uint8_t value) { port_.PortOut(base_ + 2, value); }
  void Select(std::uint8_t reg) {
    Control(0x05);
    port_.PortOut(base_ + 3, reg);
  }
  void Write(std::uint8_t reg, std::uint8_t value) {
    Select(reg);
    Control(0x01);
    port_.PortOut(base_ + 4, value);
  }
  std::uint8_t Read(std::uint8_t reg) {
    Select(reg);
    Control(0x00);
    return port_.PortIn(base_ + 4);
  }
  // Further data cycles on the register selected last.
  void Data(std::uint8_t value) { port_.PortOut(base_ + 4, value); }
  std::uint8_t Data() { return port_.PortIn(base_ + 4); }

  void Mode(std::uint8_t mode) { Write(2, mode); }
  void Address(std::uint16_t address) {
    Write(0, static_cast<std::uint8_t>(address & 0xFF));
    Write(1, static_cast<std::uint8_t>(address >> 8));
  }

  // One cartridge write cycle in mode 0x80 (mapper registers, SRAM).
  void CartWrite(std::uint16_t address, std::uint8_t value) {
    Mode(0x80);
    Address(address);
    Write(3, value);
  }
  // One cartridge read cycle in the current mode.
  std::uint8_t CartRead(std::uint16_t address) {
    Address(address);
    return Read(3);
  }

  // One write cycle to the flash chip at a byte offset: the ROM bank register selects the bank
  // seen by the chip in the 0x4000 window; offsets in bank 0 go through the 0x0000 window.
  void FlashWrite(std::uint32_t offset, std::uint8_t value) {
    const auto bank = static_cast<std::uint8_t>(offset >> 14);
    CartWrite(0x2000, bank);
    Address(WindowAddress(offset));
    Mode(0x82);
    Write(3, value);
    Mode(0x80);
  }

  // A block of flash write cycles (mode 0x83) starting at a byte offset, back to back.
  void FlashBlock(std::uint32_t offset, const std::vector<std::uint8_t>& data) {
    CartWrite(0x2000, static_cast<std::uint8_t>(offset >> 14));
    Address(WindowAddress(offset));
    Mode(0x83);
    Select(3);
    for (std::uint8_t b : data) Data(b);
    Mode(0x80);
  }

  // Flash byte at an offset, read through the native bank map in mode 0x80.
  std::uint8_t FlashRead(std::uint32_t offset) {
    const auto bank = static_cast<std::uint8_t>(offset >> 14);
    if (bank != 0) CartWrite(0x2000, bank);
    Mode(0x80);
    return CartRead(WindowAddress(offset));
  }

  // n reads with address increment (mode 0x81) from a cartridge address.
  std::vector<std::uint8_t> BlockRead(std::uint16_t address, std::size_t n) {
    Address(address);
    Mode(0x81);
    Select(3);
    Control(0x00);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = Data();
    Mode(0x80);
    return out;
  }

  // n flash bytes from an offset (inside one 256-byte page), through the native bank map.
  std::vector<std::uint8_t> FlashBlockRead(std::uint32_t offset, std::size_t n) {
    CartWrite(0x2000, static_cast<std::uint8_t>(offset >> 14));
    return BlockRead(WindowAddress(offset), n);
  }

  // The JEDEC-style command sequences from the third cycle on (the two unlock cycles come
  // first), in the chip's own address form: byte offsets for the 4Mb chip, words for the 16Mb.
  void Command4Mb(std::initializer_list<std::uint8_t> thirdAndLater) { Command(thirdAndLater, 1); }
  void Command16Mb(std::initializer_list<std::uint8_t> thirdAndLater) { Command(thirdAndLater, 2); }

  static std::uint16_t WindowAddress(std::uint32_t offset) {
    const std::uint16_t inBank = offset & 0x3FFF;
    return (offset >> 14) ? static_cast<std::uint16_t>(0x4000 | inBank) : inBank;
  }

private:
  void Command(std::initializer_list<std::uint8_t> thirdAndLater, std::uint32_t bytesPerAddress) {
    static constexpr std::uint32_t kCycleAddress[] = {0x5555, 0x2AAA, 0x5555, 0x5555, 0x2AAA, 0x5555};
    FlashWrite(0x5555 * bytesPerAddress, 0xAA);
    FlashWrite(0x2AAA * bytesPerAddress, 0x55);
    int i = 2;
    for (std::uint8_t v : thirdAndLater) FlashWrite(kCycleAddress[i++ % 6] * bytesPerAddress, v);
  }

  Port& port_;
  std::uint16_t base_;
};

}  // namespace quelmix::sim::testing
