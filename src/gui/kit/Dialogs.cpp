/*
 * Shows the message boxes, prompts and file dialogs, or hands the request to an installed answerer
 * before Qt is involved. Off Windows a file dialog is Qt's widget dialog with its accept step
 * replaced: the typed name goes through resolveTypedName, and the dialog then takes the resolved
 * file, explains the problem and stays open, or falls back to Qt's handling. On Windows the stock
 * dialog runs with a default suffix instead. The answerer pointer is the shared state, so it has
 * to be set before the call it is meant to answer.
 */
#include "gui/kit/Dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStringList>

#include "core/common/QuelmixError.h"

namespace quelmix {

namespace {
// A bare pointer, so the object behind it must stay alive until it is replaced or reset to null.
DialogAnswerer* g_answerer = nullptr;
}

void setDialogAnswerer(DialogAnswerer* answerer) { g_answerer = answerer; }

void errorBox(QWidget* parent, const QString& text) {
  if (g_answerer) return g_answerer->messageBox(DialogAnswerer::Kind::Error, text);
  QMessageBox::critical(parent, "Quelmix", text);
}

void infoBox(QWidget* parent, const QString& text) {
  if (g_answerer) return g_answerer->messageBox(DialogAnswerer::Kind::Information, text);
  QMessageBox::information(parent, "Quelmix", text);
}

bool askYesNo(QWidget* parent, const QString& text, bool warning) {
  // The answerer is not told whether the question was to be shown as a warning.
  if (g_answerer) return g_answerer->yesNo(text);
  const auto buttons = QMessageBox::Yes | QMessageBox::No;
  // No is the default button, and Escape or closing the box counts as No too, so only a deliberate
  // Yes returns true.
  const auto answer = warning ? QMessageBox::warning(parent, "Quelmix", text, buttons, QMessageBox::No)
                              : QMessageBox::question(parent, "Quelmix", text, buttons, QMessageBox::No);
  return answer == QMessageBox::Yes;
}

QString askText(QWidget* parent, const QString& label, const QString& initial) {
  if (g_answerer) return g_answerer->text(label, initial);
  bool ok = false;
  const QString text = QInputDialog::getText(parent, "Quelmix", label, QLineEdit::Normal, initial, &ok);
  // OK on an empty field looks the same as Cancel to a caller that tests isEmpty().
  return ok ? text : QString();
}

QString askFolder(QWidget* parent, const QString& title, const QString& start) {
  if (g_answerer) return g_answerer->folder(title, start);
  return QFileDialog::getExistingDirectory(parent, title, start);
}

QString qtFilter(const QString& windowsFilter) {
  const QStringList parts = windowsFilter.split('|');
  QStringList out;
  // Parts pair up as label and patterns. A last label without patterns is dropped, and an empty
  // filter, which splits into one empty part, gives an empty result.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      // Taken literally, *.* demands a dot in the name and would leave out a file called README.
      if (p == "*.*") {
        patterns << "*";
        continue;
      }
      patterns << p;
      // "*.Gb" yields *.Gb, *.gb and *.GB; a pattern already in one case adds just the other.
      if (p.toLower() != p) patterns << p.toLower();
      if (p.toUpper() != p) patterns << p.toUpper();
    }
    // "*.GB;*.gb" would otherwise list both patterns twice.
    patterns.removeDuplicates();
    QString label = parts[i];
    const int paren = label.indexOf('(');
    // The label's own parenthesis is cut because Qt reads the patterns from the one appended
    // below. A label that begins with a parenthesis is kept whole rather than emptied.
    if (paren > 0) label = label.left(paren).trimmed();
    out << label + " (" + patterns.join(' ') + ")";
  }
  return out.join(";;");
}

namespace {

// ".exe" becomes "exe"; "*" becomes empty, which callers take as no default extension.
QString bareExtension(QString ext) {
  while (ext.startsWith('.')) ext.remove(0, 1);
  return ext == "*" ? QString() : ext;
}

// The file in dir named base.ext with the extension in any letter case: the exact name, then the
// lower-case extension, then any other, in name order.
QString findAnyExtensionCase(const QDir& dir, const QString& base, const QString& ext) {
  const QString exact = base + '.' + ext;
  if (QFileInfo(dir.filePath(exact)).isFile()) return dir.filePath(exact);
  const QString lower = base + '.' + ext.toLower();
  if (QFileInfo(dir.filePath(lower)).isFile()) return dir.filePath(lower);
  // Hidden and System widen the listing to dot files and special entries, so each match is still
  // tested with isFile().
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  // The base name must match in its exact case. The equal length keeps out names with something in
  // between: for "game" and "gb", "game.x.gb" passes both the prefix and the suffix test but is
  // too long.
  for (const QString& name : names)
    if (name.size() == exact.size() && name.startsWith(base + '.') && name.endsWith(ext, Qt::CaseInsensitive) &&
        QFileInfo(dir.filePath(name)).isFile())
      return dir.filePath(name);
  return QString();
}

}  // namespace

