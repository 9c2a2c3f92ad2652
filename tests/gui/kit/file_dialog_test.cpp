// The program's file dialogs off Windows: Qt's own dialog, typed into as a user types, and the
// rule that turns a typed name into the file meant.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

#include "gui/kit/Dialogs.h"
#include "support/OwnXServer.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

namespace quelmix {
namespace {

using Kind = TypedName::Kind;

const char* const kRomFilter = "Gameboy Roms (*.GB)|*.GB|All Files (*.*)|*.*";
const char* const kSaveFilter = "Gameboy Saves (*.SAV;*.SRM)|*.SAV;*.SRM|All Files (*.*)|*.*";

class FileDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    cwd_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());  // where the dialog opens
  }
  void TearDown() override { QDir::setCurrent(cwd_); }

  QString path(const QString& name) const { return dir_.filePath(name); }
  QString touch(const QString& name) { return test::writeFile(path(name), "x"); }

  QTemporaryDir dir_;
  QString cwd_;
};

// ---- the rule

TEST_F(FileDialogs, TypedNameFindsTheFileMeant) {
  for (const char* name : {"r64.gb", "both.GB", "both.gb", "UPPER.SAV", "plain", "Mixed.sRm", "R64X.gb"}) touch(name);
  QDir(dir_.path()).mkdir("sub");
  struct Case {
    const char* typed;
    const char* ext;
    bool save;
    Kind kind;
    QString path;  // relative to the folder; for NoFolder, the folder
  } cases[] = {
      {"r64", "GB", false, Kind::File, "r64.gb"},     // the default extension in the other case
      {"r64.GB", "GB", false, Kind::File, "r64.gb"},  // a typed one too
      {"both", "GB", false, Kind::File, "both.GB"},   // both cases there: the exact one
      {"both.gb", "GB", false, Kind::File, "both.gb"},
      {"UPPER", "SAV", false, Kind::File, "UPPER.SAV"},
      {"mixed", "SAV", false, Kind::Missing, "mixed"},  // the name's own case still counts
      {"Mixed.SRM", "SAV", false, Kind::File, "Mixed.sRm"},
      {"plain", "GB", false, Kind::File, "plain"},  // no plain.gb: the name as typed
      {"r64x", "GB", false, Kind::Missing, "r64x"},
      {"gone", "GB", false, Kind::Missing, "gone"},
      {"sub", "GB", false, Kind::NotFile, ""},  // a folder: the dialog goes into it
      {"", "GB", false, Kind::NotFile, ""},
      {"*.gb", "GB", false, Kind::NotFile, ""},
      {"nowhere/r64", "GB", false, Kind::Missing, "nowhere"},
      {"new", "SAV", true, Kind::File, "new.sav"},  // a new file: lower case
      {"new", ".exe", true, Kind::File, "new.exe"},
      {"new", "*", true, Kind::File, "new"},
      {"New.SAV", "SAV", true, Kind::File, "New.SAV"},  // typed as the user wants it
      {"r64", "GB", true, Kind::File, "r64.gb"},        // an existing file of another case is the one
      {"sub/new", "GB", true, Kind::File, "sub/new.gb"},
      {"nowhere/new", "GB", true, Kind::NoFolder, "nowhere"},
      {"plain/new", "GB", true, Kind::NoFolder, "plain"},  // a file is no folder
      {"nowhere/", "GB", true, Kind::NoFolder, "nowhere"},
      {"sub/", "GB", true, Kind::NotFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.save ? " (save)" : " (open)"));
    const TypedName got = resolveTypedName(dir_.path(), c.typed, c.ext, c.save);
    EXPECT_EQ(int(got.kind), int(c.kind));
    if (c.kind != Kind::NotFile) {
      EXPECT_EQ(got.path, path(c.path));
    }
  }
  // a full path stands for itself, whatever the folder shown
  EXPECT_EQ(resolveTypedName("/", path("r64"), "GB", false).path, path("r64.gb"));
}

// ---- the real dialog

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

// Keys as the keyboard gives them: to the window that has the focus, which hands them to its
// focus widget or to the name completion's list while that is open.
void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
  QWindow* target = QGuiApplication::focusWindow();
  ASSERT_NE(target, nullptr) << "no window has the focus";
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}
void type(const QString& text) {
  for (const QChar c : text) key(c.toUpper().unicode(), Qt::NoModifier, QString(c));
}
// Replaces the name box's text and presses Return, once the dialog has the focus again (the
// window system gives it back after a box in its own time).
void enter(const QString& text) {
  ASSERT_TRUE(waitFor([] { return QGuiApplication::focusWindow() && QApplication::focusWidget(); }));
  key(Qt::Key_A, Qt::ControlModifier);
  type(text);
  key(Qt::Key_Return, Qt::NoModifier, "\r");
}

template <typename T>
T* modal() {
  return qobject_cast<T*>(QApplication::activeModalWidget());
}

// Runs the dialog for spec and, once it is up, steps on it; returns what the dialog returned.
QString runWith(const FileDialogSpec& spec, const std::function<void(QFileDialog*)>& steps) {
  QTimer::singleShot(0, [steps] {
    QFileDialog* dialog = modal<QFileDialog>();
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return;
    // The window system activates the new window in its own time.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    EXPECT_TRUE(waitFor([] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), name) << "the name box has the focus when the dialog opens";
    steps(dialog);
    if (modal<QFileDialog>() == dialog) dialog->reject();  // a step that did not end it
  });
  return runFileDialog(nullptr, spec);
}

// Presses Return on the box the next step opens and keeps its text.
void answerNextBox(QString* text, QMessageBox::StandardButton button = QMessageBox::Ok) {
  QTimer::singleShot(0, [text, button] {
    QMessageBox* box = modal<QMessageBox>();
    EXPECT_NE(box, nullptr) << "no box was shown";
    if (!box) return;
    *text = box->text();
    box->button(button)->click();
  });
}

