/*
 * Checks JudgeHeader on images put together by RomBuilder, and checks the builder against the
 * header layout in turn. The verdict is tested for its message, for the order of its checks (logo,
 * ROM size, RAM size, checksum) and for the values it has filled in when a check fails.
 * FixChecksums follows a Poke where the checksum should not be the cause of the failure.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "cart/CartHeader.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using test::RomBuilder;

// Only a pointer is passed on, so rom must reach past the end of the header.
HeaderVerdict Judge(const std::vector<std::uint8_t>& rom) { return JudgeHeader(rom.data() + kHeaderStart); }

TEST(CartHeader, LogoIsTheStandardOne) {
  // The 48 bytes sum to 70: the figure the checksum rule's starting value of 211 relies on.
  EXPECT_EQ(std::accumulate(kGameBoyLogo.begin(), kGameBoyLogo.end(), 0) % 256, 70);
  // The sum would not notice bytes in the wrong order; the two ends catch a reversed or shifted
  // table.
  EXPECT_EQ(kGameBoyLogo.front(), 0xCE);
  EXPECT_EQ(kGameBoyLogo.back(), 0x3E);
}

struct VerdictCase {
  const char* name;
  RomBuilder rom;
  bool ok;
  const char* message;
};

TEST(CartHeader, JudgementInOrder) {
  // The size codes are 0xFF here as well, yet the logo's message is the one expected, since the
  // logo is judged first.
  std::vector<std::uint8_t> allFF(0x8000, 0xFF);
  EXPECT_EQ(Judge(allFF).message, "No gameboy game present.");

  const VerdictCase cases[] = {
      {"valid", RomBuilder(), true, ""},
      {"one logo byte", RomBuilder().Poke(0x133, 0x3F).FixChecksums(), false, "No gameboy game present."},
      {"rom code 0x52", RomBuilder().Poke(0x148, 0x52).FixChecksums(), false, "Rom size error 82"},
      {"ram code 5", RomBuilder().RamSizeCode(5), false, "Ram size error 5"},
      {"rom code checked before ram code", RomBuilder().RamSizeCode(5).Poke(0x148, 7).FixChecksums(), false,
       "Rom size error 7"},
      {"checksum off by one", RomBuilder().Poke(0x14D, std::uint8_t(RomBuilder().Bytes()[0x14D] + 1)), false,
       "Checksum error"},
      {"title bytes never judged",
       RomBuilder().Poke(0x134, 0x00).Poke(0x135, 0xFF).Poke(0x136, 0x7F).Poke(0x137, 0x80).FixChecksums(), true, ""},
      {"global checksum not judged", RomBuilder().Poke(0x14E, 0x12).Poke(0x14F, 0x34), true, ""},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide those after it.
  for (const auto& c : cases) {
    const HeaderVerdict v = Judge(c.rom.Bytes());
    EXPECT_EQ(v.ok, c.ok) << c.name;
    EXPECT_EQ(v.message, c.message) << c.name;
  }
}

TEST(CartHeader, KeepsTheValuesReachedBeforeTheFailingCheck) {
  // The ROM code 0x52 stops the judgement, so the RAM code 9 is never stored and ramSizeCode stays
  // empty.
  HeaderVerdict v = Judge(RomBuilder().Poke(0x148, 0x52).Poke(0x149, 9).FixChecksums().Bytes());
  EXPECT_EQ(v.romSizeCode, 0x52);
  EXPECT_FALSE(v.ramSizeCode.has_value());
  // Here only the last check fails: type 3 with size code 5 has already set mbc1Mode when the
  // checksum is found wrong.
  v = Judge(RomBuilder().CartType(0x03).RomSizeCode(5).Poke(0x14D, 0).Bytes());
  EXPECT_EQ(v.message, "Checksum error");
  EXPECT_TRUE(v.mbc1Mode);
}

TEST(CartHeader, Mbc1ModeOnlyForMbc1TypesAbove512K) {
  for (int type : {0x00, 0x01, 0x02, 0x03, 0x05, 0x13, 0x19}) {
    for (int code = 0; code <= 6; ++code) {
      // Size code n stands for 32 KB shifted left by n, so code 4 is 512 KB and code 5 the first
      // above it. The images keep two banks whatever the code says, which the verdict cannot
      // notice as it sees the header alone.
      const auto rom = RomBuilder().CartType(std::uint8_t(type)).RomSizeCode(std::uint8_t(code)).Banks(2).Bytes();
      const HeaderVerdict v = Judge(rom);
      ASSERT_TRUE(v.ok) << type << " " << code;
      EXPECT_EQ(v.mbc1Mode, type >= 1 && type <= 3 && code > 4) << "type " << type << " code " << code;
    }
  }
}

TEST(CartHeader, BuilderFieldsLandWhereTheHeaderSaysAndPassTheStandardChecksum) {
  const auto rom = RomBuilder().Title("ZELDA").CartType(0x1B).RomSizeCode(2).RamSizeCode(3).Colour(0x80).Sgb(0x03)
                       .Destination(0x00).Bytes();
  // Size code 2 means 128 KB, which is 8 banks of 16384 bytes.
  ASSERT_EQ(rom.size(), 8u * 16384);
  EXPECT_EQ(std::string(rom.begin() + 0x134, rom.begin() + 0x139), "ZELDA");
  EXPECT_EQ(rom[0x143], 0x80);
  EXPECT_EQ(rom[0x146], 0x03);
  EXPECT_EQ(rom[0x147], 0x1B);
  EXPECT_EQ(rom[0x14A], 0x00);
  // The loop runs over 25 bytes and so takes away 25 besides their sum, modulo 256. A start of 211
  // plus the logo's 70 gives 281, which leaves the same 25.
  std::uint8_t x = 0;
  for (int a = 0x134; a <= 0x14C; ++a) x = std::uint8_t(x - rom[a] - 1);
  EXPECT_EQ(x, rom[0x14D]);
  // The game list's test for a game: 00 C3 50 01 and the logo's start.
  EXPECT_EQ(std::vector<std::uint8_t>(rom.begin() + 0x100, rom.begin() + 0x108),
            (std::vector<std::uint8_t>{0x00, 0xC3, 0x50, 0x01, 0xCE, 0xED, 0x66, 0x66}));
  // Banks differ from each other.
  EXPECT_NE(std::vector<std::uint8_t>(rom.begin() + 16384, rom.begin() + 32768),
            std::vector<std::uint8_t>(rom.begin() + 32768, rom.begin() + 49152));
}

}  // namespace
}  // namespace quelmix