bool asksForProgram(const FileDialogSpec& asked) {
  return bareExtension(asked.defaultExt).compare("exe", Qt::CaseInsensitive) == 0;
}

TypedName resolveTypedName(const QString& folder, const QString& typed, const QString& defaultExt, bool save) {
  using Kind = TypedName::Kind;
  QString text = typed;
  // Quotes and wildcards have a meaning of their own in Qt's dialog, so such text goes back as
  // NotFile.
  if (text.trimmed().isEmpty() || text.contains('"') || text.contains('*') || text.contains('?')) return {};
  // "~/roms" becomes the home path plus "/roms"; "~name" is left as an ordinary file name.
  if (text == "~" || text.startsWith("~/")) text = QDir::homePath() + text.mid(1);
  // An absolute name overrides folder. cleanPath also drops a trailing slash, which is why the
  // test for one below looks at text and not at full.
  const QString full = QDir::cleanPath(QDir(folder).absoluteFilePath(text));
  const QFileInfo info(full);
  if (info.isDir()) return {};
  if (text.endsWith('/')) return {save ? Kind::NoFolder : Kind::Missing, full};  // a folder that is not there
  const QDir dir = info.absoluteDir();
  if (!dir.exists()) return {save ? Kind::NoFolder : Kind::Missing, dir.absolutePath()};
  const QString name = info.fileName();
  const QString ext = bareExtension(defaultExt);
  // The last dot decides, so "game.v2.gb" has the extension "gb". A dot in first place, as in
  // ".profile", counts as no extension.
  const qsizetype dot = name.lastIndexOf('.');
  if (dot > 0) {
    // This applies to saving as well: typing "tetris.gb" beside an existing "tetris.GB" resolves
    // to that file instead of creating a second one that differs only in case.
    const QString found = findAnyExtensionCase(dir, name.left(dot), name.mid(dot + 1));
    if (!found.isEmpty()) return {Kind::File, found};
  } else if (!ext.isEmpty()) {
    // "tetris" with the default "GB" finds tetris.GB, tetris.gb or tetris.Gb, in that order, and
    // does so before a file named plain "tetris" is considered.
    const QString found = findAnyExtensionCase(dir, name, ext);
    if (!found.isEmpty()) return {Kind::File, found};
  }
  if (!save) return info.isFile() ? TypedName{Kind::File, full} : TypedName{Kind::Missing, full};
  // No existing file matched, so saving "tetris" with the default "GB" gives "tetris.gb".
  if (dot <= 0 && !ext.isEmpty()) return {Kind::File, full + '.' + ext.toLower()};
  return {Kind::File, full};
}

#ifndef Q_OS_WIN
namespace {

// The executable files and every folder, while the "Programs" filter is chosen.
class ProgramsOnly : public QSortFilterProxyModel {
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    invalidateFilter();
  }

protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (!on_) return true;
    // The cast holds because QFileDialog makes its own QFileSystemModel the source of a proxy
    // given to setProxyModel.
    const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
    const QModelIndex index = files->index(row, 0, parent);
    // Folders pass whatever their permissions, or the user could not browse to a program.
    return files->isDir(index) || files->fileInfo(index).isExecutable();
  }

private:
  // Starts true to match the programs filter, which is first in the list and so the one selected
  // when the dialog opens.
  bool on_ = true;
};

const char* const kProgramsFilter = "Programs (*)";

