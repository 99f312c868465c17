#include "export/run/commits.h"

#include "export/run/run_frame.h"

namespace exporta {

void Commits::empty(std::string_view table) {
  if (check_) return db_.execute(deleteStatement(table));
  if (batch_ == 1) return limpar_tabela(db_, table);
  db_.execute(deleteStatement(table));
  emptied_ = true;
}

}  // namespace exporta
