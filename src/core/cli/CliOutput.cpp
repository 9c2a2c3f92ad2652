#include "core/cli/CliOutput.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "core/common/LocalFiles.h"

namespace quelmix::cli {

namespace {

// One line onto the end of the log; false with why when it did not go in whole.
bool appendToLog(const std::string& file, const std::string& line, QString* why) {
  // Opened for each line so that a log shared with another run keeps whole lines in order;
  // unbuffered, so that a full disk shows in the write itself.
  QFile log(QString::fromLocal8Bit(file.c_str()));
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    *why = log.errorString();
    return false;
  }
  const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
  const QByteArray bytes = stamp + ' ' + QByteArray::fromStdString(line) + '\n';
  if (log.write(bytes) != bytes.size()) {
    *why = log.errorString();
    return false;
  }
  return true;
}

}  // namespace

void message(const CliContext& ctx, const std::string& line, Say kind) {
  // A log that failed once is not tried again: its fault is said once, and the run fails.
  if (!ctx.log.empty() && !*ctx.logFailed) {
    QString why;
    if (!appendToLog(ctx.log, line, &why)) {
      *ctx.logFailed = true;
      ctx.err("quelmix: cannot write the log " + ctx.log + ": " + why.toStdString() + "\n");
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

bool outWritten(const CliContext& ctx, bool flush) { return !ctx.outOk || ctx.outOk(flush); }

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

int confirmOverwrite(const CliContext& ctx, const QString& file) {
  // A name that is not UTF-8 is looked up by its bytes.
  if (!(holdsRawBytes(file) ? isLocalFile(file) : QFileInfo::exists(file))) return -1;
  return confirmOrRefuse(ctx, "Overwrite " + readableName(file).toStdString() + "?");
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
