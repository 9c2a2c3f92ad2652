#pragma once
#include "app/UfrmQuelmPane.h"

class QToolButton;

namespace quelmix {

class TfrmDirectory : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmDirectory(QWidget* owner = nullptr);

  QString GetDirectory() const;
  void SetDirectory(const QString& directory);

  QToolButton* tbtnRefresh = nullptr;
};

}  // namespace quelmix
