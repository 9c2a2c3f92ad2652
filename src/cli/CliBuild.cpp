#include "cli/CliRegistry.h"

namespace quelmix::cli {

void RegisterBuildCommand() {}

}  // namespace quelmix::cli
