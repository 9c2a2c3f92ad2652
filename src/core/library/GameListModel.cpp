#include "core/library/GameListModel.h"

#include <QMimeData>
#include <algorithm>
#include <limits>
#include <optional>

#include "core/library/GameDates.h"

namespace quelmix {

namespace {

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

inline char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// A number or date read once per sort; one that cannot be read takes the lowest value, so it
// orders before all others (after them, descending). pos (the place in the list before the
// sort) breaks ties, so equal items keep their order.
struct ParsedKey {
  qint64 value;
  int pos;
};
constexpr qint64 kUnreadable = std::numeric_limits<qint64>::min();

ParsedKey makeParsedKey(bool ok, qint64 value, int pos) {
  return {ok ? std::max(value, kUnreadable + 1) : kUnreadable, pos};
}

// The first eight characters, folded, packed so that comparing the integers compares them;
// most names differ there and the full texts are then never touched.
struct TextKey {
  quint64 head[2];
  QStringView text;
  int pos;
};

TextKey makeTextKey(QStringView text, int pos) {
  TextKey key{{0, 0}, text, pos};
  for (int i = 0; i < 8 && i < text.size(); ++i)
    key.head[i / 4] |= quint64(upperAscii(text[i].unicode())) << (48 - 16 * (i % 4));
  return key;
}

int compareTextKeys(const TextKey& a, const TextKey& b) {
  for (int h = 0; h < 2; ++h)
    if (a.head[h] != b.head[h]) return a.head[h] < b.head[h] ? -1 : 1;
  // Both within the packed part: only their lengths can still differ ("Yes" and "No" columns).
  if (a.text.size() <= 8 && b.text.size() <= 8)
    return a.text.size() == b.text.size() ? 0 : a.text.size() < b.text.size() ? -1 : 1;
  return compareListText(a.text, b.text);
}

// Decimal integers as the list's fields hold them, without a detour through the locale.
bool readInteger(QStringView text, qint64& value) {
  text = text.trimmed();
  const bool negative = !text.isEmpty() && text.front() == u'-';
  const QStringView digits = negative || (!text.isEmpty() && text.front() == u'+') ? text.sliced(1) : text;
  if (digits.isEmpty() || digits.size() > 18) {
    bool ok = false;
    value = text.toLongLong(&ok, 10);
    return ok;
  }
  qint64 v = 0;
  for (QChar c : digits) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c.unicode() - u'0');
  }
  value = negative ? -v : v;
  return true;
}

template <class Key, class Less>
void sortByKeys(std::vector<int>& rows, std::vector<Key>& keys, Less less) {
  std::sort(keys.begin(), keys.end(), less);
  std::vector<int> sorted(rows.size());
  for (size_t i = 0; i < keys.size(); ++i) sorted[i] = rows[static_cast<size_t>(keys[i].pos)];
  rows = std::move(sorted);
}

}  // namespace

int imageIndexOf(const GameRecord& record) {
  if (record.colour == QLatin1String("Yes")) return 1;
  if (record.sgb == QLatin1String("Yes")) return 2;
  return 0;
}

QString upperAsciiOnly(const QString& text) {
  QString out = text;
  for (QChar& c : out) c = QChar(upperAscii(c.unicode()));
  return out;
}

bool filterMatches(QStringView f, QStringView a, QStringView b) {
  const qsizetype m = f.size();
  const qsizetype n = a.size() + b.size();
  if (m == 0) return true;
  if (m > n) return false;
  const qsizetype split = a.size();
  auto at = [&](qsizetype i) { return upperAscii(i < split ? a[i].unicode() : b[i - split].unicode()); };
  // The first character is looked for in either letter case without folding every character;
  // only where it stands is the rest compared, across the join of the two texts if need be.
  const char16_t first = f[0].unicode();
  const char16_t other = first >= 'A' && first <= 'Z' ? char16_t(first + 32) : first;
  auto rest = [&](qsizetype i) {
    qsizetype j = 1;
    while (j < m && at(i + j) == f[j].unicode()) ++j;
    return j == m;
  };
  const char16_t* p = reinterpret_cast<const char16_t*>(a.data());
  for (qsizetype i = 0, last = std::min(split - 1, n - m); i <= last; ++i)
    if ((p[i] == first || p[i] == other) && rest(i)) return true;
  p = reinterpret_cast<const char16_t*>(b.data());
  for (qsizetype i = 0, last = n - m - split; i <= last; ++i)
    if ((p[i] == first || p[i] == other) && rest(split + i)) return true;
  return false;
}

std::vector<int> filterGames(const std::vector<ListedGame>& games, const QString& filter, bool searchName,
                             bool searchComment) {
  const QString f = upperAsciiOnly(filter);
  std::vector<int> rows;
  rows.reserve(games.size());
  if (f.isEmpty()) {  // everything, without a look at twenty thousand records
    for (size_t i = 0; i < games.size(); ++i) rows.push_back(static_cast<int>(i));
    return rows;
  }
  // The texts lie all over the heap, and a repaint between two keystrokes leaves few of them
  // in the caches: those of some games ahead are asked for early, so that the misses overlap
  // instead of following one another.
  const size_t n = games.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 8 < n) {
      const GameRecord& near = games[i + 8].record;
      if (searchName) prefetch(near.gameName.constData());
      if (searchComment) prefetch(near.comment.constData());
    }
    const GameRecord& r = games[i].record;
    const QStringView name = searchName ? QStringView(r.gameName) : QStringView();
    const QStringView comment = searchComment ? QStringView(r.comment) : QStringView();
    if (filterMatches(f, name, comment)) rows.push_back(static_cast<int>(i));
  }
  return rows;
}

