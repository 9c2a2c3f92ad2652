#include "gui/panes/DirectoryPane.h"

#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/kit/Colours.h"
#include "gui/kit/Dialogs.h"
#include "core/common/QuelmixError.h"
#include "core/common/SettingsFile.h"

namespace quelmix {

namespace {

QWidget* strip(QWidget* parent, const char* name, int height) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  panel->setFixedHeight(height);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return panel;
}

// ImageList1's one picture: a green circular arrow.
QIcon refreshIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 128, 0), 2));
  p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
  QPainterPath head;
  head.moveTo(8, 0);
  head.lineTo(12, 3);
  head.lineTo(8, 6);
  head.closeSubpath();
  p.fillPath(head, QColor(0, 128, 0));
  return QIcon(pm);
}

// Volumes a user keeps files on: the root, block devices and network shares; not the kernel's
// pseudo file systems or read-only snap images.
bool realVolume(const QStorageInfo& v) {
  if (!v.isValid() || !v.isReady()) return false;
  if (v.rootPath() == "/") return true;
  const QByteArray type = v.fileSystemType();
  if (type == "squashfs") return false;
  if (v.device().startsWith("/dev/")) return true;
  return type.startsWith("nfs") || type == "cifs" || type == "smb3" || type.startsWith("fuse.");
}

}  // namespace

// ---- The folder tree

struct FolderTreeModel::Node {
  QString name;  // the root: its whole path
  Node* parent = nullptr;
  int row = 0;
  bool listed = false;
  bool listing = false;  // on the listing thread
  std::vector<std::unique_ptr<Node>> children;

  QString path() const {
    if (!parent) return name;
    const QString above = parent->path();
    return above.endsWith('/') ? above + name : above + '/' + name;
  }
};

