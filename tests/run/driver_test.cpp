// The job as an operator runs it: the real executable in a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "config/ini.h"
#include "testdb.h"

namespace {

using testdb::ReadFile;

struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::string log;
};

class DriverTest : public ::testing::Test {
 protected:
  // Runs dayset with `args` (already shell-quoted) in the scratch directory.
  Outcome Run(const std::string& args) {
    Outcome o;
    std::string cmd = "cd '" + dir_.path() + "' && '" + testdb::BinaryPath("dayset") + "' " + args +
                      " 2>'" + dir_.file("stderr.txt") + "'";
    o.status = testdb::RunCommand(cmd, &o.out);
    o.err = ReadFile(dir_.file("stderr.txt"));
    o.log = ReadFile(dir_.file("DAYSET.LOG"));
    return o;
  }

  // A configuration file the job can read, with the four connection values.
  std::string Config(const std::string& login, const std::string& pass, const std::string& net,
                     const std::string& schema) {
    std::string path = dir_.file("dayset.ini");
    EXPECT_EQ(Ini_Record_Put(path.c_str(), "DB", 1, "LOGIN", login.c_str()), 0);
    EXPECT_EQ(Ini_Record_Put(path.c_str(), "DB", 2, "PASS", pass.c_str()), 0);
    EXPECT_EQ(Ini_Record_Put(path.c_str(), "DB", 3, "NET8", net.c_str()), 0);
    EXPECT_EQ(Ini_Record_Put(path.c_str(), "DB", 4, "SCHEMA", schema.c_str()), 0);
    return "dayset.ini";
  }

  testdb::TempDir dir_;
};

const char kUsage[] =
    "Aufruf: dayset [BegDat] [EndeJahr] [Pfad] [PnrVon] [PnrBis]\n"
    "Bsp.: dayset 20041201 2006 ..\\files\\norvane.ini 0000 9999 \n";

TEST_F(DriverTest, WrongArgumentCountShowsUsageAndLogsOnlyTheCount) {
  struct Case {
    const char* args;
    const char* log;
  } cases[] = {
      {"", "Falsche Anzahl Parameter(= 5)! AnzParam: 0\n"},
      {"20041201 2006 x.ini 0000", "Falsche Anzahl Parameter(= 5)! AnzParam: 4\n"},
      {"20041201 2006 x.ini 0000 9999 extra", "Falsche Anzahl Parameter(= 5)! AnzParam: 6\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(o.out, kUsage) << c.args;
    EXPECT_EQ(o.log, c.log) << c.args;
  }
}

TEST_F(DriverTest, InvalidArgumentsAreRefusedBeforeAnyDatabaseWork) {
  struct Case {
    std::string args;
    const char* name;
  } cases[] = {
      {"20041301 2006 x.ini 0 0", "BegDat"},
      {"2004120 2006 x.ini 0 0", "BegDat"},
      {"00 2006 x.ini 0 0", "BegDat"},
      {"0 06 x.ini 0 0", "EndeJahr"},
      {"0 20066 x.ini 0 0", "EndeJahr"},
      {"0 2006 x.ini 123456789 9", "PnrVon"},
      {"0 2006 x.ini 1 123456789", "PnrBis"},
      {"0 2006 " + std::string(100, 'p') + " 0 0", "Pfad"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_TRUE(o.out.empty()) << c.args;
    // One line, in the log and on standard error, naming the argument.
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), '\n'), 1) << o.log;
    EXPECT_NE(o.log.find(std::string("Parameter ") + c.name), std::string::npos) << o.log;
    EXPECT_NE(o.err.find(o.log), std::string::npos) << o.err;
  }
}

TEST_F(DriverTest, InvalidValueIsQuotedInTheRefusal) {
  Outcome o = Run("20041301 2006 x.ini 0 0");
  EXPECT_EQ(o.log,
            "Error: Parameter BegDat ungueltig: \"20041301\"! Erlaubt: 0 oder ein gueltiges Datum JJJJMMTT.\n");
}

TEST_F(DriverTest, UnwritableLogFailsWithoutDatabaseWork) {
  std::filesystem::create_directory(dir_.file("DAYSET.LOG"));
  Outcome o = Run("0 2006 x.ini 0 0");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("DAYSET.LOG"), std::string::npos) << o.err;
}

TEST_F(DriverTest, MissingConfigurationConnectsWithEmptyValuesAndFails) {
  Outcome o = Run("0 2006 missing.ini 0 0");
  EXPECT_EQ(o.status, 1);
  std::regex expected("Datum: [0-9]{8}\nFehler\\(DB-Connect\\)! RC:-[0-9]+ Name: Pwd:\\*\\*\\* Net: \n");
  EXPECT_TRUE(std::regex_match(o.log, expected)) << o.log;
}

