#pragma once

#include <QAbstractTableModel>

#include "source/grid.h"

// StringGrid1's content as the view sees it: row 0 of the grid (the field names) is the
// horizontal header, grid rows 1.. are the model's rows 0... Cells are read from the grid on
// demand, so a grid of any size opens at once. Read-only.
class ModeloGrid : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ModeloGrid(const exporta::Grid& grid, QObject* parent = nullptr);

  // The grid was replaced (a load): the view reads it again.
  void recarregar();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const exporta::Grid& grid_;
  int linhas_ = 0;
  int colunas_ = 0;
};
