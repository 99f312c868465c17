#pragma once

// The connection and transaction behind a TargetDatabase, for the datasets and queries.

#include "export/target/target_database.h"
#include "platform/firebird/firebird.h"

namespace exporta {

struct TargetDatabase::Handles {
  fb::Attachment attachment;
  fb::Transaction transaction;
  // The database these belong to while it lives: a query run through it lets a batched row's
  // waiting write go first.
  TargetDatabase* owner = nullptr;
};

// A value of the program in a statement's parameter, and a result column as a value.
void bindValue(fb::Statement& statement, unsigned position, const Value& value);
Value columnValue(const fb::Statement& statement, unsigned column);

}  // namespace exporta