// Qt's own dialog, with the name typed into it taken as ResolveTypedName says.
class TypedNameDialog : public QFileDialog {
public:
  TypedNameDialog(QWidget* parent, const FileDialogSpec& asked)
      : QFileDialog(parent, asked.title), save_(asked.save), confirmOverwrite_(asked.confirmOverwrite) {
    // Must come first: the proxy model and the child widgets looked up below exist only in Qt's
    // widget dialog.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(save_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(save_ ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (asksForProgram(asked)) {
      // ext_ stays empty on this branch, so a typed program name is never given an extension.
      auto* programs = new ProgramsOnly(this);
      setProxyModel(programs);
      setNameFilters({kProgramsFilter, "All Files (*)"});
      connect(this, &QFileDialog::filterSelected, programs,
              [programs](const QString& filter) { programs->setOn(filter == kProgramsFilter); });
    } else {
      setNameFilter(qtFilter(asked.filter));
      ext_ = bareExtension(asked.defaultExt);
    }
    if (!asked.folder.isEmpty() && QFileInfo(asked.folder).isDir()) setDirectory(asked.folder);
    if (!asked.name.isEmpty()) selectFile(asked.name);
    // Found by the object names Qt gives its widgets. If the edit is not found, accept() sees
    // empty text and leaves everything to Qt.
    name_ = findChild<QLineEdit*>("fileNameEdit");
    // The accept mode set above decides which button the box holds, so the lookup has to follow
    // it.
    if (auto* box = findChild<QDialogButtonBox*>("buttonBox"))
      button_ = box->button(save_ ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    if (button_) button_->installEventFilter(this);
  }

  // The file chosen by a typed name; empty when the dialog's own handling accepted.
  const QString& chosen() const { return chosen_; }

  void accept() override {
    const QString typed = name_ ? name_->text() : QString();
    const TypedName name = resolveTypedName(directory().absolutePath(), typed, ext_, save_);
    switch (name.kind) {
      case TypedName::Kind::NotFile:
        // Qt enters a typed folder or applies a pattern here. chosen_ stays empty, which sends
        // runFileDialog to selectedFiles() if this does accept.
        QFileDialog::accept();
        return;
      case TypedName::Kind::Missing:
        QMessageBox::warning(this, windowTitle(),
                             QString("%1\nFile not found.\nPlease verify the correct file name was given.")
                                 .arg(QFileInfo(typed).fileName()));
        return;
      case TypedName::Kind::NoFolder:
        QMessageBox::warning(this, windowTitle(),
                             QString("%1\nFolder not found.\nPlease verify the correct folder was given.")
                                 .arg(QDir::toNativeSeparators(name.path)));
        return;
      case TypedName::Kind::File:
        break;
    }
    // Asked about the resolved path, so typing "tetris" names the "tetris.GB" that would really be
    // replaced. Any answer but Yes keeps the dialog open.
    if (save_ && confirmOverwrite_ && QFileInfo::exists(name.path) &&
        QMessageBox::warning(
            this, windowTitle(),
            QString("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(name.path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      return;
    chosen_ = name.path;
    // Skips QFileDialog::accept(), which would judge the text again as typed.
    QDialog::accept();
  }

protected:
  // Qt enables the button only for a name it finds as typed (with the default extension as
  // given); here a typed name is judged on pressing it, and a wrong one explained.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Enabling the button sends another EnabledChange, but the button is enabled by then, so this
    // does not repeat. With blank text Qt's disabling stands.
    if (watched == button_ && event->type() == QEvent::EnabledChange && !button_->isEnabled() && name_ &&
        !name_->text().trimmed().isEmpty())
      button_->setEnabled(true);
    return QFileDialog::eventFilter(watched, event);
  }

private:
  bool save_;
  bool confirmOverwrite_;
  QString ext_;
  QString chosen_;
  QLineEdit* name_ = nullptr;
  QPushButton* button_ = nullptr;
};

}  // namespace
#endif

QString runFileDialog(QWidget* parent, const FileDialogSpec& asked) {
  if (g_answerer) return g_answerer->fileName(asked);
#ifdef Q_OS_WIN
  QFileDialog dialog(parent, asked.title, QFileInfo(asked.folder).isDir() ? asked.folder : QString(),
                     qtFilter(asked.filter));
  if (!asked.name.isEmpty()) dialog.selectFile(asked.name);
  dialog.setAcceptMode(asked.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(asked.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QString ext = bareExtension(asked.defaultExt);
  if (!ext.isEmpty()) dialog.setDefaultSuffix(ext);
  if (!asked.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
#else
  TypedNameDialog dialog(parent, asked);
  if (dialog.exec() != QDialog::Accepted) return QString();
  if (!dialog.chosen().isEmpty()) return dialog.chosen();
  // value(0) gives an empty string when nothing is selected, the same result as a cancel.
  return dialog.selectedFiles().value(0);
#endif
}

// The text must be UTF-8, as QString::toStdString() produces.
QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Only exceptions derived from std::exception are caught; anything else passes through to the
// caller.
bool guardedUi(QWidget* parent, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    errorBox(parent, errorText(e));
  }
  return false;
}

}  // namespace quelmix
