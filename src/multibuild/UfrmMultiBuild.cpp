/*
 * Runs the pane on which games are gathered and turned into one multi-rom image. Drops and loaded
 * list files fill lviewGBExchange, and the pane keeps no second copy: totals, saving and building
 * read the entries back from it. A change to the list or to the flash size is followed by
 * UpdateTotals, except after a failed load. Click and drop handlers run the work that may throw
 * inside GuardedUi, while SaveList, LoadList and BuildImage let errors pass up to them. Flashing
 * is a build into a scratch file that CartridgePane then works from.
 */
#include "multibuild/UfrmMultiBuild.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/AppPaths.h"
#include "app/GuiColours.h"
#include "app/GuiDialogs.h"
#include "common/RegIniFile.h"
#include "common/SharedOptions.h"
#include "cart/UfrmExchangerTalk.h"
#include "emulator/GuiGameDrop.h"
#include "library/GuiGameDrag.h"
#include "multibuild/GuiMultiListView.h"
#include "multibuild/MultiImage.h"

namespace quelmix {

namespace {
const char* const kListFilter = "Gameboy Game List (*.GLS)|*.GLS|All Files (*.*)|*.*";
}  // namespace

// The widgets must exist before ConnectWidgets uses their pointers. The order also keeps index
// changes made while the combo box is filled from reaching UpdateTotals, which needs lblTotal and
// ProgressBar1, both created later.
TfrmMultiBuild::TfrmMultiBuild(QWidget* owner) : TfrmQuelmPane(owner) {
  setObjectName("TfrmMultiBuild");
  pnlUnderClient->setTitle("GB Exchanger Multi-Rom builder.");
  CreateWidgets();
  ConnectWidgets();
}

// Appends to the end of ToolBar1, so the order of the calls is the order on screen, and ToolBar1
// must already exist.
QToolButton* TfrmMultiBuild::ToolButton(const char* name, const QString& hint, int standardIcon) {
  auto* button = new QToolButton(ToolBar1);
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setIcon(style()->standardIcon(QStyle::StandardPixmap(standardIcon)));
  button->setAutoRaise(true);
  ToolBar1->addWidget(button);
  return button;
}

void TfrmMultiBuild::CreateWidgets() {
  auto* layout = new QVBoxLayout(pnlClient);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ToolBar1 = new QToolBar(pnlClient);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setMovable(false);
  tbnNew = ToolButton("tbnNew", "New", QStyle::SP_FileIcon);
  ToolBar1->addSeparator();
  comFlashSize = new QComboBox(ToolBar1);
  comFlashSize->setObjectName("comFlashSize");
  comFlashSize->addItems({"4Mb", "16Mb"});
  // Adding items to an empty combo box selects the first one; -1 takes that back, and no size is
  // chosen until FormShow sets one.
  comFlashSize->setCurrentIndex(-1);
  ToolBar1->addWidget(comFlashSize);
  ToolBar1->addSeparator();
  tbtnFlash = ToolButton("tbtnFlash", "Build And Flash", QStyle::SP_DriveFDIcon);
  tbtnRemove = ToolButton("tbtnRemove", "Remove Game From List", QStyle::SP_TrashIcon);
  tbtnBuild = ToolButton("tbtnBuild", "Build To File", QStyle::SP_DialogApplyButton);
  ToolBar1->addSeparator();
  tbtnOpenGameList = ToolButton("tbtnOpenGameList", "Load rom list.", QStyle::SP_DialogOpenButton);
  tbtnSaveList = ToolButton("tbtnSaveList", "Save rom list.", QStyle::SP_DialogSaveButton);
  ToolBar1->addSeparator();
  lblTotal = new QLabel("Total Size (Incl. menu) ", ToolBar1);
  lblTotal->setObjectName("lblTotal");
  lblTotal->setFont(QFont("Arial", 8));
  // Comes after setFont because SetTotalStyle starts from the font the label already has.
  SetTotalStyle(false);
  ToolBar1->addWidget(lblTotal);
  layout->addWidget(ToolBar1);

  lviewGBExchange = new TMultiListView(pnlClient);
  lviewGBExchange->setContextMenuPolicy(Qt::CustomContextMenu);
  // With this policy a view emits customContextMenuRequested, which ConnectWidgets ties to
  // pmenuView. The casts give the braced list one element type; the two views are of different
  // classes.
  for (QWidget* view : {static_cast<QWidget*>(lviewGBExchange->ReportView()), static_cast<QWidget*>(lviewGBExchange->IconView())})
    view->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(lviewGBExchange, 1);

  ProgressBar1 = new QProgressBar(pnlClient);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setMaximumHeight(12);
  layout->addWidget(ProgressBar1);

  pmenuView = new QMenu(this);
  pmenuView->setObjectName("pmenuView");
  viewGroup_ = new QActionGroup(this);
  // Checking one style unchecks the other three. Details1Click depends on this when it works out
  // the style from the check marks.
  viewGroup_->setExclusive(true);
  const auto item = [this](const char* name, const QString& caption) {
    auto* action = pmenuView->addAction(caption);
    action->setObjectName(name);
    action->setCheckable(true);
    viewGroup_->addAction(action);
    return action;
  };
  LargeIcons1 = item("LargeIcons1", "&Large Icons");
  SmallIcons1 = item("SmallIcons1", "&Small Icons");
  List1 = item("List1", "Li&st");
  Details1 = item("Details1", "&Details");
  List1->setChecked(true);  // as the form was designed; LoadSettings checks the stored style
}

void TfrmMultiBuild::ConnectWidgets() {
  connect(tbnNew, &QToolButton::clicked, this, &TfrmMultiBuild::tbnNewClick);
  connect(comFlashSize, &QComboBox::currentIndexChanged, this, &TfrmMultiBuild::comFlashSizeChange);
  connect(tbtnFlash, &QToolButton::clicked, this, &TfrmMultiBuild::tbtnFlashClick);
  connect(tbtnRemove, &QToolButton::clicked, this, &TfrmMultiBuild::tbtnRemoveClick);
  connect(tbtnBuild, &QToolButton::clicked, this, &TfrmMultiBuild::tbtnBuildClick);
  connect(tbtnOpenGameList, &QToolButton::clicked, this, &TfrmMultiBuild::tbtnOpenGameListClick);
  connect(tbtnSaveList, &QToolButton::clicked, this, &TfrmMultiBuild::tbtnSaveListClick);
  for (QAction* action : {LargeIcons1, SmallIcons1, List1, Details1})
    connect(action, &QAction::triggered, this, [this, action] { Details1Click(action); });
  for (QWidget* view : {static_cast<QWidget*>(lviewGBExchange->ReportView()), static_cast<QWidget*>(lviewGBExchange->IconView())})
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { pmenuView->popup(view->mapToGlobal(at)); });

