#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "gui/kit/Dialogs.h"
#include "support/QtPrinters.h"

namespace quelmix::test {

// Answers every box and file dialog without a person and remembers what was asked.
// Installed for its lifetime.
class ScriptedDialogs : public DialogAnswerer {
public:
  ScriptedDialogs() { setDialogAnswerer(this); }
  ~ScriptedDialogs() override { setDialogAnswerer(nullptr); }
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  struct Box {
    Kind kind;
    QString text;
  };
  std::vector<Box> boxes;
  QStringList questions;  // the Yes/No texts asked
  std::vector<FileDialogSpec> fileDialogs;

  QStringList fileAnswers;        // taken in order; none left: the dialog is cancelled
  std::deque<bool> yesNoAnswers;  // taken in order; none left: yesNoAnswer
  bool yesNoAnswer = true;
  QStringList textLabels;     // the labels of the text questions asked
  QStringList textAnswers;    // taken in order; none left: cancelled
  QStringList folderTitles;   // the titles of the folder dialogs shown
  QStringList folderAnswers;  // taken in order; none left: cancelled

  void messageBox(Kind kind, const QString& text) override { boxes.push_back({kind, text}); }
  bool yesNo(const QString& text) override {
    questions << text;
    if (yesNoAnswers.empty()) return yesNoAnswer;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
  QString text(const QString& label, const QString&) override {
    textLabels << label;
    return textAnswers.isEmpty() ? QString() : textAnswers.takeFirst();
  }
  QString folder(const QString& title, const QString&) override {
    folderTitles << title;
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
  }
  QString fileName(const FileDialogSpec& spec) override {
    fileDialogs.push_back(spec);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
  }

  // The texts of the boxes shown, in order: all of them, the errors, the others.
  QStringList texts() const {
    return textsWhere([](Kind) { return true; });
  }
  QStringList errors() const {
    return textsWhere([](Kind k) { return k == Kind::Error; });
  }
  QStringList infos() const {
    return textsWhere([](Kind k) { return k != Kind::Error; });
  }

private:
  template <typename Keep>
  QStringList textsWhere(Keep keep) const {
    QStringList texts;
    for (const Box& b : boxes)
      if (keep(b.kind)) texts << b.text;
    return texts;
  }
};

}  // namespace quelmix::test
