#include "core/cli/CliOutput.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

namespace quelmix::cli {

void message(const CliContext& ctx, const std::string& line, Say kind) {
  if (!ctx.log.empty()) {
    // Opened for each line so that a log shared with another run keeps whole lines in order.
    QFile log(QString::fromLocal8Bit(ctx.log.c_str()));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
      const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
      log.write(stamp + ' ' + QByteArray::fromStdString(line) + '\n');
    }
  }
  if (kind == Say::Error && ctx.jsonRun && ctx.jsonRun->error.empty()) ctx.jsonRun->error = line;
  if (kind == Say::Detail && !ctx.verbose) return;
  if ((kind == Say::Info || kind == Say::Detail) && ctx.quiet) return;
  ctx.err(line + "\n");
}

void printJson(const CliContext& ctx, QJsonObject object) {
  if (ctx.jsonRun) {
    if (!object.value("ok").toBool(true) && !object.contains("error") && !ctx.jsonRun->error.empty())
      object.insert("error", QString::fromStdString(ctx.jsonRun->error));
    ctx.jsonRun->printed = true;
  }
  ctx.out(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n");
}

Consent confirm(const CliContext& ctx, const std::string& question) {
  if (ctx.yes) return Consent::Yes;
  if (!ctx.ask) return Consent::NoTerminal;
  const std::string answer = ctx.ask(question + " [y/N] ");
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes" ? Consent::Yes
                                                                                                 : Consent::No;
}

int confirmOrRefuse(const CliContext& ctx, const std::string& question) {
  switch (confirm(ctx, question)) {
    case Consent::Yes:
      return -1;
    case Consent::No:
      message(ctx, "Nothing was changed.");
      return 1;
    case Consent::NoTerminal:
      ctx.err("quelmix: " + question + " Give --yes to do it without a terminal to ask on.\n");
      return 2;
  }
  return 2;
}

std::string escapedField(const QString& text) {
  std::string out;
  const QByteArray bytes = text.toUtf8();
  out.reserve(std::size_t(bytes.size()));
  for (const char c : bytes) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace quelmix::cli
