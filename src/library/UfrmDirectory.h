#pragma once
#include <QHash>
#include <QString>
#include <functional>

#include "app/UfrmQuelmPane.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QModelIndex;
class QToolBar;
class QToolButton;
class QTreeView;

namespace quelmix {

// The directory pane: chooses the directory whose games the list shows. It never reads the
// directory itself; its refresh button asks the main window for a read.
class TfrmDirectory : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmDirectory(QWidget* owner = nullptr);

  QString GetDirectory() const;
  // Empty, or the selected directory letter case aside: nothing happens. A directory that cannot
  // be opened: "Directory X not found." and the old one stays. Otherwise it becomes the selected
  // directory and the change handler runs.
  void SetDirectory(const QString& directory);

  void SaveSettings(TRegIniFile& settings) override;
  void LoadSettings(TRegIniFile& settings) override;

  // Event handlers.
  void DirectoryOutline1Change();
  void tbtnRefreshClick();
  void DriveComboBox1Change(int index);
  void DirectoryListBox1DblClick(const QModelIndex& index);

  // What the refresh button runs instead of the main window's executeRefreshGameList (tests,
  // or a window without a main window).
  std::function<void()> OnRefreshGameList;

  QWidget* pnlUnderToolbar = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QCheckBox* chkAutoRead = nullptr;
  QToolButton* tbtnRefresh = nullptr;
  QWidget* pnlUnderDrive = nullptr;
  QComboBox* DriveComboBox1 = nullptr;  // mounted volumes, by their root folder
  QTreeView* DirectoryListBox1 = nullptr;
  QFileSystemModel* folderModel = nullptr;
  QWidget* pnlBottom = nullptr;
  QLabel* lblSelectedDir = nullptr;

private:
  void CreateWidgets();
  void FillDrives();
  void ShowSelected();
  int DriveOf(const QString& directory) const;

  QString selected_;
  QHash<QString, QString> lastOnDrive_;  // volume root -> last directory selected on it
};

}  // namespace quelmix
