/*
 * Judges cartridge headers built in memory and checks the verdict: whether it passes, which
 * message it gives and which values it keeps. Images come from RomBuilder and reach judgeHeader
 * through judge, with no programmer or card involved. The last test turns to the builder itself,
 * since the other tests rest on its images.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "core/cart/CartHeader.h"
#include "support/RomBuilder.h"

namespace quelmix {
namespace {

using test::RomBuilder;

// Only a pointer goes on, no length, so the image must reach past the end of the header.
HeaderVerdict judge(const std::vector<std::uint8_t>& rom) { return judgeHeader(rom.data() + kHeaderStart); }

TEST(CartHeader, LogoIsTheStandardOne) {
  // The 48 bytes sum to 70: the figure the checksum rule's starting value of 211 relies on.
  EXPECT_EQ(std::accumulate(kGameBoyLogo.begin(), kGameBoyLogo.end(), 0) % 256, 70);
  // A sum cannot tell the order of the bytes, so both ends are pinned as well.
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
  std::vector<std::uint8_t> allFF(0x8000, 0xFF);
  // The size codes are 0xFF here too, so this message also shows that the logo is judged first.
  EXPECT_EQ(judge(allFF).message, "No gameboy game present.");

  // The messages give the code in decimal: 0x52 is reported as 82. A row with two bad fields
  // expects the message of the check that comes first.
  const VerdictCase cases[] = {
      {"valid", RomBuilder(), true, ""},
      {"one logo byte", RomBuilder().poke(0x133, 0x3F).fixChecksums(), false, "No gameboy game present."},
      {"rom code 0x52", RomBuilder().poke(0x148, 0x52).fixChecksums(), false, "Rom size error 82"},
      {"ram code 5", RomBuilder().ramSizeCode(5), false, "Ram size error 5"},
      {"rom code checked before ram code", RomBuilder().ramSizeCode(5).poke(0x148, 7).fixChecksums(), false,
       "Rom size error 7"},
      {"checksum off by one", RomBuilder().poke(0x14D, std::uint8_t(RomBuilder().bytes()[0x14D] + 1)), false,
       "Checksum error"},
      {"title bytes never judged",
       RomBuilder().poke(0x134, 0x00).poke(0x135, 0xFF).poke(0x136, 0x7F).poke(0x137, 0x80).fixChecksums(), true, ""},
      {"global checksum not judged", RomBuilder().poke(0x14E, 0x12).poke(0x14F, 0x34), true, ""},
  };
  for (const auto& c : cases) {
    const HeaderVerdict v = judge(c.rom.bytes());
    EXPECT_EQ(v.ok, c.ok) << c.name;
    EXPECT_EQ(v.message, c.message) << c.name;
  }
}

TEST(CartHeader, KeepsTheValuesReachedBeforeTheFailingCheck) {
  // Both size codes are bad. Judging stops at the ROM code, which is kept, and the RAM code stays
  // unset.
  HeaderVerdict v = judge(RomBuilder().poke(0x148, 0x52).poke(0x149, 9).fixChecksums().bytes());
  EXPECT_EQ(v.romSizeCode, 0x52);
  EXPECT_FALSE(v.ramSizeCode.has_value());
  // MBC1 mode is settled before the checksum is compared, so it survives that failure.
  v = judge(RomBuilder().cartType(0x03).romSizeCode(5).poke(0x14D, 0).bytes());
  EXPECT_EQ(v.message, "Checksum error");
  EXPECT_TRUE(v.mbc1Mode);
}

TEST(CartHeader, Mbc1ModeOnlyForMbc1TypesAbove512K) {
  // Code 4 is 32 KB << 4 = 512 KB, still without the mode; code 5, 1 MB, is the first with it.
  for (int type : {0x00, 0x01, 0x02, 0x03, 0x05, 0x13, 0x19}) {
    for (int code = 0; code <= 6; ++code) {
      const auto rom = RomBuilder().cartType(std::uint8_t(type)).romSizeCode(std::uint8_t(code)).banks(2).bytes();
      const HeaderVerdict v = judge(rom);
      ASSERT_TRUE(v.ok) << type << " " << code;
      EXPECT_EQ(v.mbc1Mode, type >= 1 && type <= 3 && code > 4) << "type " << type << " code " << code;
    }
  }
}

TEST(CartHeader, BuilderFieldsLandWhereTheHeaderSaysAndPassTheStandardChecksum) {
  const auto rom = RomBuilder()
                       .title("ZELDA")
                       .cartType(0x1B)
                       .romSizeCode(2)
                       .ramSizeCode(3)
                       .colour(0x80)
                       .sgb(0x03)
                       .destination(0x00)
                       .bytes();
  // Code 2 means 32 KB << 2 = 128 KB, eight banks of 16 KB.
  ASSERT_EQ(rom.size(), 8u * 16384);
  EXPECT_EQ(std::string(rom.begin() + 0x134, rom.begin() + 0x139), "ZELDA");
  EXPECT_EQ(rom[0x143], 0x80);
  EXPECT_EQ(rom[0x146], 0x03);
  EXPECT_EQ(rom[0x147], 0x1B);
  EXPECT_EQ(rom[0x14A], 0x00);
  std::uint8_t x = 0;
  // The loop takes off one extra for each of its 25 bytes. The rule that starts at 211 agrees: 211
  // + 70 for the logo is 281, which is 25 modulo 256.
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