int compareListText(QStringView a, QStringView b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = upperAscii(a[i].unicode());
    const char16_t y = upperAscii(b[i].unicode());
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void sortGameRows(std::vector<int>& rows, const std::vector<ListedGame>& games, GameColumn column, ColumnOrder order,
                  bool descending, const QLocale& locale) {
  // The texts lie all over the heap. Each game's text is asked for some rows ahead, so that the
  // cache misses of thousands of games overlap instead of following one another.
  const int count = static_cast<int>(rows.size());
  const size_t n = rows.size();
  std::vector<QStringView> texts(n);
  for (size_t pos = 0; pos < n; ++pos) {
    if (pos + 16 < n) prefetch(&games[static_cast<size_t>(rows[pos + 16])].record.field(column));
    texts[pos] = games[static_cast<size_t>(rows[pos])].record.field(column);
  }
  auto field = [&](size_t pos) {
    if (pos + 8 < n) prefetch(texts[pos + 8].data());
    return texts[pos];
  };
  if (order == ColumnOrder::Text) {
    std::vector<TextKey> keys;
    keys.reserve(rows.size());
    for (int pos = 0; pos < count; ++pos) keys.push_back(makeTextKey(field(static_cast<size_t>(pos)), pos));
    sortByKeys(rows, keys, [descending](const TextKey& a, const TextKey& b) {
      const int c = compareTextKeys(a, b);
      if (c != 0) return descending ? c > 0 : c < 0;
      return a.pos < b.pos;
    });
    return;
  }
  std::vector<ParsedKey> keys;
  keys.reserve(rows.size());
  if (order == ColumnOrder::Date) {
    // Read directly in the column's own format; any other text by the locale, once each.
    const FirstReadReader read(locale, firstReadFormats(locale));
    for (int pos = 0; pos < count; ++pos) {
      const std::optional<qint64> when = read(field(static_cast<size_t>(pos)));
      keys.push_back(makeParsedKey(when.has_value(), when.value_or(0), pos));
    }
  } else {
    for (int pos = 0; pos < count; ++pos) {
      qint64 v = 0;
      const bool ok = readInteger(field(static_cast<size_t>(pos)), v);
      keys.push_back(makeParsedKey(ok, v, pos));
    }
  }
  sortByKeys(rows, keys, [descending](const ParsedKey& a, const ParsedKey& b) {
    if (a.value != b.value) return descending ? a.value > b.value : a.value < b.value;
    return a.pos < b.pos;
  });
}

GameListModel::GameListModel(const std::vector<ListedGame>* games, QObject* parent)
    : QAbstractTableModel(parent), games_(games) {}

bool GameListModel::addColumn(const QString& caption, int width) {
  const int before = columnCount();
  beginInsertColumns(QModelIndex(), before, before);
  columns_.push_back({caption, width});
  endInsertColumns();
  return columnCount() == before + 1;
}

int GameListModel::columnWidth(int column) const {
  return column >= 0 && column < columnCount() ? columns_[static_cast<size_t>(column)].width : 0;
}

void GameListModel::showRows(std::vector<int> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void GameListModel::sortRows(int column, bool descending, const QLocale& locale) {
  const std::optional<GameColumn> shown = gameColumnAt(column);
  reorder(shown, shown ? columnInfo(*shown).order : ColumnOrder::Number, descending, locale);
}

void GameListModel::reorder(std::optional<GameColumn> column, ColumnOrder order, bool descending,
                            const QLocale& locale) {
  // A column past the nine has no texts: every game ties, and ties keep their order.
  if (!column) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> byRecord = rows_;
  sortGameRows(byRecord, *games_, *column, order, descending, locale);
  // A record is shown at most once, so its index maps the old row to the new one.
  std::vector<int> newRowOfRecord(games_->size(), 0);
  for (size_t i = 0; i < byRecord.size(); ++i) newRowOfRecord[static_cast<size_t>(byRecord[i])] = static_cast<int>(i);
  std::vector<int> newRowOf(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) newRowOf[i] = newRowOfRecord[static_cast<size_t>(rows_[i])];
  rows_ = std::move(byRecord);
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& i : from) to << index(newRowOf[static_cast<size_t>(i.row())], i.column());
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GameListModel::recordsChanged(int column) {
  if (rows_.empty()) return;
  emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

int GameListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GameListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const GameRecord& r = game(index.row()).record;
  switch (role) {
    case Qt::DisplayRole: {
      const std::optional<GameColumn> column = gameColumnAt(index.column());
      return column ? r.field(*column) : QString();
    }
    case Qt::DecorationRole: {
      const int image = imageIndexOf(r);
      if (index.column() == 0 && image < decorations_.size()) return decorations_[image];
      return QVariant();
    }
    case ImageIndexRole:
      return imageIndexOf(r);
    default:
      return QVariant();
  }
}

QVariant GameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
    return columns_[static_cast<size_t>(section)].caption;
  return QVariant();
}

Qt::ItemFlags GameListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList GameListModel::mimeTypes() const { return {QString::fromLatin1(kGameListMime)}; }

QMimeData* GameListModel::mimeData(const QModelIndexList&) const {
  // Nothing travels with the drag: the drop asks the source view for its selection.
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kGameListMime), QByteArray());
  return data;
}

Qt::DropActions GameListModel::supportedDragActions() const { return Qt::CopyAction; }

}  // namespace quelmix
