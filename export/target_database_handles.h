#pragma once

// The connection and transaction behind a TargetDatabase, for the datasets and queries.

#include "export/target_database.h"
#include "platform/firebird/firebird.h"

namespace exporta {

struct TargetDatabase::Handles {
  fb::Attachment attachment;
  fb::Transaction transaction;
};

}  // namespace exporta
