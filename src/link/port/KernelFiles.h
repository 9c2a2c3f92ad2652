#pragma once
#include <cstdint>
#include <string>

namespace quelmix {

// What the kernel says about the machine's I/O ports, read before direct port I/O touches one.

// /proc/ioports, or the file named by QUELMIX_IOPORTS_FILE (tests).
std::string ioPortsFile();
// /sys/kernel/security/lockdown, or the file named by QUELMIX_LOCKDOWN_FILE (tests).
std::string lockdownFile();

// The device that the kernel's list gives any of the count ports from `from` to, when it is not a
// parallel port: "PCI conf1 (0cf8-0cff)". Empty when every port there is free, a parallel port's
// (parportN), or a bus window with no device in it. A list that hides its addresses (read without
// CAP_SYS_ADMIN every range is 0000-0000) or cannot be read says nothing: empty.
std::string ioPortOwner(std::uint16_t from, unsigned count, const std::string& file = ioPortsFile());
// Whether the kernel's list can be read and shows its addresses to this user.
bool ioPortsShown(const std::string& file = ioPortsFile());

// The lockdown mode the kernel has selected ("integrity", "confidentiality"), or empty when it is
// not locked down (or does not say). Locked down, ioperm is refused even to root.
std::string lockdownMode(const std::string& file = lockdownFile());

}  // namespace quelmix