TEST_F(DriverTest, OverlongConfigurationValuesAreRefused) {
  std::string long_value(52, 'v');
  struct Case {
    const char* name;
    bool shown;
  } cases[] = {{"LOGIN", true}, {"PASS", false}, {"NET8", true}};
  for (const Case& c : cases) {
    std::string login = c.name == std::string("LOGIN") ? long_value : "scott";
    std::string pass = c.name == std::string("PASS") ? long_value : "tiger";
    std::string net = c.name == std::string("NET8") ? long_value : "sqlite:.";
    std::filesystem::remove(dir_.file("dayset.ini"));
    std::string ini = Config(login, pass, net, "hrsystemx");
    Outcome o = Run("0 2006 " + ini + " 0 0");
    EXPECT_EQ(o.status, 2) << c.name;
    EXPECT_NE(o.log.find(std::string("Konfigurationswert ") + c.name), std::string::npos) << o.log;
    EXPECT_EQ(o.log.find(long_value) != std::string::npos, c.shown) << o.log;
    EXPECT_EQ(o.log.find("Fehler(DB-Connect)"), std::string::npos) << o.log;
  }
  std::filesystem::remove(dir_.file("dayset.ini"));
  std::string ini = Config("scott", "tiger", "sqlite:.", std::string(22, 's'));
  Outcome o = Run("0 2006 " + ini + " 0 0");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.log.find("Konfigurationswert SCHEMA"), std::string::npos) << o.log;
}

// An administrator's file, made with the companion command (the password
// from standard input), reaches the connect with the values as typed.
TEST_F(DriverTest, ConfigurationFromTheCompanionCommandReachesTheConnect) {
  std::string conf = "'" + testdb::BinaryPath("dayset-conf") + "' set '" + dir_.file("admin.ini") + "' ";
  ASSERT_EQ(testdb::RunCommand(conf + "LOGIN ops-user"), 0);
  ASSERT_EQ(testdb::RunCommand("printf 'pa ss;w@rd/\\n' | " + conf + "PASS"), 0);
  ASSERT_EQ(testdb::RunCommand(conf + "NET8 nosuch:/srv/hr"), 0);
  ASSERT_EQ(testdb::RunCommand(conf + "SCHEMA hrsystemx"), 0);
  Outcome o = Run("0 2006 admin.ini 0 0");
  EXPECT_EQ(o.status, 1);
  std::regex expected(
      "Datum: [0-9]{8}\nFehler\\(DB-Connect\\)! RC:-[0-9]+ Name:ops-user Pwd:\\*\\*\\* Net:nosuch:/srv/hr \n");
  EXPECT_TRUE(std::regex_match(o.log, expected)) << o.log;

  testdb::CreateSchemaFile(dir_.path());
  ASSERT_EQ(testdb::RunCommand(conf + "NET8 sqlite:."), 0);
  o = Run("0 2006 admin.ini 0 0");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.log.find("Aktuelles Schema: HRSYSTEM \n"), std::string::npos) << o.log;
}

// The job on the database of each backend.
class DriverDbTest : public DriverTest, public ::testing::WithParamInterface<testdb::Backend> {
 protected:
  void SetUp() override {
    const std::string why = testdb::Unavailable(GetParam());
    if (!why.empty()) GTEST_SKIP() << why;
    db_ = testdb::Database::Make(GetParam(), dir_.path());
    ASSERT_FALSE(HasFailure());
  }
  // The net service name of the database, as seen from the job's directory.
  std::string Net() const { return GetParam() == testdb::Backend::kSqlite ? "sqlite:." : db_->Net(); }

  std::unique_ptr<testdb::Database> db_;
};

TEST_P(DriverDbTest, ConnectFailureShowsTheConfiguredValuesButNotThePassword) {
  // The embedded database checks no password: a directory that is missing.
  const std::string net = GetParam() == testdb::Backend::kSqlite ? "sqlite:./missing" : Net();
  std::string ini = Config(db_->Login(), "tiger-secret", net, "hrsystemx");
  Outcome o = Run("0 2006 " + ini + " 0 0");
  EXPECT_EQ(o.status, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(o.log, m, std::regex("Datum: [0-9]{8}\nFehler\\(DB-Connect\\)! RC:-[0-9]+ (.*)\n")))
      << o.log;
  EXPECT_EQ(m[1], "Name:" + db_->Login() + " Pwd:*** Net:" + net + " ");
  for (const std::string& text : {o.log, o.err, o.out}) EXPECT_EQ(text.find("tiger-secret"), std::string::npos);
}

