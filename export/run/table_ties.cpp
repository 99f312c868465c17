/*
 * Works out, for each export of a command, which tables to empty, in what order, and what would
 * prevent it. The foreign keys come from the system tables; the planner sets them against the
 * tables each export empties and asks for row counts only where a table outside the command points
 * in. Nothing is deleted here: the result is a list of steps with their problems as text. Steps
 * depend on the ones before them, because a table emptied early stays empty until its own export
 * fills it.
 */
#include "export/run/table_ties.h"

#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include "export/mapping/text_helpers.h"
#include "export/run/exporter.h"
#include "platform/firebird/sql_params.h"

namespace exporta {

namespace {

// The system tables hold names as CHAR, padded with blanks.
std::string nameOf(const Value& value) {
  // A value that holds no string, a null included, gives an empty name.
  std::string text;
  if (const auto* s = std::get_if<std::string>(&value)) text = *s;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool empties(const Exporter& exporter, std::string_view table) {
  return std::any_of(exporter.tablesEmptied.begin(), exporter.tablesEmptied.end(),
                     [&](const std::string& t) { return fb::sameName(t, table); });
}

// The table as the export names it in its delete statement.
std::string spelling(const Exporter& exporter, std::string_view table) {
  // Falls back to the name as given when the export lists no match.
  for (const std::string& t : exporter.tablesEmptied)
    if (fb::sameName(t, table)) return t;
  return std::string(table);
}

// Commas, with " e " before the last: three names read "A, B e C".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k)
    text += (k == 0 ? "" : k + 1 == names.size() ? " e " : ", ") + names[k];
  return text;
}

// Children before the tables they point into; otherwise (and in a circle of keys, which no
// order can empty) as given.
std::vector<std::string> childrenFirst(std::vector<std::string> tables,
                                       const std::vector<TableTie>& ties) {
  // With GRUPO, PRODUTO and a key from PRODUTO into GRUPO, the first round passes over GRUPO,
  // takes PRODUTO, and the second takes GRUPO.
  std::vector<std::string> ordered;
  while (!tables.empty()) {
    // Only children still waiting in `tables` hold a parent back, so taking a child out frees its
    // parent for a later round.
    const auto pointedInto = [&](const std::string& table) {
      return std::any_of(ties.begin(), ties.end(), [&](const TableTie& t) {
        return fb::sameName(t.parent, table) &&
               std::any_of(tables.begin(), tables.end(),
                           [&](const std::string& other) { return fb::sameName(t.child, other); });
      });
    };
    auto next = std::find_if_not(tables.begin(), tables.end(), pointedInto);
    // In a circle every table left is pointed into; taking the first keeps the loop moving, since
    // each round must remove one.
    if (next == tables.end()) next = tables.begin();
    ordered.push_back(*next);
    tables.erase(next);
  }
  return ordered;
}

std::string pointingProblem(const TableTie& tie, std::int64_t rows, const std::string& instead) {
  const std::string parent = upperAscii(tie.parent);
  std::string text = "A tabela " + tie.child + " tem " + std::to_string(rows) +
                     (rows == 1 ? " linha ligada a " : " linhas ligadas a ") + parent +
                     " pela chave " + tie.name + " (" +
                     (tie.fields.size() == 1 ? "campo " : "campos ") + listed(tie.fields) + "): ";
  // The delete rule decides what emptying the parent would do to these rows: delete them, change
  // them (SET NULL, SET DEFAULT) or be refused.
  if (tie.deleteRule == "CASCADE")
    text += "esvaziar " + parent + (rows == 1 ? " a apagaria junto." : " as apagaria junto.");
  else if (tie.deleteRule.rfind("SET ", 0) == 0)
    text += "esvaziar " + parent + (rows == 1 ? " a mudaria." : " as mudaria.");
  else
    text += "a base não deixa esvaziar " + parent +
            (rows == 1 ? " enquanto ela existir." : " enquanto elas existirem.");
  if (instead.empty())
    return text + " Esta conversão não preenche " + tie.child +
           ": essas linhas precisam sair de lá antes, pelo sistema novo.";
  return text + " Rode em seu lugar as exportações " + instead + " (ou tudo), que esvaziam " +
         tie.child + " antes e a preenchem de novo.";
}

}  // namespace

// A quote inside the name is doubled, as SQL asks: A"B becomes "A""B".
std::string quotedName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The query gives one row per field of a key. Ordering by key name keeps a key's rows together,
// and by position keeps its fields in order, so comparing with the last tie is enough to group
// them: a key of two fields makes two rows and one tie.
std::vector<TableTie> readTableTies(TargetDatabase& db) {
  auto query = db.prepare(
      "select k.rdb$constraint_name as chave, k.rdb$relation_name as tabela, "
      "u.rdb$relation_name as aponta, r.rdb$delete_rule as regra, s.rdb$field_name as campo "
      "from rdb$relation_constraints k "
      "join rdb$ref_constraints r on r.rdb$constraint_name = k.rdb$constraint_name "
      "join rdb$relation_constraints u on u.rdb$constraint_name = r.rdb$const_name_uq "
      "join rdb$index_segments s on s.rdb$index_name = k.rdb$index_name "
      "where k.rdb$constraint_type = 'FOREIGN KEY' "
      "order by k.rdb$constraint_name, s.rdb$field_position");
  std::vector<TableTie> ties;
  query->forEachRow([&] {
    const std::string name = nameOf(query->column("chave"));
    if (ties.empty() || ties.back().name != name)
      ties.push_back({name,
                      nameOf(query->column("tabela")),
                      {},
                      nameOf(query->column("aponta")),
                      nameOf(query->column("regra"))});
    ties.back().fields.push_back(nameOf(query->column("campo")));
  });
  // A table that points into itself is emptied whole by one statement.
  std::erase_if(ties, [](const TableTie& t) { return t.child == t.parent; });
  return ties;
}

std::int64_t pointingRows(TargetDatabase& db, const TableTie& tie) {
  std::string sql = "select count(*) as linhas from " + quotedName(tie.child);
  // The first field takes "where" and the others "and". A row with a null in any field of the key
  // points nowhere, so it is left out of the count.
  const char* joiner = " where ";
  for (const std::string& field : tie.fields) {
    sql += joiner + quotedName(field) + " is not null";
    joiner = " and ";
  }
  auto query = db.prepare(sql);
  query->open();
  const Value rows = query->column("linhas");
  if (const auto* n = std::get_if<std::int32_t>(&rows)) return *n;
  if (const auto* n = std::get_if<double>(&rows)) return static_cast<std::int64_t>(*n);
  return 0;
}

std::vector<EmptyingStep> planEmptying(
    const std::vector<const Exporter*>& command, const std::vector<TableTie>& ties,
    const std::vector<const Exporter*>& every,
    const std::function<std::int64_t(const TableTie&)>& pointing) {
  // Counts by key name, so a tie asked about both while widening the command and while planning
  // its steps is counted once.
  std::map<std::string, std::int64_t> counted;
  const auto rows = [&](const TableTie& tie) {
    const auto known = counted.find(tie.name);
    if (known != counted.end()) return known->second;
    return counted[tie.name] = pointing(tie);
  };
  const auto emptiedBy = [](const std::vector<const Exporter*>& exports, std::string_view table) {
    return std::any_of(exports.begin(), exports.end(),
                       [&](const Exporter* e) { return empties(*e, table); });
  };
  // The first export in `every` that empties the table, or null when there is none.
  const auto fillerOf = [&](std::string_view table) -> const Exporter* {
    const auto it = std::find_if(every.begin(), every.end(),
                                 [&](const Exporter* e) { return empties(*e, table); });
    return it == every.end() ? nullptr : *it;
  };

  // The exports to run instead, when rows of tables some export fills point into the
  // command's: the command and those exports, until none is missing, in the order of `tudo`.
  std::vector<const Exporter*> widened = command;
  // Repeats because an added export brings its own tables, which others may point into: GRUPO
  // brings the export of PRODUTO, which may bring that of a table pointing into PRODUTO. It ends
  // because each addition empties a table not covered until then.
  for (bool grown = true; grown;) {
    grown = false;
    for (const TableTie& tie : ties) {
      const Exporter* filler = fillerOf(tie.child);
      // These tests come before the count, which may cost a query.
      if (!filler || !emptiedBy(widened, tie.parent) || emptiedBy(widened, tie.child)) continue;
      if (rows(tie) == 0) continue;
      widened.push_back(filler);
      grown = true;
    }
  }
  std::vector<std::string> insteadNames;
  // Walking `every` gives the names in its order, not in the order they were added. The match is
  // by pointer, so the command must hold the same objects as `every`.
  for (const Exporter* e : every)
    if (std::find(widened.begin(), widened.end(), e) != widened.end())
      insteadNames.push_back(e->name);
  std::string instead;
  for (const std::string& name : insteadNames) instead += (instead.empty() ? "" : " ") + name;

  std::vector<EmptyingStep> steps;
  std::set<std::string> emptiedAhead;  // upper case: still empty, filled by a later export
  for (std::size_t i = 0; i < command.size(); ++i) {
    const Exporter& exporter = *command[i];
    EmptyingStep step;
    std::vector<std::string> tables = exporter.tablesEmptied;
    // The size is read again each time because the loop below appends to `tables`: a table emptied
    // ahead is then searched for children of its own. Indexes stay good when the vector grows,
    // where iterators would not.
    for (std::size_t k = 0; k < tables.size(); ++k) {
      for (const TableTie& tie : ties) {
        if (!fb::sameName(tie.parent, tables[k])) continue;
        // Already part of this step; childrenFirst puts it before its parent.
        if (std::any_of(tables.begin(), tables.end(),
                        [&](const std::string& t) { return fb::sameName(t, tie.child); }))
          continue;
        // No export of the command empties the child, so its rows would still be there: none is no
        // obstacle, any is a problem.
        if (!emptiedBy(command, tie.child)) {
          if (const std::int64_t n = rows(tie); n > 0)
            step.problems.push_back(pointingProblem(tie, n, fillerOf(tie.child) ? instead : ""));
          continue;
        }
        // An export before this one has already filled the child, and emptying it now would throw
        // those new rows away. For the command "produto grupo", with PRODUTO pointing into GRUPO,
        // the step of grupo reports this.
        const auto filled = std::find_if(command.begin(), command.begin() + i,
                                         [&](auto* e) { return empties(*e, tie.child); });
        if (filled != command.begin() + i) {
          step.problems.push_back("A chave " + tie.name + " liga " + tie.child + " a " +
                                  upperAscii(tables[k]) + ", mas a exportação " + (*filled)->name +
                                  " preenche " + tie.child + " antes de " + exporter.name +
                                  " esvaziar " + upperAscii(tables[k]) + ": rode " + exporter.name +
                                  " antes de " + (*filled)->name + ".");
          continue;
        }
        // An earlier step emptied it and its export has not run yet, so no rows point from it.
        if (emptiedAhead.count(upperAscii(tie.child))) continue;
        // The search surely finds one: the child is emptied by the command, but neither by this
        // export nor by an earlier one. For "grupo produto", the step of grupo takes in PRODUTO
        // and ends as PRODUTO, GRUPO.
        const Exporter& later = **std::find_if(command.begin() + i + 1, command.end(),
                                               [&](auto* e) { return empties(*e, tie.child); });
        tables.push_back(spelling(later, tie.child));
        step.ahead.push_back({tables.back(), tie.name, upperAscii(tables[k]), later.name});
        emptiedAhead.insert(upperAscii(tie.child));
      }
    }
    // This export fills its own tables next, so they no longer count as empty for the steps after
    // it.
    for (const std::string& own : exporter.tablesEmptied) emptiedAhead.erase(upperAscii(own));
    step.tables = childrenFirst(std::move(tables), ties);
    steps.push_back(std::move(step));
  }
  return steps;
}

// The keys are read once; the counts are queried only as the planner asks.
std::vector<EmptyingStep> planEmptying(TargetDatabase& db,
                                       const std::vector<const Exporter*>& command,
                                       const std::vector<const Exporter*>& every) {
  return planEmptying(command, readTableTies(db), every,
                      [&db](const TableTie& tie) { return pointingRows(db, tie); });
}

std::string aheadText(const EmptyingStep::Ahead& ahead) {
  return upperAscii(ahead.table) + ", que " + ahead.filledBy + " preenche de novo, ligada a " +
         ahead.tiedTo + " pela chave " + ahead.key;
}

}  // namespace exporta