  // Drops end in pnlClientDragDrop, the same path as a direct call, so both get the same duplicate
  // check and recount.
  drops_ = new GameDropTarget(this, [this](QObject* sender, QObject* source, const QMimeData* data) {
    pnlClientDragDrop(sender, source, data);
  });
  for (QWidget* w : std::initializer_list<QWidget*>{pnlClient, lviewGBExchange, lviewGBExchange->ReportView(), lviewGBExchange->IconView(),
                                                    ToolBar1, comFlashSize, tbtnFlash, tbtnRemove, tbtnBuild, ProgressBar1})
    drops_->Accept(w);
}

void TfrmMultiBuild::FormShow() {
  {
    // Blocks currentIndexChanged, so the new text does not start a recount of its own through
    // comFlashSizeChange; the call below does the one that is needed.
    const QSignalBlocker quiet(comFlashSize);
    comFlashSize->setCurrentText("16Mb");
  }
  GuardedUi(this, [this] { UpdateTotals(); });
}

// Adds the games whose caption is not in the list yet, ignoring letter case. Each game is appended
// before the next is looked up, so two games with the same caption in one drop give one entry. A
// drop without games leaves list and totals alone.
void TfrmMultiBuild::pnlClientDragDrop(QObject*, QObject* source, const QMimeData* data) {
  GuardedUi(this, [this, source, data] {
    const auto games = GamesFromDrop(source, data);
    if (!games) return;
    lviewGBExchange->setUpdatesEnabled(false);
    for (const DraggedGame& game : *games) {
      if (lviewGBExchange->FindCaption(game.caption) >= 0) continue;
      // Size and path have fixed places; the file size comes third and is left out when empty, so
      // an entry has two or three sub-items.
      QStringList subItems{game.gameSize, game.path};
      if (!game.fileSize.isEmpty()) subItems << game.fileSize;
      lviewGBExchange->Append(MultiEntry{game.caption, game.imageIndex, subItems});
    }
    lviewGBExchange->setUpdatesEnabled(true);
    UpdateTotals();
  });
}

