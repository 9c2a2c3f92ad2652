#pragma once
#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace quelmix {

// Every modal box and file dialog of the program goes through here, so that tests can answer
// them without a person (SetDialogAnswerer) and nothing else shows a box of its own.
struct FileDialogSpec {
  QString title;
  QString filter;      // "Gameboy Roms (*.GB)|*.GB|All Files (*.*)|*.*" form
  QString defaultExt;  // "GB", ".exe", "*"
  bool save = false;
  bool confirmOverwrite = false;
  bool mustExist = false;  // open: file and path must exist
  QString folder = {};     // where the dialog opens; empty: Qt's choice
  QString name = {};       // the file name filled in; empty: none
};

class DialogAnswerer {
public:
  virtual ~DialogAnswerer() = default;
  enum class Kind { Error, Information, Warning };
  virtual void messageBox(Kind kind, const QString& text) = 0;
  virtual bool yesNo(const QString& text) = 0;
  // Empty result: cancelled.
  virtual QString fileName(const FileDialogSpec& spec) = 0;
  // One line of text; empty result: cancelled.
  virtual QString text(const QString& label, const QString& initial) {
    (void)label;
    (void)initial;
    return {};
  }
  // An existing folder; empty result: cancelled.
  virtual QString folder(const QString& title, const QString& start) {
    (void)title;
    (void)start;
    return {};
  }
};

// nullptr restores the real dialogs. Not owned.
void setDialogAnswerer(DialogAnswerer* answerer);

void errorBox(QWidget* parent, const QString& text);
void infoBox(QWidget* parent, const QString& text);
bool askYesNo(QWidget* parent, const QString& text, bool warning = false);
QString runFileDialog(QWidget* parent, const FileDialogSpec& asked);
// A line of text asked for under label, initial filled in; empty when cancelled.
QString askText(QWidget* parent, const QString& label, const QString& initial);
// An existing folder chosen in a folder dialog that opens at start; empty when cancelled.
QString askFolder(QWidget* parent, const QString& title, const QString& start);

// The top-level error handling: runs body, shows any exception's text in the error box.
// Returns false when an exception was caught.
bool guardedUi(QWidget* parent, const std::function<void()>& body);
QString errorText(const std::exception& e);

// "Gameboy Roms (*.GB)|*.GB|All Files (*.*)|*.*" to Qt's "Gameboy Roms (*.GB *.gb);;All Files (*)".
// On Linux a pattern also matches its other letter case.
QString qtFilter(const QString& windowsFilter);

// A dialog whose default extension is "exe" asks for a program to start; off Windows a program
// has no such extension, so the dialog lists the executable files and appends nothing.
bool asksForProgram(const FileDialogSpec& asked);

// What the name typed into a file dialog stands for, in the dialog's folder, off Windows. A file
// system there tells letter cases apart while the extensions of the dialogs' filters come from
// one that does not: the extension's case (typed or default) does not matter in finding an
// existing file, the exact name first; a new file gets the default extension in lower case. An
// open dialog takes the typed name without the default extension when only that exists.
struct TypedName {
  enum class Kind {
    File,      // path: the file to open or to write
    NotFile,   // nothing typed, a folder or a pattern: the dialog's own handling
    Missing,   // open: no such file
    NoFolder,  // save: path is the folder, which does not exist
  };
  Kind kind = Kind::NotFile;
  QString path;
};
TypedName resolveTypedName(const QString& folder, const QString& typed, const QString& defaultExt, bool save);

}  // namespace quelmix
