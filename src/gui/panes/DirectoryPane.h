#pragma once
#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <vector>

#include "gui/kit/Pane.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QModelIndex;
class QToolBar;
class QToolButton;
class QTreeView;

namespace quelmix {

// The folders under one root folder, as a tree: folders only, each listed when the tree first
// needs its sub-folders, and not watched afterwards. A ROM folder holds thousands of files
// beside its few sub-folders: a folder opened in the tree is listed on a thread of its own, and
// its rows come when the listing is done; only the folders on the way to one that is asked for
// by its path are listed at once. An idle tree costs nothing.
class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  explicit FolderTreeModel(QObject* parent = nullptr);
  ~FolderTreeModel() override;  // waits for a listing under way

  // Forgets every listing: the tree shows root's sub-folders, listed afresh.
  void setRoot(const QString& root);
  QString root() const;
  // The folder at path (listing the folders on the way); invalid when path is the root itself
  // or not under it.
  QModelIndex index(const QString& path);
  QString filePath(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Whether the folder's listing is under way on the listing thread.
  bool listing(const QModelIndex& folder) const;
  // Waits for the listings under way and puts their folders in the tree now.
  void finishListings();

signals:
  // The listing thread's sub-folders of folder are in the tree (none, or their rows inserted).
  void folderListed(const QModelIndex& folder);

private:
  struct Node;
  Node* nodeOf(const QModelIndex& index) const;
  QModelIndex indexOf(Node* node) const;
  // Lists node's sub-folders now, on this thread.
  void list(Node* node);
  // Lists them on the listing thread; the rows come later.
  void listLater(Node* node);
  void takeListing(Node* node, const QStringList& names);

  std::unique_ptr<Node> root_;
  QIcon folderIcon_;
  quint64 generation_ = 0;  // a new root: listings started before it are dropped
  QThreadPool lister_;      // one thread, one folder at a time
};

// The directory pane: chooses the directory whose games the list shows. It never reads the
// directory itself; its refresh button asks for a read through onRefreshGameList.
class DirectoryPane : public Pane {
  Q_OBJECT
public:
  explicit DirectoryPane(QWidget* owner = nullptr);

  QString directory() const;
  // Empty, or the selected directory letter case aside: nothing happens. A directory that cannot
  // be opened: "Directory X not found." and the old one stays. Otherwise it becomes the selected
  // directory and the change handler runs; only then true.
  bool setDirectory(const QString& directory);
  // Selects directory and reads it as "Read Game List." does, once: Return in the folder tree
  // and the main window's Open Folder... One that cannot be opened is not read.
  void readFolder(const QString& directory);

  void saveSettings(SettingsFile& settings) override;
  void loadSettings(SettingsFile& settings) override;

  // The refresh button: asks for a read of the selected directory.
  void readGameList();
  // A double click in the folder tree selects that folder.
  void openFolder(const QModelIndex& index);

  // What the refresh button runs, set by the main window: the game list reads the directory.
  std::function<void()> onRefreshGameList;

  FolderTreeModel* folderModel() const { return folders_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void createWidgets();
  void fillDrives();
  void showSelected();
  void directoryChanged();
  void chooseDrive(int index);
  // Return in the folder tree.
  void readCurrentFolder();
  // Scrolls the tree sideways so that the selected folder's name can be read.
  void keepSelectedNameInView();
  void showSubFolders(const QModelIndex& folder);
  int driveOf(const QString& directory) const;

  QWidget* toolStrip_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QCheckBox* autoRead_ = nullptr;
  QToolButton* refreshButton_ = nullptr;
  QWidget* driveStrip_ = nullptr;
  QComboBox* drives_ = nullptr;  // mounted volumes, by their root folder
  QTreeView* folderTree_ = nullptr;
  FolderTreeModel* folders_ = nullptr;
  QWidget* selectedStrip_ = nullptr;
  QLabel* selectedLabel_ = nullptr;
  QString selected_;
  QHash<QString, QString> lastOnDrive_;  // volume root -> last directory selected on it
};

}  // namespace quelmix
