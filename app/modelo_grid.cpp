/*
 * Feeds a Qt view straight from the grid: recarregar() stores the row and column counts, and
 * data() and headerData() convert one UTF-8 cell at a time when the view asks. The grid is held by
 * reference, so it must outlive the model, and recarregar() has to follow each change of its size.
 */
#include "modelo_grid.h"

namespace {

QString texto(std::string_view celula) {
  return QString::fromUtf8(celula.data(), static_cast<qsizetype>(celula.size()));
}

}  // namespace

ModeloGrid::ModeloGrid(const exporta::Grid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {
  recarregar();
}

void ModeloGrid::recarregar() {
  beginResetModel();
  // The counts are kept so that the view never sees them change without a reset.
  linhas_ = grid_.rowCount() > 1 ? grid_.rowCount() - 1 : 0;
  colunas_ = grid_.colCount();
  endResetModel();
}

// A cell has no children, so a valid parent gives 0.
int ModeloGrid::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : linhas_; }

int ModeloGrid::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : colunas_;
}

QVariant ModeloGrid::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  return texto(grid_.cell(index.column(), index.row() + 1));
}

QVariant ModeloGrid::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return texto(grid_.cell(section, 0));
}

Qt::ItemFlags ModeloGrid::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
