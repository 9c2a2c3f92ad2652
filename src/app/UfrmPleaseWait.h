#pragma once
#include <QWidget>
#include <memory>

class QLabel;
class QTimer;

namespace quelmix {

// A magnifying glass searching over a page, looping frames 0 to 23 while it is on screen.
class TBusyAnimation : public QWidget {
  Q_OBJECT
public:
  static constexpr int kFrames = 24;
  explicit TBusyAnimation(QWidget* parent = nullptr);
  int Frame() const { return frame_; }
  void Step();  // the next frame; after the last comes the first

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QTimer* timer_ = nullptr;
  int frame_ = 0;
};

// "Please Wait - Reading Game List..." shown by the game list for the length of one read.
// Created with no owner, shown non-modal, freed when the read completes.
class TfrmPleaseWait : public QWidget {
  Q_OBJECT
public:
  explicit TfrmPleaseWait(QWidget* parent = nullptr);

  // Creates the window and shows it; the read frees it (it leaves the screen) when it is done.
  static std::unique_ptr<TfrmPleaseWait> ShowForRead();
  // Whether the window has been painted and its picture handed to the screen.
  bool IsDrawn() const { return drawn_; }

  QLabel* Panel1 = nullptr;
  TBusyAnimation* Animate1 = nullptr;

signals:
  // Once, after the first paint has reached the screen.
  void Drawn();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void FormCreate();
  bool painted_ = false;
  bool drawn_ = false;
};

}  // namespace quelmix
