#pragma once
#include <QWidget>
#include <memory>

class QLabel;
class QTimer;

namespace quelmix {

// A magnifying glass searching over a page, looping frames 0 to 23 while it is on screen.
class BusyAnimation : public QWidget {
  Q_OBJECT
public:
  static constexpr int kFrames = 24;
  explicit BusyAnimation(QWidget* parent = nullptr);
  int frame() const { return frame_; }
  void step();  // the next frame; after the last comes the first

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QTimer* timer_ = nullptr;
  int frame_ = 0;
};

// "Please Wait - Reading Game List..." shown by the game list for the length of one read.
// Created with no owner, shown non-modal, freed when the read completes.
class PleaseWaitDialog : public QWidget {
  Q_OBJECT
public:
  explicit PleaseWaitDialog(QWidget* parent = nullptr);

  // Creates the window and shows it; the read frees it (it leaves the screen) when it is done.
  static std::unique_ptr<PleaseWaitDialog> showForRead();
  // Whether the window has been painted and its picture handed to the screen.
  bool isDrawn() const { return drawn_; }

signals:
  // Once, after the first paint has reached the screen.
  void drawn();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void createWidgets();

  QLabel* message_ = nullptr;
  BusyAnimation* animation_ = nullptr;
  bool painted_ = false;
  bool drawn_ = false;
};

}  // namespace quelmix
