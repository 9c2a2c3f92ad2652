/*
 * Keeps the table of commands, which the first call of Commands fills in a fixed order.
 */
#include "cli/CliRegistry.h"

#include "common/LocalFiles.h"

namespace quelmix::cli {

namespace {
std::vector<CliCommand>& Table() {
  static std::vector<CliCommand> table;
  return table;
}
}  // namespace

QString PathArgument(const std::string& word) { return DecodeLocalName(QByteArrayView(word.data(), qsizetype(word.size()))); }

void RegisterCommand(CliCommand command) { Table().push_back(std::move(command)); }

const std::vector<CliCommand>& Commands() {
  // A static initialiser runs once, so later calls find the table filled and add no duplicates.
  static const bool filled = [] {
    RegisterCartCommands();
    RegisterScanCommand();
    RegisterBuildCommand();
    RegisterDiagnoseCommand();
    RegisterVerifyCommand();
    return true;
  }();
  (void)filled;
  return Table();
}

}  // namespace quelmix::cli
