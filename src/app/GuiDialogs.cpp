/*
 * Message boxes, questions, text prompts and file choosers for the rest of the program, plus a
 * wrapper that turns exceptions into an error box. Each prompt first looks at one shared answerer:
 * when it is set, it replies and no Qt dialog opens, so code can run with nobody at the screen.
 * Cancelled text and file prompts come back as empty strings.
 */
#include "app/GuiDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

#include "common/QuelmixError.h"

namespace quelmix {

namespace {
// Not owned: whoever sets it must keep the object alive until it is replaced or set back to null.
DialogAnswerer* g_answerer = nullptr;
}

void SetDialogAnswerer(DialogAnswerer* answerer) { g_answerer = answerer; }

void ErrorBox(QWidget* parent, const QString& text) {
  if (g_answerer) return g_answerer->MessageBox(DialogAnswerer::Kind::Error, text);
  QMessageBox::critical(parent, "Quelmix", text);
}

void InfoBox(QWidget* parent, const QString& text) {
  if (g_answerer) return g_answerer->MessageBox(DialogAnswerer::Kind::Information, text);
  QMessageBox::information(parent, "Quelmix", text);
}

bool AskYesNo(QWidget* parent, const QString& text, bool warning) {
  if (g_answerer) return g_answerer->YesNo(text);
  const auto buttons = QMessageBox::Yes | QMessageBox::No;
  // No is the default button, so a stray Enter does not confirm.
  const auto answer = warning ? QMessageBox::warning(parent, "Quelmix", text, buttons, QMessageBox::No)
                              : QMessageBox::question(parent, "Quelmix", text, buttons, QMessageBox::No);
  return answer == QMessageBox::Yes;
}

QString AskText(QWidget* parent, const QString& label, const QString& initial) {
  if (g_answerer) return g_answerer->Text(label, initial);
  bool ok = false;
  const QString text = QInputDialog::getText(parent, "Quelmix", label, QLineEdit::Normal, initial, &ok);
  return ok ? text : QString();
}

QString AskFolder(QWidget* parent, const QString& title, const QString& start) {
  if (g_answerer) return g_answerer->Folder(title, start);
  return QFileDialog::getExistingDirectory(parent, title, start);
}

// Qt wants patterns split by spaces and filters by ";;". "DAT Files (*.DAT;*.XML)|*.DAT;*.XML"
// becomes "DAT Files (*.DAT *.dat *.XML *.xml)"; both cases are listed because file names may be
// case-sensitive. A last label without patterns is dropped.
QString QtFilter(const QString& windowsFilter) {
  const QStringList parts = windowsFilter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      // As a glob, "*.*" would miss names without a dot.
      if (p == "*.*") {
        patterns << "*";
        continue;
      }
      patterns << p;
      if (p.toLower() != p) patterns << p.toLower();
      if (p.toUpper() != p) patterns << p.toUpper();
    }
    patterns.removeDuplicates();
    QString label = parts[i];
    const int paren = label.indexOf('(');
    if (paren > 0) label = label.left(paren).trimmed();
    out << label + " (" + patterns.join(' ') + ")";
  }
  return out.join(";;");
}

QString RunFileDialog(QWidget* parent, const FileDialogSpec& spec) {
  if (g_answerer) return g_answerer->FileName(spec);
  QFileDialog dialog(parent, spec.title, QString(), QtFilter(spec.filter));
  dialog.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(spec.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QString ext = spec.defaultExt;
  while (ext.startsWith('.')) ext.remove(0, 1);
  // The suffix goes in without its dot (".exe" gives "exe"); "*" means none is added.
  if (!ext.isEmpty() && ext != "*") dialog.setDefaultSuffix(ext);
  if (!spec.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Returns false once a std::exception has been shown; other exception types pass through to the
// caller.
bool GuardedUi(QWidget* parent, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    ErrorBox(parent, ErrorText(e));
  }
  return false;
}

}  // namespace quelmix