namespace {

// Only the names of sub-folders; the file system tells a folder from a file as it lists them,
// so the files beside them cost no question each.
QStringList subFolderNames(const QString& path) {
  return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

}  // namespace

FolderTreeModel::FolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(std::make_unique<Node>()),
      folderIcon_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {
  lister_.setMaxThreadCount(1);
}

FolderTreeModel::~FolderTreeModel() {
  // Listings not yet started are dropped; the one under way ends before the tree goes (its
  // answer, posted to the tree, goes with it).
  lister_.clear();
  lister_.waitForDone();
}

void FolderTreeModel::setRoot(const QString& root) {
  beginResetModel();
  ++generation_;
  lister_.clear();
  root_ = std::make_unique<Node>();
  root_->name = root;
  endResetModel();
}

QString FolderTreeModel::root() const { return root_->name; }

void FolderTreeModel::list(Node* node) {
  if (node->listed) return;
  takeListing(node, subFolderNames(node->path()));
}

void FolderTreeModel::listLater(Node* node) {
  if (node->listed || node->listing) return;
  node->listing = true;
  const QString path = node->path();
  const quint64 generation = generation_;
  lister_.start([this, node, path, generation] {
    const QStringList names = subFolderNames(path);
    QMetaObject::invokeMethod(
        this,
        [this, node, names, generation] {
          if (generation != generation_) return;  // the tree was made afresh meanwhile: node is gone
          node->listing = false;
          if (node->listed) return;  // listed meanwhile, on the way to a folder asked for by its path
          takeListing(node, names);
          const QModelIndex at = indexOf(node);
          // No sub-folders after all: the view drops the folder's expand mark.
          if (names.isEmpty() && at.isValid()) emit dataChanged(at, at);
          emit folderListed(at);
        },
        Qt::QueuedConnection);
  });
}

void FolderTreeModel::takeListing(Node* node, const QStringList& names) {
  node->listed = true;
  if (names.isEmpty()) return;
  const QModelIndex at = indexOf(node);
  beginInsertRows(at, 0, int(names.size()) - 1);
  for (const QString& name : names) {
    auto child = std::make_unique<Node>();
    child->name = name;
    child->parent = node;
    child->row = int(node->children.size());
    node->children.push_back(std::move(child));
  }
  endInsertRows();
}

bool FolderTreeModel::listing(const QModelIndex& folder) const { return nodeOf(folder)->listing; }

void FolderTreeModel::finishListings() {
  lister_.waitForDone();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

QModelIndex FolderTreeModel::index(const QString& path) {
  const QString root = QDir::cleanPath(root_->name);
  const QString clean = QDir::cleanPath(path);
  const QString prefix = root.endsWith('/') ? root : root + '/';
  if (!clean.startsWith(prefix)) return {};
  Node* node = root_.get();
  for (const QString& part : clean.mid(prefix.size()).split('/', Qt::SkipEmptyParts)) {
    list(node);
    const auto it = std::find_if(node->children.begin(), node->children.end(),
                                 [&](const std::unique_ptr<Node>& c) { return c->name == part; });
    if (it == node->children.end()) return {};
    node = it->get();
  }
  return indexOf(node);
}

QString FolderTreeModel::filePath(const QModelIndex& index) const {
  Node* node = nodeOf(index);
  return node ? node->path() : QString();
}

FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex FolderTreeModel::indexOf(Node* node) const {
  return node == root_.get() ? QModelIndex() : createIndex(node->row, 0, node);
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = nodeOf(parent);
  if (column != 0 || row < 0 || row >= int(node->children.size())) return {};
  return createIndex(row, 0, node->children[std::size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& index) const {
  const Node* node = index.isValid() ? nodeOf(index) : nullptr;
  return node && node->parent ? indexOf(node->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const { return int(nodeOf(parent)->children.size()); }

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

// A folder not yet listed may hold folders: it shows as one that can be opened until it is.
bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* node = nodeOf(parent);
  return !node->listed || !node->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  const Node* node = nodeOf(parent);
  return !node->listed && !node->listing;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) { listLater(nodeOf(parent)); }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return nodeOf(index)->name;
  if (role == Qt::DecorationRole) return folderIcon_;
  return {};
}

// ---- The pane

DirectoryPane::DirectoryPane(QWidget* owner) : Pane(owner) {
  setObjectName("TfrmDirectory");
  groupFrame->setTitle("");
  selected_ = QDir::currentPath();
  createWidgets();
  fillDrives();
  showSelected();
}

void DirectoryPane::createWidgets() {
  auto* client = new QVBoxLayout(clientArea);
  client->setContentsMargins(0, 0, 0, 0);
  client->setSpacing(0);

  toolStrip_ = strip(clientArea, "pnlUnderToolbar", 27);
  toolBar_ = new QToolBar(toolStrip_);
  toolBar_->setObjectName("ToolBar1");
  toolBar_->setIconSize(QSize(16, 16));
  toolBar_->setMovable(false);  // docked in a pane: there is nowhere to move it to
  toolStrip_->layout()->addWidget(toolBar_);
  QAction* spacer = toolBar_->addSeparator();
  spacer->setObjectName("ToolButton2");
  autoRead_ = new QCheckBox("Auto-Refresh", toolBar_);
  autoRead_->setObjectName("chkAutoRead");
  autoRead_->setFont(QFont("Arial", 8));
  setTextColour(autoRead_, kBlack);
  autoRead_->setChecked(true);  // at every start; not saved
  toolBar_->addWidget(autoRead_);
  refreshButton_ = new QToolButton(toolBar_);
  refreshButton_->setObjectName("tbtnRefresh");
  refreshButton_->setIcon(refreshIcon());
  refreshButton_->setToolTip("Read Game List.");
  toolBar_->addWidget(refreshButton_);
  connect(refreshButton_, &QToolButton::clicked, this, [this] { readGameList(); });

  driveStrip_ = strip(clientArea, "pnlUnderDrive", 22);
  drives_ = new QComboBox(driveStrip_);
  drives_->setObjectName("DriveComboBox1");
  driveStrip_->layout()->addWidget(drives_);  // always the strip's full width
  connect(drives_, qOverload<int>(&QComboBox::activated), this, [this](int i) { chooseDrive(i); });

  folders_ = new FolderTreeModel(this);
  folders_->setObjectName("folderModel");
  folderTree_ = new QTreeView(clientArea);
  folderTree_->setObjectName("DirectoryListBox1");
  folderTree_->setModel(folders_);
  folderTree_->setHeaderHidden(true);
  // The pane is narrow and deep folders are indented far: the column takes its names' width and
  // the tree scrolls sideways to them, instead of cutting them down to "..." at the pane's edge.
  folderTree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  folderTree_->header()->setStretchLastSection(false);
  folderTree_->setUniformRowHeights(true);
  // A squeezed pane keeps its tool bar whole; the tree gives way down to a few rows.
  folderTree_->setMinimumHeight(heightForRows(*folderTree_, kSmallestRows));
  folderTree_->setExpandsOnDoubleClick(false);
  folderTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  folderTree_->installEventFilter(this);
  connect(folderTree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { openFolder(index); });
  connect(folders_, &FolderTreeModel::folderListed, this,
          [this](const QModelIndex& folder) { showSubFolders(folder); });

  selectedStrip_ = strip(clientArea, "pnlBottom", 19);
  selectedLabel_ = new QLabel("SELECTD DIR", selectedStrip_);
  selectedLabel_->setObjectName("lblSelectedDir");
  selectedLabel_->setFont(QFont("Arial", 8));
  setTextColour(selectedLabel_, kMaroon);
  selectedStrip_->layout()->addWidget(selectedLabel_);

  client->addWidget(toolStrip_);
  client->addWidget(driveStrip_);
  client->addWidget(folderTree_, 1);
  client->addWidget(selectedStrip_);
}

void DirectoryPane::fillDrives() {
  drives_->clear();
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!realVolume(v)) continue;
    QString text = v.rootPath();
    const QString name = v.name().isEmpty() ? v.displayName() : v.name();
    if (!name.isEmpty() && name != v.rootPath()) text += " [" + name + "]";
    drives_->addItem(text, v.rootPath());
  }
}

int DirectoryPane::driveOf(const QString& directory) const {
  int best = -1;
  qsizetype bestLength = -1;
  for (int i = 0; i < drives_->count(); ++i) {
    const QString root = drives_->itemData(i).toString();
    const bool inside = directory == root || directory.startsWith(root.endsWith('/') ? root : root + '/');
    if (inside && root.size() > bestLength) {
      best = i;
      bestLength = root.size();
    }
  }
  return best;
}

void DirectoryPane::showSelected() {
  const int drive = driveOf(selected_);
  drives_->setCurrentIndex(drive);
  const QString root = drive >= 0 ? drives_->itemData(drive).toString() : QString("/");
  lastOnDrive_.insert(root, selected_);
  folders_->setRoot(root);
  const QModelIndex here = folders_->index(selected_);
  // Its sub-folders are listed from now on, not from the tree's first layout (a pane not yet
  // shown lays out later).
  folders_->fetchMore(here);
  for (QModelIndex up = here.parent(); up.isValid(); up = up.parent()) folderTree_->expand(up);
  folderTree_->expand(here);
  folderTree_->setCurrentIndex(here);
  folderTree_->scrollTo(here);
  // The tree lays its rows out and sizes its column later; the name is brought in view after that.
  QTimer::singleShot(0, this, [this] { keepSelectedNameInView(); });
}

void DirectoryPane::showSubFolders(const QModelIndex& folder) {
  // The selected folder's sub-folders have come: as many as fit are brought into view below it,
  // the folder itself kept in view.
  if (folder != folderTree_->currentIndex()) return;
  const int count = folders_->rowCount(folder);
  if (count == 0) return;
  folderTree_->scrollTo(folders_->index(count - 1, 0, folder));
  folderTree_->scrollTo(folder);
}

void DirectoryPane::keepSelectedNameInView() {
  QTreeView* tree = folderTree_;
  const QModelIndex here = tree->currentIndex();
  if (!here.isValid()) return;
  tree->doItemsLayout();
  tree->header()->resizeSections(QHeaderView::ResizeToContents);
  // scrollTo() brings the row in view, not its name: a deep folder's name starts past the
  // narrow pane's edge. Scroll sideways to it, one level of indentation kept before it, unless
  // its start is already in view (a folder clicked on does not make the tree jump).
  const int left = tree->visualRect(here).left();
  const int enough = std::min(tree->viewport()->width() / 2, 3 * tree->indentation());
  if (left >= 0 && left <= tree->viewport()->width() - enough) return;
  QScrollBar* sideways = tree->horizontalScrollBar();
  sideways->setValue(sideways->value() + left - tree->indentation());
}

QString DirectoryPane::directory() const { return selected_; }

bool DirectoryPane::setDirectory(const QString& directory) {
  if (directory.isEmpty() || directory.compare(selected_, Qt::CaseInsensitive) == 0) return false;
  const QFileInfo info(directory);
  if (!info.isDir() || !info.isExecutable()) {
    infoBox(this, "Directory " + directory + " not found.");
    return false;
  }
  selected_ = QDir::cleanPath(info.absoluteFilePath());
  showSelected();
  directoryChanged();
  return true;
}

void DirectoryPane::readFolder(const QString& directory) {
  if (directory.isEmpty()) return;
  if (directory.compare(selected_, Qt::CaseInsensitive) != 0) {
    if (!setDirectory(directory)) return;
    if (autoRead_->isChecked()) return;  // the change has read it
  }
  refreshButton_->click();
}

void DirectoryPane::readCurrentFolder() {
  const QModelIndex current = folderTree_->currentIndex();
  if (current.isValid()) readFolder(folders_->filePath(current));
}

bool DirectoryPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == folderTree_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      readCurrentFolder();
      return true;
    }
  }
  return Pane::eventFilter(watched, event);
}

