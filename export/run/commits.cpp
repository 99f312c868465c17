#include "export/run/commits.h"

#include "export/run/run_frame.h"
#include "platform/firebird/firebird.h"

namespace exporta {

namespace {

// A commit whose connection went while it waited may have ended on the server all the same; a
// commit the server refused did not.
bool mayHaveCommitted(const std::exception& error) {
  return !dynamic_cast<const fb::Error*>(&error) || fb::connectionLost(&error);
}

}  // namespace

void Commits::empty(std::string_view table) {
  if (check_) return db_.execute(deleteStatement(table));
  if (batch_ == 1) return limpar_tabela(db_, table);
  db_.execute(deleteStatement(table));
  emptied_ = true;
}

void Commits::commit() {
  committing_ = true;
  try {
    db_.commitRetaining();
  } catch (const std::exception& e) {
    commitInDoubt_ = mayHaveCommitted(e);
    throw;
  }
  committing_ = commitInDoubt_ = emptied_ = false;
  pending_ = rowsSinceCommit_ = 0;
}

}  // namespace exporta