void TfrmMultiBuild::comFlashSizeChange() {
  GuardedUi(this, [this] { UpdateTotals(); });
}

// The namespace has to be written out: inside the class the plain name finds this member, which
// takes no argument.
int TfrmMultiBuild::CapacityK() const { return quelmix::CapacityK(comFlashSize->currentText()); }

void TfrmMultiBuild::SetTotalStyle(bool over) {
  // A label in a tool bar draws with the bar's foreground role, not WindowText.
  SetTextColour(lblTotal, over ? kRed : kMaroon);
  QFont font = lblTotal->font();
  font.setBold(over);
  lblTotal->setFont(font);
}

// The maximum is set first because QProgressBar ignores a value beyond its current range: going
// from 512 to 2048 with a total of 1500, the value set first would be dropped. The total is capped
// in 64 bits before it is narrowed to int.
void TfrmMultiBuild::UpdateTotals() {
  const MultiTotals totals = CountTotals(lviewGBExchange->Entries(), CapacityK());
  lblTotal->setText(totals.text);
  ProgressBar1->setMaximum(totals.capacityK);
  // A bar takes no position beyond its end; over capacity it shows full.
  ProgressBar1->setValue(int(std::min<qint64>(totals.totalK, totals.capacityK)));
  SetTotalStyle(totals.OverCapacity());
}

// Tells the user itself when nothing is selected, so a caller only has to return on false.
// HasGames works the same way for an empty list.
bool TfrmMultiBuild::HasSelection() {
  if (!lviewGBExchange->SelectedRows().isEmpty()) return true;
  InfoBox(this, "No games selected");
  return false;
}

bool TfrmMultiBuild::HasGames() {
  if (lviewGBExchange->Count() > 0) return true;
  InfoBox(this, "No games in list.");
  return false;
}

void TfrmMultiBuild::tbtnRemoveClick() {
  if (!HasSelection()) return;
  // Removing a row moves the ones below it up, so the selection is read again each time. With rows
  // 1 and 3 selected, removing 1 turns 3 into 2, and the next pass finds 2.
  for (QList<int> rows = lviewGBExchange->SelectedRows(); !rows.isEmpty(); rows = lviewGBExchange->SelectedRows())
    lviewGBExchange->RemoveRow(rows.first());
  GuardedUi(this, [this] { UpdateTotals(); });
}

void TfrmMultiBuild::tbnNewClick() {
  lviewGBExchange->Clear();
  GuardedUi(this, [this] { UpdateTotals(); });
}

void TfrmMultiBuild::tbtnSaveListClick() {
  const QString file = RunFileDialog(this, {"Save Game List", kListFilter, "GLS", true, true, false});
  if (file.isEmpty()) return;
  GuardedUi(this, [this, &file] { SaveList(file); });
}

void TfrmMultiBuild::tbtnOpenGameListClick() {
  const QString file = RunFileDialog(this, {"Open Game List", kListFilter, "GLS", false, false, false});
  if (file.isEmpty()) return;
  GuardedUi(this, [this, &file] { LoadList(file); });
}

void TfrmMultiBuild::SaveList(const QString& fileName) { WriteGameList(fileName, lviewGBExchange->Entries()); }

// Replaces the list, but the old entries stay until reading has ended. Captions are not compared
// here, so duplicates in the file are kept, unlike in a drop.
void TfrmMultiBuild::LoadList(const QString& fileName) {
  MultiEntries entries;
  // Captures entries by reference, so one lambda serves both ends: it shows whatever ReadGameList
  // has filled in by the time it is called.
  const auto show = [this, &entries] {
    lviewGBExchange->Clear();
    for (const MultiEntry& e : entries) lviewGBExchange->Append(e);
  };
  try {
    ReadGameList(fileName, entries);
  } catch (...) {
    show();  // what was read stays; the totals are not recounted
    throw;
  }
  show();
  UpdateTotals();
}

// The style comes from the check marks, not from sender, so a null sender applies the style
// already checked. Details1 needs no test of its own, since vsReport is the starting value.
void TfrmMultiBuild::Details1Click(QAction* sender) {
  if (sender) sender->setChecked(true);
  int style = TMultiListView::vsReport;
  if (LargeIcons1->isChecked()) style = TMultiListView::vsIcon;
  else if (SmallIcons1->isChecked()) style = TMultiListView::vsSmallIcon;
  else if (List1->isChecked()) style = TMultiListView::vsList;
  lviewGBExchange->SetViewStyle(style);
}