TEST_F(FileDialogs, OpenFindsTheTypedNameInEitherCaseAndExplainsAMissingOne) {
  QUELMIX_ON_OWN_X_SERVER();
  const QString rom = touch("r64.gb");
  QString box;
  QStringList filters;
  const QString chosen = runWith({"Flash Rom From PC", kRomFilter, "GB"}, [&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    answerNextBox(&box);
    enter("r65");
    EXPECT_EQ(modal<QFileDialog>(), dialog) << "a missing file keeps the dialog open";
    enter("r64");
  });
  EXPECT_EQ(chosen, rom);
  EXPECT_EQ(box, "r65\nFile not found.\nPlease verify the correct file name was given.");
  EXPECT_EQ(filters, (QStringList{"Gameboy Roms (*.GB *.gb)", "All Files (*)"}));
}

TEST_F(FileDialogs, SaveRefusesAFolderThatIsNotThereAndNamesNewFilesInLowerCase) {
  QUELMIX_ON_OWN_X_SERVER();
  QString box;
  const QString chosen =
      runWith({"Transfer SRAM from GBExchanger to PC.", kSaveFilter, "SAV", true}, [&](QFileDialog* dialog) {
        answerNextBox(&box);
        enter("saves/slot");
        EXPECT_EQ(modal<QFileDialog>(), dialog);
        enter("slot");
      });
  EXPECT_EQ(chosen, path("slot.sav"));
  EXPECT_EQ(box, path("saves") + "\nFolder not found.\nPlease verify the correct folder was given.");
}

TEST_F(FileDialogs, SaveAsksBeforeReplacingTheFileOfTheOtherCase) {
  QUELMIX_ON_OWN_X_SERVER();
  const QString list = touch("games.GLS");
  QString first, second;
  const QString chosen =
      runWith({"Save Game List", "Game Lists (*.GLS)|*.GLS", "GLS", true, true}, [&](QFileDialog* dialog) {
        answerNextBox(&first, QMessageBox::No);
        enter("games");
        EXPECT_EQ(modal<QFileDialog>(), dialog) << "No keeps the dialog open";
        answerNextBox(&second, QMessageBox::Yes);
        enter("games.gls");
      });
  EXPECT_EQ(chosen, list);
  EXPECT_EQ(first, "games.GLS already exists.\nDo you want to replace it?");
  EXPECT_EQ(second, first);
}

// A dialog told its folder and a name opens there with the name filled in: Return alone
// takes it, in that folder, whatever the current folder is.
TEST_F(FileDialogs, OpensInTheFolderGivenWithTheNameFilledIn) {
  QUELMIX_ON_OWN_X_SERVER();
  QDir(dir_.path()).mkdir("saves");
  const QString folder = path("saves");
  struct Case {
    bool save;
    const char* name;
    QString chosen;
  } cases[] = {
      {true, "TETRIS.sav", QDir(folder).filePath("TETRIS.sav")},
      {false, "old.sav", test::writeFile(QDir(folder).filePath("old.sav"), "x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDialogSpec asked{"Transfer SRAM from GBExchanger to PC.", kSaveFilter, "SAV", c.save};
    asked.folder = folder;
    asked.name = c.name;
    QString shownFolder, shownName;
    const QString chosen = runWith(asked, [&](QFileDialog* dialog) {
      shownFolder = dialog->directory().absolutePath();
      shownName = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
      key(Qt::Key_Return, Qt::NoModifier, "\r");
    });
    EXPECT_EQ(shownFolder, folder);
    EXPECT_EQ(shownName, c.name);
    EXPECT_EQ(chosen, c.chosen);
  }
}

// The names the dialog's file list shows.
QStringList shown(QFileDialog* dialog) {
  auto* view = dialog->findChild<QAbstractItemView*>("listView");
  QStringList names;
  if (!view) return names;
  for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
    names << view->model()->index(row, 0, view->rootIndex()).data().toString();
  return names;
}

TEST_F(FileDialogs, ProgramDialogListsExecutablesAndAppendsNothing) {
  QUELMIX_ON_OWN_X_SERVER();
  const QString emulator = test::writeFile(path("emu"), "#!/bin/sh\n");
  QFile::setPermissions(emulator, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  touch("readme.txt");
  QDir(dir_.path()).mkdir("bin");
  QStringList filters, programs, all;
  const QString chosen = runWith({"Select File To Be Used For Gameboy Emulation",
                                  "Exe Files (*.EXE)|*.EXE|All Files (*.*)|*.*", ".exe", false, false, true},
                                 [&](QFileDialog* dialog) {
                                   filters = dialog->nameFilters();
                                   auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
                                   ASSERT_NE(types, nullptr);
                                   // The user picks All Files and back, with the keyboard.
                                   types->setFocus();
                                   key(Qt::Key_Down);
                                   EXPECT_TRUE(waitFor([&] { return shown(dialog).size() == 3; }))
                                       << shown(dialog).join(", ").toStdString();
                                   all = shown(dialog);
                                   key(Qt::Key_Up);
                                   programs = shown(dialog);
                                   dialog->findChild<QLineEdit*>("fileNameEdit")->setFocus();
                                   enter("emu");
                                 });
  EXPECT_EQ(filters, (QStringList{"Programs (*)", "All Files (*)"}));
  all.sort();
  programs.sort();
  EXPECT_EQ(all, (QStringList{"bin", "emu", "readme.txt"}));
  EXPECT_EQ(programs, (QStringList{"bin", "emu"}));
  EXPECT_EQ(chosen, emulator);
}

}  // namespace
}  // namespace quelmix
