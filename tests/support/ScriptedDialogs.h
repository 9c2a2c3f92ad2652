#pragma once
#include <QString>
#include <QStringList>
#include <vector>

#include "app/GuiDialogs.h"
#include "support/QtPrinters.h"

namespace quelmix::testing {

// Answers every box and file dialog without a person and remembers what was asked.
// Installed for its lifetime.
class ScriptedDialogs : public DialogAnswerer {
public:
  ScriptedDialogs() { SetDialogAnswerer(this); }
  ~ScriptedDialogs() override { SetDialogAnswerer(nullptr); }
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  struct Box {
    Kind kind;
    QString text;
  };
  std::vector<Box> boxes;
  QStringList questions;
  std::vector<FileDialogSpec> fileDialogs;

  QStringList fileAnswers;  // taken in order; none left: the dialog is cancelled
  bool yesNoAnswer = true;

  void MessageBox(Kind kind, const QString& text) override { boxes.push_back({kind, text}); }
  bool YesNo(const QString& text) override {
    questions << text;
    return yesNoAnswer;
  }
  QString FileName(const FileDialogSpec& spec) override {
    fileDialogs.push_back(spec);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
  }

  QStringList Texts() const {
    QStringList texts;
    for (const Box& b : boxes) texts << b.text;
    return texts;
  }
  QStringList Errors() const {
    QStringList texts;
    for (const Box& b : boxes)
      if (b.kind == Kind::Error) texts << b.text;
    return texts;
  }
};

}  // namespace quelmix::testing
