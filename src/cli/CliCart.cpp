/*
 * Defines a cart command registration function that registers nothing when called.
 */
#include "cli/CliRegistry.h"

namespace quelmix::cli {

void RegisterCartCommands() {}

}  // namespace quelmix::cli
