#pragma once
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "link/MessageColours.h"

class QAbstractItemView;
class QGroupBox;

namespace quelmix {

class SettingsFile;

// The message callback every pane holds; empty until the main window sets it.
using StatusMessageHandler = std::function<void(MessageColour, const QString&)>;

// Base of the six panes: a framed group box with 4-pixel margins inside and out, docked into
// one host panel of the main window and kept filling it.
class Pane : public QWidget {
  Q_OBJECT
public:
  explicit Pane(QWidget* owner = nullptr);
  ~Pane() override;

  // Makes the pane a borderless child filling hostPanel and follows the panel's size.
  template <class Pane, class... Args>
  static Pane* createDocked(QWidget* owner, QWidget* hostPanel, Args&&... args) {
    auto* pane = new Pane(owner, std::forward<Args>(args)...);
    pane->dock(hostPanel);
    return pane;
  }
  // Each host panel re-fits one pane: docking a second pane takes the resize handling over.
  void dock(QWidget* hostPanel);

  // Runs the hide and then the show handler: at every change of the host panel's size while
  // the window is visible.
  void refit();

  void statusMessage(MessageColour colour, const QString& text);
  StatusMessageHandler onStatusMessage;
  // The reason behind a failure line that follows it: kept in the message history only, so
  // the pane still ends on the failure line itself.
  void statusDetail(MessageColour colour, const QString& text);
  StatusMessageHandler onStatusDetail;

  virtual void saveSettings(SettingsFile& settings);
  virtual void loadSettings(SettingsFile& settings);

  // The colour of the frame's caption (blue unless the pane says otherwise).
  void setCaptionColour(const QColor& colour);
  QColor captionColour() const;

  // The size at which every tool bar of the pane that holds tool buttons shows all its tool
  // buttons, none of them moved into the bar's overflow menu; the host panel is kept at least
  // this large. everyItem: the labels and boxes after the last button too.
  QSize toolBarsMinimumSize(bool everyItem = false);
  // The pane's width at which its frame's caption shows whole.
  int captionWidth() const;

  QWidget* hostPanel() const { return host_; }
  // The pane whose Refit the panel's size changes run, or nullptr.
  static Pane* resizeHandlerOf(const QWidget* hostPanel);

  QWidget* topSpacer = nullptr;
  QGroupBox* groupFrame = nullptr;
  QWidget* rightSpacer = nullptr;
  QWidget* leftSpacer = nullptr;
  QWidget* bottomSpacer = nullptr;
  QWidget* clientArea = nullptr;

signals:
  // Emitted after the show / hide handler ran, so that others can follow re-fits.
  void shown();
  void hidden();

protected:
  // The form's show and hide handlers: at the first show of the main window and at every Refit.
  virtual void paneShown() {}
  virtual void paneHidden() {}

  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void runShowHandler();
  void runHideHandler();

  QPointer<QWidget> host_;
};

// The height at which the view shows rows of its rows whole: its header, its frame and room
// for a sideways scroll bar included. Measured from the view's font and icons, so it holds
// before the view has any rows.
int heightForRows(const QAbstractItemView& view, int rows);
// The rows every list of the window shows, even at the window's smallest size.
inline constexpr int kSmallestRows = 3;

}  // namespace quelmix
