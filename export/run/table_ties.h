// The foreign keys of the target database and the order they impose on a command's emptying: a
// table is not emptied while rows of another still point into it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace exporta {

class TargetDatabase;
struct Exporter;

// A foreign key between two tables, as the database's system tables declare it.
struct TableTie {
  std::string name;                 // "FK_PRODUTO_GRUPO"
  std::string child;                // the table whose rows point: "PRODUTO"
  std::vector<std::string> fields;  // its fields that point, in the key's order
  std::string parent;               // the table they point into: "GRUPO"
  std::string deleteRule;           // "RESTRICT", "NO ACTION", "CASCADE", "SET NULL", ...
};

// Every foreign key between two different tables of the database.
std::vector<TableTie> readTableTies(TargetDatabase& db);

// The rows of the key's table that point into the other: every field of the key holds a value.
std::int64_t pointingRows(TargetDatabase& db, const TableTie& tie);

// A name read from the system tables, quoted for a statement ("PRODUTO" → "\"PRODUTO\""): such a
// name may hold anything, and never goes into SQL as it is.
std::string quotedName(std::string_view name);

// How one export of a command empties its tables. Tables filled by later exports of the command
// whose rows point into one of this export's tables are emptied here, ahead of their own export
// (their export empties them again, finding them empty); then everything is emptied children
// first. Nothing of this applies when no key ties the tables: the export's own tables, in its
// order.
struct EmptyingStep {
  std::vector<std::string> tables;  // in the order they are emptied, as the exporters name them
  struct Ahead {
    std::string table;     // as its export names it
    std::string key;       // the tie that made it go first
    std::string tiedTo;    // the table its rows point into
    std::string filledBy;  // the export that fills it again later in the command
  };
  std::vector<Ahead> ahead;
  // What would stop the emptying, one sentence each: rows of a table the command does not empty
  // pointing into one it empties (with the exports to run instead when some export fills that
  // table), or a table the command fills before emptying the one it points into.
  std::vector<std::string> problems;
};

// The steps of a command, one per export in the order given. `every` is every export the
// program has, in the order `tudo` runs them (empty: no export is suggested); `pointing`
// counts the rows of a key's table that point into the other, asked only for tables the
// command does not empty.
std::vector<EmptyingStep> planEmptying(
    const std::vector<const Exporter*>& command, const std::vector<TableTie>& ties,
    const std::vector<const Exporter*>& every,
    const std::function<std::int64_t(const TableTie&)>& pointing);

// The same on the database at hand: its keys and the rows that point.
std::vector<EmptyingStep> planEmptying(TargetDatabase& db,
                                       const std::vector<const Exporter*>& command,
                                       const std::vector<const Exporter*>& every);

// "PRODUTO, que produto preenche de novo, ligada a GRUPO pela chave FK_PRODUTO_GRUPO"
std::string aheadText(const EmptyingStep::Ahead& ahead);

}  // namespace exporta
