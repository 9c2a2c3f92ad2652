// What the back ends read from the kernel before direct port I/O: who /proc/ioports gives an
// address to, and whether the kernel is locked down.
#include <gtest/gtest.h>

#include "link/port/KernelFiles.h"
#include "support/TestFiles.h"

namespace quelmix::test {
namespace {

// The list as the kernel writes it: nested ranges two spaces in, bus windows around devices.
const char* const kIoPorts =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0170-0177 : 0000:00:1f.1\n"
    "    0170-0177 : ata_piix\n"
    "  0378-037a : parport0\n"
    "  037b-037f : parport0\n"
    "  03f8-03ff : serial\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  d000-dfff : PCI Bus 0000:03\n"
    "    dc00-dc07 : 0000:03:00.0\n"
    "      dc00-dc02 : parport1\n";

TEST(IoPortOwner, NamesTheDeviceAnAddressIsGivenTo) {
  ScopedDir dir;
  dir.write("ioports", kIoPorts);
  const std::string file = (dir.path() / "ioports").string();
  struct Case {
    std::uint16_t from;
    unsigned count;
    std::string owner;
  };
  for (const Case& c : {Case{0x378, 5, ""},                       // the kernel's own parallel port
                        Case{0x278, 5, ""},                       // a bus window, nothing in it
                        Case{0xcf8, 5, "PCI conf1 (0cf8-0cff)"},  // the PCI configuration ports
                        Case{0x174, 5, "ata_piix (0170-0177)"},   // the deepest range decides
                        Case{0x3f6, 5, "serial (03f8-03ff)"},     // only the last two registers are taken
                        Case{0xdc00, 3, ""},
                        // a card's function whose class is not a parallel port's (there is no such
                        // device in this machine's /sys)
                        Case{0xdc03, 2, "PCI device 0000:03:00.0 (dc00-dc07)"}}) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(ioPortOwner(c.from, c.count, file), c.owner);
  }
}

// Read without CAP_SYS_ADMIN the list shows every range as 0000-0000: it says nothing then.
TEST(IoPortOwner, AListWithoutAddressesOrNoneSaysNothing) {
  ScopedDir dir;
  dir.write("hidden", "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n0000-0000 : PCI conf1\n");
  EXPECT_EQ(ioPortOwner(0xcf8, 5, (dir.path() / "hidden").string()), "");
  EXPECT_EQ(ioPortOwner(0xcf8, 5, (dir.path() / "absent").string()), "");
}

TEST(LockdownMode, IsTheSelectedWordUnlessNone) {
  ScopedDir dir;
  for (const auto& [text, mode] :
       std::vector<std::pair<std::string, std::string>>{{"[none] integrity confidentiality\n", ""},
                                                        {"none [integrity] confidentiality\n", "integrity"},
                                                        {"none integrity [confidentiality]\n", "confidentiality"},
                                                        {"", ""}}) {
    dir.write("lockdown", text);
    EXPECT_EQ(lockdownMode((dir.path() / "lockdown").string()), mode) << text;
  }
  EXPECT_EQ(lockdownMode((dir.path() / "absent").string()), "");
}

}  // namespace
}  // namespace quelmix::test
