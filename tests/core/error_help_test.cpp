// The database's errors a technician meets carry, after the engine's own text, one line in
// Portuguese on what they mean and what to do; every other error is the engine's text alone.

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <iberror.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "export/target/target_database.h"
#include "platform/firebird/error_help.h"
#include "platform/firebird/firebird.h"
#include "tests/support/test_database.h"

namespace exporta::fb {
namespace {

// A status vector carries a string argument as a pointer stored in an integer. Nothing is copied
// here, so the characters must outlive the vector; the callers pass string literals.
intptr_t text(const char* s) { return reinterpret_cast<intptr_t>(s); }

// The engine's text as the library formats it, the line, and nothing else.
void expectTextThenLine(const Error& e, const std::string& start) {
  const std::string what = e.what();
  // An empty engine text would be a prefix of anything and make the next check pass for nothing,
  // so the helper stops here. ASSERT leaves only this function; the calling test goes on.
  ASSERT_FALSE(e.engineText().empty());
  EXPECT_EQ(what.rfind(e.engineText(), 0), 0u) << what;
  if (start.empty()) {
    EXPECT_EQ(e.help(), "");
    EXPECT_EQ(what, e.engineText());
    return;
  }
  EXPECT_EQ(e.help().rfind(start, 0), 0u) << e.help();
  // The tail starts one character before the help, at the line break. With 40 characters of text,
  // the break and a help of 60, the size is 101 and the tail starts at 101 - 60 - 1 = 40.
  EXPECT_EQ(what.substr(what.size() - e.help().size() - 1), "\n" + e.help()) << what;
  // Joined into one line, the engine's text still ends where it did.
  const std::string beforeLine = what.substr(0, what.size() - e.help().size() - 1);
  EXPECT_EQ(beforeLine.back(), '.') << beforeLine;
}

// Builds status vectors by hand, so conditions such as a full disk or a refused login need no
// server. A vector is a run of tags, each followed by its value, and isc_arg_end must close it
// because statusError() gets only a pointer, with no length.
TEST(ErrorHelp, TheEngineStatusCodesATechnicianMeetsEachGetTheirLine) {
  const char* const path = "/srv/loja/DADOS.FDB";
  struct Case {
    const char* what;
    std::vector<intptr_t> status;
    std::string line;  // its start; "" for none
  };
  // These are only the beginnings of the lines, since the helper compares a prefix; the rest of
  // the wording can change without touching the cases that share them.
  const std::string login = "O servidor recusou o usuário e a senha: defina ISC_USER";
  const std::string network = "O servidor Firebird não respondeu: confira a máquina e a porta";
  const std::string file = "O arquivo da base não foi encontrado ou não pôde ser aberto";
  const std::string full = "O disco está cheio";
  const std::string open = "Outro programa está com o arquivo da base aberto";
  const std::string rows = "Outro programa está alterando estas tabelas agora";
  // The first code alone does not decide the line. isc_io_error opens the vectors for a missing
  // file, a file in use, a full disk and a read error, and it is the second code, with the
  // system's errno where there is one, that tells them apart. For isc_wrong_ods the numbers are
  // the file's major and minor version, then the supported ones: 13, 0, 12, 2 reads as found 13.0,
  // support 12.2.
  const Case cases[] = {
      {"login refused", {isc_arg_gds, isc_login, isc_arg_end}, login},
      {"connection refused",
       {isc_arg_gds, isc_network_error, isc_arg_string, text("servidor"), isc_arg_gds,
        isc_net_connect_err, isc_arg_unix, ECONNREFUSED, isc_arg_end},
       network},
      {"host unknown",
       {isc_arg_gds, isc_network_error, isc_arg_string, text("servidor"), isc_arg_gds,
        isc_net_lookup_err, isc_arg_end},
       network},
      {"file not found",
       {isc_arg_gds, isc_io_error, isc_arg_string, text("open"), isc_arg_string, text(path),
        isc_arg_gds, isc_io_open_err, isc_arg_unix, ENOENT, isc_arg_end},
       file},
      {"no access",
       {isc_arg_gds, isc_io_error, isc_arg_string, text("open"), isc_arg_string, text(path),
        isc_arg_gds, isc_io_open_err, isc_arg_unix, EACCES, isc_arg_end},
       file},
      {"Firebird 4 or 5 file",
       {isc_arg_gds, isc_wrong_ods, isc_arg_string, text(path), isc_arg_number, 13, isc_arg_number,
        0, isc_arg_number, 12, isc_arg_number, 2, isc_arg_end},
       "Este arquivo de base é do Firebird 4 ou 5 (estrutura 13), e o motor embutido deste "
       "programa só lê a do Firebird 3 (estrutura 12): conecte pelo servidor Firebird da própria "
       "loja (máquina:/caminho/DADOS.FDB) ou converta o arquivo com o gbak daquela versão."},
      {"Firebird 2.5 file",
       {isc_arg_gds, isc_wrong_ods, isc_arg_string, text(path), isc_arg_number, 11, isc_arg_number,
        2, isc_arg_number, 12, isc_arg_number, 2, isc_arg_end},
       "Este arquivo de base é do Firebird 2.0, 2.1 ou 2.5 (estrutura 11)"},
      {"open in another process's engine",
       {isc_arg_gds, isc_io_error, isc_arg_string, text("lock"), isc_arg_string, text(path),
        isc_arg_gds, isc_already_opened, isc_arg_end},
       open},
      {"rows another transaction holds",
       {isc_arg_gds, isc_lock_conflict, isc_arg_gds, isc_concurrent_transaction, isc_arg_number, 42,
        isc_arg_end},
       rows},
      {"disk full",
       {isc_arg_gds, isc_io_error, isc_arg_string, text("write"), isc_arg_string, text(path),
        isc_arg_gds, isc_io_write_err, isc_arg_unix, ENOSPC, isc_arg_end},
       full},
      {"no temporary space", {isc_arg_gds, isc_out_of_temp_space, isc_arg_end}, full},
      // A read error is neither a missing file nor a full disk: no line guesses at it.
      {"read error",
       {isc_arg_gds, isc_io_error, isc_arg_string, text("read"), isc_arg_string, text(path),
        isc_arg_gds, isc_io_read_err, isc_arg_unix, EIO, isc_arg_end},
       ""},
      {"a row's own error",
       {isc_arg_gds, isc_unique_key_violation, isc_arg_string, text("PK_GRUPO"), isc_arg_string,
        text("GRUPO"), isc_arg_end},
       ""},
      {"a conversion",
       {isc_arg_gds, isc_convert_error, isc_arg_string, text("4x"), isc_arg_end},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectTextThenLine(statusError(c.status.data()), c.line);
  }
}

// The same lines on the engine's real answers, as the program meets them.
class ErrorHelpFromTheEngine : public ::testing::Test {
 protected:
  void SetUp() override { folder = testing::makeTempFolder("exporta-error-help"); }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Returns the error by value, so it outlives the catch block. An attachment that succeeds is
  // reported with ADD_FAILURE because gtest's fatal FAIL can be used only in functions returning
  // void; the empty Error after it just satisfies the return type.
  static Error attachError(const std::string& database) {
    try {
      Attachment::attach(ConnectionSettings::fromEnvironment(database));
    } catch (const Error& e) {
      return e;
    }
    ADD_FAILURE() << "attached to " << database;
    return Error("");
  }

  std::string folder;
};

TEST_F(ErrorHelpFromTheEngine, AFileOfAnotherFirebirdVersion) {
  struct Case {
    int major;
    std::string found;
    std::string version;
  };
  // The expected text stops at "support 12." so that the engine's own minor version does not
  // matter. The file of major 11 is reported as 11.0 here and as 11.2 in the hand-built vector
  // above, yet both get the line for structure 11.
  for (const Case& c : {Case{13, "found 13.0, support 12.", "do Firebird 4 ou 5 (estrutura 13)"},
                        Case{11, "found 11.0, support 12.", "do Firebird 2.0, 2.1 ou 2.5"}}) {
    SCOPED_TRACE(c.major);
    const std::string path = folder + "/ODS" + std::to_string(c.major) + ".FDB";
    testing::makeDatabaseOfOnDiskVersion(path, c.major);
    // As the program opens it: through its target database.
    TargetDatabase db(RegionalSettings::brazilian(), path);
    try {
      db.open();
      // Without this an open() that succeeds would let the test pass with nothing checked. It does
      // not end the loop, so the other version is still tried.
      ADD_FAILURE() << "opened a file of on-disk version " << c.major;
    } catch (const Error& e) {
      EXPECT_EQ(e.engineText().rfind(
                    "unsupported on-disk structure for file " + path + "; " + c.found, 0),
                0u)
          << e.engineText();
      // The version words are searched for inside the line because both versions share its
      // opening, which the next check compares.
      EXPECT_NE(e.help().find(c.version), std::string::npos) << e.help();
      expectTextThenLine(e, "Este arquivo de base é ");
    }
  }
}

TEST_F(ErrorHelpFromTheEngine, AMissingFileAndAServerThatDoesNotAnswer) {
  // Both calls name the same missing file, so the different lines come from where the attempt
  // stops. A plain path fails on opening the file, while the host/port prefix makes it a network
  // connection that is refused before any file is looked for.
  expectTextThenLine(attachError(folder + "/NADA.FDB"),
                     "O arquivo da base não foi encontrado ou não pôde ser aberto");
  // Port 1 of this machine: nothing listens there.
  expectTextThenLine(attachError("localhost/1:" + folder + "/NADA.FDB"),
                     "O servidor Firebird não respondeu");
}

}  // namespace
}  // namespace exporta::fb