TEST_P(DriverDbTest, SchemaThatIsNotAnIdentifierFailsTheConnect) {
  std::string ini = Config(db_->Login(), db_->Password(), Net(), "HRSYSTEM;DROPx");
  Outcome o = Run("0 2006 " + ini + " 0 0");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.log.find("Fehler(DB-Connect)! RC:"), std::string::npos) << o.log;
  EXPECT_EQ(db_->Rows("HRSYSTEM", "select count(*) from Hrs133Bak"), std::vector<std::string>{"0"});
}

TEST_P(DriverDbTest, ConnectedRunLogsDateAndSchemaFirst) {
  std::string ini = Config(db_->Login(), db_->Password(), Net(), "hrsystemx");
  Outcome o = Run("0 2006 " + ini + " 0 0");
  EXPECT_EQ(o.status, 0) << o.err;
  std::regex head("Datum: [0-9]{8}\nAktuelles Schema: HRSYSTEM \n[^]*");
  EXPECT_TRUE(std::regex_match(o.log, head)) << o.log;
  EXPECT_TRUE(o.err.empty()) << o.err;  // standard error is not a terminal here
}

// A failed connect keeps its log line; standard error adds what the code
// means, in plain words and without the password.
TEST_P(DriverDbTest, ConnectFailureReasonOnStandardError) {
  const bool sqlite = GetParam() == testdb::Backend::kSqlite;
  struct Case {
    std::string net, pass, schema;
    int rc;
    std::string reason;
  } cases[] = {
      // On the embedded database the missing directory and file are named.
      {sqlite ? "sqlite:./missing" : "oracle:PROD", db_->Password(), "hrsystemx", -12154,
       sqlite ? "Netzdienstname unbekannt: das Verzeichnis \"./missing\" der eingebetteten Datenbank fehlt;"
              : "Netzdienstname unbekannt"},
      {Net(), db_->Password(), "nosuchx", -1435,
       std::string("das Schema (SCHEMA ohne sein letztes Zeichen) gibt es") +
           (sqlite ? " in dieser Datenbank nicht: die Schemadatei \"./NOSUCH.db\" fehlt;" : "")},
      {Net(), db_->Password(), "x", -922, "SCHEMA ist leer oder kein einfacher Name"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (!sqlite) {
    all.push_back({Net(), "wrong-s3cret", "hrsystemx", -1017, "Anmeldung abgelehnt"});
    all.push_back({"postgresql://127.0.0.1:1/db", db_->Password(), "hrsystemx", -12541,
                   "kein Datenbankserver unter dieser Adresse"});
  }
  for (const Case& c : all) {
    std::string ini = Config(db_->Login(), c.pass, c.net, c.schema);
    Outcome o = Run("0 2006 " + ini + " 0 0");
    EXPECT_EQ(o.status, 1) << c.net;
    EXPECT_NE(o.log.find("Fehler(DB-Connect)! RC:" + std::to_string(c.rc) + " "), std::string::npos) << o.log;
    EXPECT_EQ(o.err.rfind("dayset: Verbindung zur Datenbank fehlgeschlagen (RC " + std::to_string(c.rc) + "): " +
                              c.reason,
                          0),
              0u)
        << o.err;
    EXPECT_EQ(o.err.find("s3cret"), std::string::npos);
  }
}

// A fresh database whose base calendar has no first day: the run can make
// nothing and says so (status 1, the log as always); with an end date in the
// past there was nothing to make, and the run is a success.
TEST_P(DriverDbTest, EmptyBaseCalendarWithWorkToDoFails) {
  std::string ini = Config(db_->Login(), db_->Password(), Net(), "hrsystemx");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  Outcome o = Run("0 " + std::to_string(local.tm_year + 1900 + 1) + " " + ini + " 0 0");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.log.find("Error: Bak_NxtDay_Init RC:1403\n"), std::string::npos) << o.log;
  EXPECT_NE(o.err.find("dayset: HRSYSTEM.Hrs133Bak hat keinen Tag, von dem aus"), std::string::npos) << o.err;
  o = Run("0 2006 " + ini + " 0 0");
  EXPECT_EQ(o.status, 0) << o.err;
}

INSTANTIATE_TEST_SUITE_P(, DriverDbTest, testdb::EveryBackend(), testdb::BackendName);

// Help and version answer at once and leave the last run's log as it was.
TEST_F(DriverTest, HelpAndVersionExitZeroAndLeaveTheLogAlone) {
  testdb::WriteFile(dir_.file("DAYSET.LOG"), "last night\n");
  for (const char* args : {"--help", "-h", "-n --help 0 2006", "-vh"}) {
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << args;
    EXPECT_EQ(o.out.rfind("Usage: dayset [OPTION]... BegDat EndeJahr Pfad PnrVon PnrBis\n", 0), 0u) << o.out;
    for (const char* part : {"-n, --dry-run", "-v, --verbose", "--version", "Exit status:", "man dayset"}) {
      EXPECT_NE(o.out.find(part), std::string::npos) << args << ": " << part;
    }
    EXPECT_EQ(o.log, "last night\n") << args;
  }
  Outcome o = Run("--version");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(std::regex_match(o.out, std::regex("dayset [0-9]+\\.[0-9]+\\.[0-9]+\nbackends:( [a-z]+)*( sqlite)( [a-z]+)*\n")))
      << o.out;
  EXPECT_EQ(o.log, "last night\n");
}

// Options stand before the arguments; the count line counts the arguments.
TEST_F(DriverTest, OptionsBeforeTheArguments) {
  struct Case {
    const char* args;
    const char* log;  // the whole log
    bool usage;
  } cases[] = {
      {"-n 20041201 2006", "Falsche Anzahl Parameter(= 5)! AnzParam: 2\n", true},
      {"-nv", "Falsche Anzahl Parameter(= 5)! AnzParam: 0\n", true},
      {"0 2006 x.ini 0 0 -n", "Falsche Anzahl Parameter(= 5)! AnzParam: 6\n", true},
      {"-x 0 2006 x.ini 0 0", "Error: Option ungueltig: \"-x\"! Erlaubt: siehe dayset --help.\n", false},
      {"-nx 0 2006 x.ini 0 0", "Error: Option ungueltig: \"-nx\"! Erlaubt: siehe dayset --help.\n", false},
      {"--dry-run=yes 0 2006 x.ini 0 0",
       "Error: Option ungueltig: \"--dry-run=yes\"! Erlaubt: siehe dayset --help.\n", false},
      {"--dry 0 2006 x.ini 0 0", "Error: Option ungueltig: \"--dry\"! Erlaubt: siehe dayset --help.\n", false},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(o.out, c.usage ? kUsage : "") << c.args;
    EXPECT_EQ(o.log, c.log) << c.args;
  }
  // "--" ends the options: "-n" is the first argument, refused as BegDat.
  Outcome o = Run("-- -n 2006 x.ini 0 0");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.log.rfind("Error: Parameter BegDat ungueltig: \"-n\"", 0), 0u) << o.log;
}


