#pragma once
#include <QString>

#include "app/UfrmQuelmPane.h"

class QComboBox;
class QLineEdit;
class QAbstractItemView;

namespace quelmix {

class TfrmMultiBuild;

class TfrmGames : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmGames(QWidget* owner = nullptr);

  void ReadDirectory(const QString& directory);
  void ClearCacheAndReread();

  QString CurrentDirectory;
  TfrmMultiBuild* MultiBuild = nullptr;  // not owned
  QLineEdit* edtFilter = nullptr;
  QComboBox* comComment = nullptr;
  QAbstractItemView* lviewGames = nullptr;
};

}  // namespace quelmix