void DirectoryPane::directoryChanged() {
  selectedLabel_->setText(selected_);
  if (autoRead_->isChecked()) refreshButton_->click();
}

void DirectoryPane::readGameList() {
  if (onRefreshGameList) onRefreshGameList();
}

void DirectoryPane::chooseDrive(int index) {
  if (index < 0) return;
  const QString root = drives_->itemData(index).toString();
  QString target = lastOnDrive_.value(root, root);
  // A volume that is not ready, or whose last folder has gone: its root, and no message.
  if (!QFileInfo(target).isDir()) target = root;
  if (!QFileInfo(target).isDir()) {
    showSelected();
    return;
  }
  setDirectory(target);
}

void DirectoryPane::openFolder(const QModelIndex& index) {
  if (index.isValid()) setDirectory(folders_->filePath(index));
}

void DirectoryPane::saveSettings(SettingsFile& settings) {
  settings.writeString("DIRECTORY", "CurrentDir", directory());
}

void DirectoryPane::loadSettings(SettingsFile& settings) {
  const QString start = QCoreApplication::applicationDirPath() + "/";
  QString directory;
  try {
    directory = settings.readString("DIRECTORY", "CurrentDir", start);
  } catch (const QuelmixError&) {
    // A value that is no text: the start directory, and the main window says why.
    setDirectory(start);
    throw;
  }
  try {
    setDirectory(directory);
  } catch (...) {
    // As a start directory that is not there: the pane shows the start directory.
  }
  // The window opens with the tree whole: the listing ran beside the start's read of the games,
  // which takes longer, so this rarely waits.
  folders_->finishListings();
}

}  // namespace quelmix
