/*
 * Supplies a scan command registration that does nothing when called.
 */
#include "cli/CliRegistry.h"

namespace quelmix::cli {

void RegisterScanCommand() {}

}  // namespace quelmix::cli
