#include "library/UfrmDirectory.h"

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

#include "app/GuiColours.h"
#include "app/GuiDialogs.h"
#include "common/QuelmixError.h"
#include "common/RegIniFile.h"
#include "app/UfrmMain.h"

namespace quelmix {

namespace {

// A squeezed pane keeps its tool bar whole; the list gives way down to about a row.
constexpr int kSmallestList = 24;

QWidget* Strip(QWidget* parent, const char* name, int height) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  panel->setFixedHeight(height);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return panel;
}

// ImageList1's one picture: a green circular arrow.
QIcon RefreshIcon() {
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
bool RealVolume(const QStorageInfo& v) {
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

  QString Path() const {
    if (!parent) return name;
    const QString above = parent->Path();
    return above.endsWith('/') ? above + name : above + '/' + name;
  }
};

namespace {

// Only the names of sub-folders; the file system tells a folder from a file as it lists them,
// so the files beside them cost no question each.
QStringList SubFolderNames(const QString& path) {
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

void FolderTreeModel::SetRoot(const QString& root) {
  beginResetModel();
  ++generation_;
  lister_.clear();
  root_ = std::make_unique<Node>();
  root_->name = root;
  endResetModel();
}

QString FolderTreeModel::Root() const { return root_->name; }

void FolderTreeModel::List(Node* node) {
  if (node->listed) return;
  TakeListing(node, SubFolderNames(node->Path()));
}

void FolderTreeModel::ListLater(Node* node) {
  if (node->listed || node->listing) return;
  node->listing = true;
  const QString path = node->Path();
  const quint64 generation = generation_;
  lister_.start([this, node, path, generation] {
    const QStringList names = SubFolderNames(path);
    QMetaObject::invokeMethod(this, [this, node, names, generation] {
      if (generation != generation_) return;  // the tree was made afresh meanwhile: node is gone
      node->listing = false;
      if (node->listed) return;  // listed meanwhile, on the way to a folder asked for by its path
      TakeListing(node, names);
      const QModelIndex at = IndexOf(node);
      // No sub-folders after all: the view drops the folder's expand mark.
      if (names.isEmpty() && at.isValid()) emit dataChanged(at, at);
      emit FolderListed(at);
    }, Qt::QueuedConnection);
  });
}

void FolderTreeModel::TakeListing(Node* node, const QStringList& names) {
  node->listed = true;
  if (names.isEmpty()) return;
  const QModelIndex at = IndexOf(node);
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

bool FolderTreeModel::Listing(const QModelIndex& folder) const { return NodeOf(folder)->listing; }

void FolderTreeModel::FinishListings() {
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
    List(node);
    const auto it = std::find_if(node->children.begin(), node->children.end(),
                                 [&](const std::unique_ptr<Node>& c) { return c->name == part; });
    if (it == node->children.end()) return {};
    node = it->get();
  }
  return IndexOf(node);
}

QString FolderTreeModel::filePath(const QModelIndex& index) const {
  Node* node = NodeOf(index);
  return node ? node->Path() : QString();
}

FolderTreeModel::Node* FolderTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex FolderTreeModel::IndexOf(Node* node) const {
  return node == root_.get() ? QModelIndex() : createIndex(node->row, 0, node);
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  if (column != 0 || row < 0 || row >= int(node->children.size())) return {};
  return createIndex(row, 0, node->children[std::size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& index) const {
  const Node* node = index.isValid() ? NodeOf(index) : nullptr;
  return node && node->parent ? IndexOf(node->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const { return int(NodeOf(parent)->children.size()); }

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

// A folder not yet listed may hold folders: it shows as one that can be opened until it is.
bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  return !node->listed || !node->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  return !node->listed && !node->listing;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) { ListLater(NodeOf(parent)); }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return NodeOf(index)->name;
  if (role == Qt::DecorationRole) return folderIcon_;
  return {};
}

// ---- The pane

TfrmDirectory::TfrmDirectory(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmDirectory");
  pnlUnderClient->setTitle("");
  selected_ = QDir::currentPath();
  CreateWidgets();
  FillDrives();
  ShowSelected();
}

void TfrmDirectory::CreateWidgets() {
  auto* client = new QVBoxLayout(pnlClient);
  client->setContentsMargins(0, 0, 0, 0);
  client->setSpacing(0);

  pnlUnderToolbar = Strip(pnlClient, "pnlUnderToolbar", 27);
  ToolBar1 = new QToolBar(pnlUnderToolbar);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setMovable(false);  // docked in a pane: there is nowhere to move it to
  pnlUnderToolbar->layout()->addWidget(ToolBar1);
  QAction* spacer = ToolBar1->addSeparator();
  spacer->setObjectName("ToolButton2");
  chkAutoRead = new QCheckBox("Auto-Refresh", ToolBar1);
  chkAutoRead->setObjectName("chkAutoRead");
  chkAutoRead->setFont(QFont("Arial", 8));
  SetTextColour(chkAutoRead, kBlack);
  chkAutoRead->setChecked(true);  // at every start; not saved
  ToolBar1->addWidget(chkAutoRead);
  tbtnRefresh = new QToolButton(ToolBar1);
  tbtnRefresh->setObjectName("tbtnRefresh");
  tbtnRefresh->setIcon(RefreshIcon());
  tbtnRefresh->setToolTip("Read Game List.");
  ToolBar1->addWidget(tbtnRefresh);
  connect(tbtnRefresh, &QToolButton::clicked, this, [this] { tbtnRefreshClick(); });

  pnlUnderDrive = Strip(pnlClient, "pnlUnderDrive", 22);
  DriveComboBox1 = new QComboBox(pnlUnderDrive);
  DriveComboBox1->setObjectName("DriveComboBox1");
  pnlUnderDrive->layout()->addWidget(DriveComboBox1);  // always the strip's full width
  connect(DriveComboBox1, qOverload<int>(&QComboBox::activated), this, [this](int i) { DriveComboBox1Change(i); });

  folderModel = new FolderTreeModel(this);
  folderModel->setObjectName("folderModel");
  DirectoryListBox1 = new QTreeView(pnlClient);
  DirectoryListBox1->setObjectName("DirectoryListBox1");
  DirectoryListBox1->setModel(folderModel);
  DirectoryListBox1->setHeaderHidden(true);
  // The pane is narrow and deep folders are indented far: the column takes its names' width and
  // the tree scrolls sideways to them, instead of cutting them down to "..." at the pane's edge.
  DirectoryListBox1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  DirectoryListBox1->header()->setStretchLastSection(false);
  DirectoryListBox1->setUniformRowHeights(true);
  DirectoryListBox1->setMinimumHeight(kSmallestList);
  DirectoryListBox1->setExpandsOnDoubleClick(false);
  DirectoryListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DirectoryListBox1->installEventFilter(this);
  connect(DirectoryListBox1, &QTreeView::doubleClicked, this,
          [this](const QModelIndex& index) { DirectoryListBox1DblClick(index); });
  connect(folderModel, &FolderTreeModel::FolderListed, this, [this](const QModelIndex& folder) { ShowSubFolders(folder); });

  pnlBottom = Strip(pnlClient, "pnlBottom", 19);
  lblSelectedDir = new QLabel("SELECTD DIR", pnlBottom);
  lblSelectedDir->setObjectName("lblSelectedDir");
  lblSelectedDir->setFont(QFont("Arial", 8));
  SetTextColour(lblSelectedDir, kMaroon);
  pnlBottom->layout()->addWidget(lblSelectedDir);

  client->addWidget(pnlUnderToolbar);
  client->addWidget(pnlUnderDrive);
  client->addWidget(DirectoryListBox1, 1);
  client->addWidget(pnlBottom);
}

void TfrmDirectory::FillDrives() {
  DriveComboBox1->clear();
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!RealVolume(v)) continue;
    QString text = v.rootPath();
    const QString name = v.name().isEmpty() ? v.displayName() : v.name();
    if (!name.isEmpty() && name != v.rootPath()) text += " [" + name + "]";
    DriveComboBox1->addItem(text, v.rootPath());
  }
}

int TfrmDirectory::DriveOf(const QString& directory) const {
  int best = -1;
  qsizetype bestLength = -1;
  for (int i = 0; i < DriveComboBox1->count(); ++i) {
    const QString root = DriveComboBox1->itemData(i).toString();
    const bool inside = directory == root || directory.startsWith(root.endsWith('/') ? root : root + '/');
    if (inside && root.size() > bestLength) {
      best = i;
      bestLength = root.size();
    }
  }
  return best;
}

void TfrmDirectory::ShowSelected() {
  const int drive = DriveOf(selected_);
  DriveComboBox1->setCurrentIndex(drive);
  const QString root = drive >= 0 ? DriveComboBox1->itemData(drive).toString() : QString("/");
  lastOnDrive_.insert(root, selected_);
  folderModel->SetRoot(root);
  const QModelIndex here = folderModel->index(selected_);
  // Its sub-folders are listed from now on, not from the tree's first layout (a pane not yet
  // shown lays out later).
  folderModel->fetchMore(here);
  for (QModelIndex up = here.parent(); up.isValid(); up = up.parent()) DirectoryListBox1->expand(up);
  DirectoryListBox1->expand(here);
  DirectoryListBox1->setCurrentIndex(here);
  DirectoryListBox1->scrollTo(here);
  // The tree lays its rows out and sizes its column later; the name is brought in view after that.
  QTimer::singleShot(0, this, [this] { KeepSelectedNameInView(); });
}

void TfrmDirectory::ShowSubFolders(const QModelIndex& folder) {
  // The selected folder's sub-folders have come: as many as fit are brought into view below it,
  // the folder itself kept in view.
  if (folder != DirectoryListBox1->currentIndex()) return;
  const int count = folderModel->rowCount(folder);
  if (count == 0) return;
  DirectoryListBox1->scrollTo(folderModel->index(count - 1, 0, folder));
  DirectoryListBox1->scrollTo(folder);
}

void TfrmDirectory::KeepSelectedNameInView() {
  QTreeView* tree = DirectoryListBox1;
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

QString TfrmDirectory::GetDirectory() const { return selected_; }

bool TfrmDirectory::SetDirectory(const QString& directory) {
  if (directory.isEmpty() || directory.compare(selected_, Qt::CaseInsensitive) == 0) return false;
  const QFileInfo info(directory);
  if (!info.isDir() || !info.isExecutable()) {
    InfoBox(this, "Directory " + directory + " not found.");
    return false;
  }
  selected_ = QDir::cleanPath(info.absoluteFilePath());
  ShowSelected();
  DirectoryOutline1Change();
  return true;
}

void TfrmDirectory::ReadFolder(const QString& directory) {
  if (directory.isEmpty()) return;
  if (directory.compare(selected_, Qt::CaseInsensitive) != 0) {
    if (!SetDirectory(directory)) return;
    if (chkAutoRead->isChecked()) return;  // the change has read it
  }
  tbtnRefresh->click();
}

void TfrmDirectory::DirectoryListBox1KeyReturn() {
  const QModelIndex current = DirectoryListBox1->currentIndex();
  if (current.isValid()) ReadFolder(folderModel->filePath(current));
}

bool TfrmDirectory::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DirectoryListBox1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      DirectoryListBox1KeyReturn();
      return true;
    }
  }
  return TfrmQuelmPane::eventFilter(watched, event);
}

void TfrmDirectory::DirectoryOutline1Change() {
  lblSelectedDir->setText(selected_);
  if (chkAutoRead->isChecked()) tbtnRefresh->click();
}

void TfrmDirectory::tbtnRefreshClick() {
  if (OnRefreshGameList) {
    OnRefreshGameList();
  } else if (TfrmMain* main = MainWindow()) {
    main->executeRefreshGameList();
  }
}

void TfrmDirectory::DriveComboBox1Change(int index) {
  if (index < 0) return;
  const QString root = DriveComboBox1->itemData(index).toString();
  QString target = lastOnDrive_.value(root, root);
  // A volume that is not ready, or whose last folder has gone: its root, and no message.
  if (!QFileInfo(target).isDir()) target = root;
  if (!QFileInfo(target).isDir()) {
    ShowSelected();
    return;
  }
  SetDirectory(target);
}

void TfrmDirectory::DirectoryListBox1DblClick(const QModelIndex& index) {
  if (index.isValid()) SetDirectory(folderModel->filePath(index));
}

void TfrmDirectory::SaveSettings(TRegIniFile& settings) {
  settings.WriteString("DIRECTORY", "CurrentDir", GetDirectory());
}

void TfrmDirectory::LoadSettings(TRegIniFile& settings) {
  const QString start = QCoreApplication::applicationDirPath() + "/";
  QString directory;
  try {
    directory = settings.ReadString("DIRECTORY", "CurrentDir", start);
  } catch (const QuelmixError&) {
    // A value that is no text: the start directory, and the main window says why.
    SetDirectory(start);
    throw;
  }
  try {
    SetDirectory(directory);
  } catch (...) {
    // As a start directory that is not there: the pane shows the start directory.
  }
  // The window opens with the tree whole: the listing ran beside the start's read of the games,
  // which takes longer, so this rarely waits.
  folderModel->FinishListings();
}

}  // namespace quelmix
