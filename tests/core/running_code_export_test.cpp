// What the suppliers, clients and carriers exports share: a running code over the rows that
// have a name, their progress texts, and a run that a failing row ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/export_fixture.h"

namespace exporta {
namespace {

using testing::ExportTest;
using testing::LegacyFile;
using testing::Rows;

// One register export and what its run should show. columns sets the width of the legacy file that
// is written, and the two messages are kept apart because the supplier export words them
// differently.
struct Register {
  const char* exporter;
  const char* file;
  const char* table;
  int columns;
  const char* openingMessage;
  const char* stepMessage;
};

// gtest finds this by argument-dependent lookup and prints the exporter's name for a parameter
// instead of its raw bytes.
void PrintTo(const Register& r, std::ostream* os) { *os << r.exporter; }

class RunningCodes : public ExportTest, public ::testing::WithParamInterface<Register> {
 protected:
  // Fills column 0 alone, one record per name; an empty list still saves a file, which the rerun
  // test uses as its header-only case.
  void writeNames(const std::vector<std::string>& names) {
    LegacyFile file(GetParam().columns);
    for (const auto& name : names) file.add({{0, name}});
    file.save(path(GetParam().file));
  }
  Rows codesAndNames() {
    return rows(std::string("select CADASTRO, NOME from ") + GetParam().table + " order by 1");
  }
};

TEST_P(RunningCodes, NumberTheNamedRowsFromOneInFileOrder) {
  // The second and third names are blank and take no code, so B gets 2 and not 4. The leading
  // spaces of "  C" must survive.
  writeNames({"A", "", "   ", "B", "  C"});
  const RunSummary s = run(GetParam().exporter);
  EXPECT_EQ(codesAndNames(), (Rows{{"1", "A"}, {"2", "B"}, {"3", "  C"}}));
  EXPECT_EQ(s.rowsRead, 5);
  EXPECT_EQ(s.rowsWritten, 3);
  EXPECT_EQ(s.rowsSkipped, 2);

  // Threshold 0.06 on six grid rows: a step after every exported row but the first.
  ASSERT_EQ(ui.windows.size(), 1u);
  const auto& window = *ui.windows[0];
  EXPECT_EQ(window.message, GetParam().openingMessage);
  ASSERT_EQ(window.steps.size(), 2u);
  for (const auto& step : window.steps) EXPECT_EQ(step.message, GetParam().stepMessage);
  EXPECT_TRUE(window.finished);
}

TEST_P(RunningCodes, ARerunNumbersAgainAndAHeaderOnlyFileEmpties) {
  writeNames({"A", "B", "C"});
  run(GetParam().exporter);
  // Shorter than the first list, so rows or a counter left from the first run would show up beside
  // code 1.
  writeNames({"", "NOVO"});
  run(GetParam().exporter);
  EXPECT_EQ(codesAndNames(), (Rows{{"1", "NOVO"}}));

  writeNames({});
  run(GetParam().exporter);
  EXPECT_TRUE(codesAndNames().empty());
}

TEST_P(RunningCodes, AFailingRowEndsTheRunKeepingTheRowsBeforeAndNothingOfItself) {
  const std::string table = GetParam().table;
  // Makes the database itself refuse one row in the middle of the run; the constraint's name is
  // what the error text is searched for below.
  database().execute("alter table " + table + " add constraint " + table +
                     "_SEM_BOOM check (NOME <> 'BOOM')");
  writeNames({"ANTES", "", "OUTRO", "BOOM", "DEPOIS"});
  const std::string error = failingRun(GetParam().exporter);
  EXPECT_NE(error.find(table + "_SEM_BOOM"), std::string::npos) << error;
  EXPECT_FALSE(ui.windows.back()->finished);

  commitAndClose();
  EXPECT_EQ(codesAndNames(), (Rows{{"1", "ANTES"}, {"2", "OUTRO"}}));
  // Without this the rerun would stop at BOOM again. With it, the four named rows of the same file
  // all arrive.
  database().execute("alter table " + table + " drop constraint " + table + "_SEM_BOOM");

  run(GetParam().exporter);
  EXPECT_EQ(codesAndNames().size(), 4u);
}

// The closing lambda names each case after its exporter; gtest needs these names unique and free
// of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Registers, RunningCodes,
    ::testing::Values(Register{"fornecedor", "FORNECED.DBF", "FORNECEDOR", 23,
                               "Exportando Fornecedor. Aguarde...",
                               "Exportando Fornecedores. Aguarde..."},
                      Register{"cliente", "CLIENTES.DBF", "CLIENTE", 43,
                               "Exportando Cliente. Aguarde...", "Exportando Cliente. Aguarde..."},
                      Register{"transportadora", "TRANSPOR.DBF", "TRANSPORTADORA", 12,
                               "Exportando Transportadora. Aguarde...",
                               "Exportando Transportadora. Aguarde..."}),
    [](const auto& info) { return std::string(info.param.exporter); });

}  // namespace
}  // namespace exporta