void TfrmMultiBuild::ApplyViewStyle(int style) {
  lviewGBExchange->SetViewStyle(style);
  // The order must match the ViewStyle numbers, as style is the index: 2 (vsList) checks List1.
  // The caller must pass 0 to 3. setChecked does not emit triggered, so Details1Click is not run
  // from here.
  QAction* items[] = {LargeIcons1, SmallIcons1, List1, Details1};
  items[style]->setChecked(true);
}

void TfrmMultiBuild::SaveSettings(TRegIniFile& settings) {
  // The enum value itself is stored, so renumbering ViewStyle would change the meaning of saved
  // settings.
  settings.WriteInteger("MULTIBUILD", "VIEWSTYLE", lviewGBExchange->GetViewStyle());
}

void TfrmMultiBuild::LoadSettings(TRegIniFile& settings) {
  int style = settings.ReadInteger("MULTIBUILD", "VIEWSTYLE", TMultiListView::vsReport);
  // A number no view style has (a hand-edited setting) falls back to the default, the report.
  if (style < TMultiListView::vsIcon || style > TMultiListView::vsReport) style = TMultiListView::vsReport;
  ApplyViewStyle(style);
}

void TfrmMultiBuild::tbtnBuildClick() {
  if (!HasGames()) return;
  const QString file =
      RunFileDialog(this, {"Build Multi-Rom", "Gameboy Roms (*.GB)|*.GB|All Files (*.*)|*.*", "GB", true, true, false});
  if (file.isEmpty()) return;
  GuardedUi(this, [this, &file] { BuildImage(file); });
}

void TfrmMultiBuild::tbtnFlashClick() {
  if (!HasGames()) return;
  // While an operation runs the cartridge pane refuses (with its own message) before anything
  // is built.
  if (CartridgePane && CartridgePane->Busy()) {
    // Run is called with an empty path just to bring up the pane's refusal; no image exists at
    // this point.
    CartridgePane->Run(CartCommands::FlashMultiRom(QString()));
    return;
  }
  // Filled only once BuildImage has returned true. If the user declines or an error ends the
  // build, it stays empty, FlashImage is skipped and made gives up its hold on the scratch file.
  std::shared_ptr<ScratchFile> image;
  GuardedUi(this, [this, &image] {
    std::shared_ptr<ScratchFile> made = NewFlashImageFile(AppPaths::DataDir());
    if (BuildImage(made->Path())) image = std::move(made);
  });
  if (image) FlashImage(image);
}

// Returns false when no menu program is set or the user declines an oversized image, in both cases
// before anything is written. Other failures arrive as exceptions.
bool TfrmMultiBuild::BuildImage(const QString& fileName) {
  const QString gbpack = Options().GBPackFileName;
  if (gbpack.isEmpty()) {
    InfoBox(this, kGBPackNotSet);
    return false;
  }
  const ImageSlots plan = MakeImageSlots(gbpack, lviewGBExchange->Entries());
  // No card takes such an image; the user may still want the file of it.
  // A size that is no number is the image build's own error, with the file's name.
  qint64 totalK = 0;
  // toLongLong gives 0 for text that is no number, so "32", "512" and "abc" add up to 544. The sum
  // is compared with the largest chip, not with the size chosen in comFlashSize, and a total equal
  // to the limit raises no question.
  for (const QString& k : plan.sizesK) totalK += k.toLongLong();
  if (totalK > kLargestChipK &&
      !AskYesNo(this, "The image would be " + QString::number(totalK) +
                          " KB, more than the largest flash chip takes (" + QString::number(kLargestChipK) +
                          " KB). Build it anyway?",
                true))
    return false;
  WriteImage(fileName, plan.files, plan.sizesK);
  return true;
}

void TfrmMultiBuild::FlashImage(const std::shared_ptr<ScratchFile>& image) {
  if (!CartridgePane) return;
  // The builder posts the command's start and closing lines itself. The image is held by the
  // operation and removed as soon as it has ended, however it ended.
  const QPointer<TfrmMultiBuild> self(this);
  // The last lambda does nothing when called, but its copy of image keeps the scratch file alive
  // after tbtnFlashClick has returned. The path alone, a plain string, would not hold it.
  CartridgePane->Run(
      CartCommands::FlashMultiRom(image->Path()),
      [self](MsgColour colour, const QString& text) {
        // Messages can arrive after the pane has been destroyed; the QPointer is null by then and
        // the text is dropped.
        if (self) self->StatusMessage(colour, text);
      },
      [image](bool) {});
}

}  // namespace quelmix