// A database server's net service name that carries a user or password is
// refused before the connect, whose failure line would show it.
TEST_F(DriverTest, NetServiceNameWithPasswordIsRefusedUnshown) {
  const char* const nets[] = {
      "postgresql://scott:s3cr3tpw@127.0.0.1:1/hr",
      "postgres://scott@127.0.0.1:1/hr",
      "postgresql://127.0.0.1:1/hr?password=s3cr3tpw",
      "postgresql://127.0.0.1:1/hr?sslmode=disable&password=s3cr3tpw",  // too long as well
      "postgresql://127.0.0.1:1/hr?p%61ssword=s3cr3tpw",
      "postgresql://127.0.0.1:1/hr?Password=s3cr3tpw",
      "POSTGRESQL://127.0.0.1:1/hr?PASSWORD=s3cr3tpw",
      "postgresql://127.0.0.1:1/hr?user=postgres&s3cr3tpw",
      "postgres://127.0.0.1:1/hr?passfile=/s3cr3tpw",
  };
  for (const char* net : nets) {
    Outcome o = Run("0 2027 " + Config("scott", "tiger", net, "HRSYSTEMX") + " 0 0");
    EXPECT_EQ(o.status, 2) << net;
    EXPECT_NE(o.log.find("Error: Konfigurationswert NET8 ungueltig ("), std::string::npos) << net << o.log;
    EXPECT_EQ(o.log.find("Fehler(DB-Connect)"), std::string::npos) << net;
    for (const std::string& text : {o.log, o.err, o.out}) {
      EXPECT_EQ(text.find("s3cr3tpw"), std::string::npos) << net;
      EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << net;
    }
  }
  // Without them the connect is tried; no server listens on port 1.
  Outcome o = Run("0 2027 " + Config("scott", "tiger", "postgresql://127.0.0.1:1/hr?sslmode=disable", "HRSYSTEMX") +
                  " 0 0");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.log.find("Net:postgresql://127.0.0.1:1/hr?sslmode=disable \n"), std::string::npos) << o.log;
  EXPECT_EQ(o.log.find("tiger"), std::string::npos);
}

}  // namespace
