/*
 * Builds a plain-text report on one ROM file and shows it in a dialog that lives on its own. The
 * report is made once, when the window is created, so later changes to the file do not appear in
 * it. A file that cannot be opened or read, or is too short, gives a one-line message as the
 * report, and the window opens with that.
 */
#include "gui/panes/RomInformationDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "core/cart/KnownDumps.h"
#include "core/cart/RomChecks.h"
#include "core/common/LocalFiles.h"

namespace quelmix {

QString romInformationText(const QString& path, const QString& datFile) {
  QFile file;
  QString why;
  if (!openLocalFile(file, path, LocalOpen::RegularOnly, &why))
    return "Cannot open file " + readableName(path) + ": " + why;
  file.close();
  QByteArray rom;
  if (!readRomFile(path, rom, &why)) return "Cannot read file " + readableName(path) + ": " + why;
  // The header ends at 0x14F, so 0x150 (336) bytes are the least that hold it: 335 are refused
  // here, before describeRom gets them.
  if (rom.size() < 0x150)
    return QString("No cartridge header in %1 (%2 bytes)").arg(readableName(path)).arg(rom.size());
  const RomInfo info = describeRom(rom);
  QStringList lines{"File: " + readableName(path)};
  for (const std::string& line : romInfoLines(info)) lines << QString::fromStdString(line);
  if (!datFile.isEmpty()) {
    // A list that fails to load costs only its own line: the exception's text takes the place of
    // the match result, and the verdict still follows.
    try {
      const KnownDumps list = KnownDumps::load(datFile);
      lines << QString::fromStdString(matchLine(list.find(info.checks)));
    } catch (const std::exception& e) {
      lines << QString::fromUtf8(e.what());
    }
  }
  lines << QString::fromStdString(verdictLine(info));
  return lines.join('\n');
}

void showRomInformation(QWidget* parent, const QString& caption, const QString& path, const QString& datFile) {
  auto* window = new QDialog(parent);
  window->setObjectName("frmRomInformation");
  // Nothing keeps the pointer after show(), so closing has to free the dialog, and its child
  // widgets with it.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle("ROM Information: " + caption);
  auto* text = new QPlainTextEdit(romInformationText(path, datFile), window);
  text->setObjectName("memoRomInformation");
  text->setReadOnly(true);  // read-only, but selectable and copyable
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(text);
  layout->addWidget(buttons);
  // Wide enough for the longest line (the SHA-1 line), as far as the screen allows.
  const QFontMetrics metrics(text->font());
  int longest = 0;
  for (const QString& line : text->toPlainText().split('\n'))
    longest = std::max(longest, metrics.horizontalAdvance(line));
  const int chrome = 2 * text->frameWidth() + int(2 * text->document()->documentMargin()) +
                     text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text) +
                     layout->contentsMargins().left() + layout->contentsMargins().right() + metrics.averageCharWidth();
  // The screen's limit comes last and wins even over 720: a need of 660 gives 720, one of 960
  // stays 960, but on a screen 800 wide it becomes 800.
  int width = std::max(720, longest + chrome);
  if (const QScreen* screen = window->screen()) width = std::min(width, screen->availableGeometry().width());
  window->resize(width, 380);
  window->show();
}

}  // namespace quelmix
