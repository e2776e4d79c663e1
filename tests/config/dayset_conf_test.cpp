// dayset-conf as the administrator runs it: the real executable, files in a
// temporary directory, the result read back by the job's own reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../support/testdb.h"
#include "config/blowfish.h"
#include "config/ini.h"

namespace {

std::string Enc(const std::string& plain) {
  std::vector<char> hex(Blf_Hex_Size(plain.size()));
  Blf_Text_Enc(plain.c_str(), hex.data(), hex.size(), "WOLKRAN");
  return hex.data();
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class DaysetConfTest : public ::testing::Test {
 protected:
  struct Result {
    int status;
    std::string out, err;
  };

  // Runs dayset-conf with args; stdin from `input` (empty when none given).
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::string cmd = Quote(testdb::BinaryPath("dayset-conf"));
    for (const std::string& a : args) cmd += " " + Quote(a);
    testdb::WriteFile(dir_.file("stdin"), input);
    cmd += " <" + Quote(dir_.file("stdin")) + " 2>" + Quote(dir_.file("stderr"));
    Result r;
    r.status = testdb::RunCommand(cmd, &r.out);
    r.err = testdb::ReadFile(dir_.file("stderr"));
    return r;
  }

  std::string Value(const char* name) {
    Ini_Value_Get("", name, 0, file_.c_str());
    return IniSatz.IniWrt;
  }

  testdb::TempDir dir_;
  std::string file_ = dir_.file("dayset.ini");
};

TEST_F(DaysetConfTest, SetGetReplace) {
  Result r = Run({"set", file_, "LOGIN", "dayset"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  r = Run({"set", file_, "PASS"}, "geheim\n");  // from standard input
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Value("PASS"), "geheim");
  EXPECT_EQ(IniSatz.IniNum, 2);

  r = Run({"set", file_, "PASS"}, "lion\r\n");  // replaced, number kept
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Value("PASS"), "lion");
  EXPECT_EQ(IniSatz.IniNum, 2);

  ASSERT_EQ(Run({"set", "-s", "ORA", "-n", "17", file_, "NET8", "hrsnet"}).status, 0);
  ASSERT_EQ(Run({"set", file_, "SCHEMA"}, "hrsystemx").status, 0);  // no trailing newline
  ASSERT_EQ(Run({"set", file_, "EMPTY", ""}).status, 0);

  EXPECT_EQ(testdb::ReadFile(file_), "LOGIN;DB;\n1;LOGIN;" + Enc("dayset") +
                                         "\n"
                                         "PASS;DB;\n2;PASS;" +
                                         Enc("lion") +
                                         "\n"
                                         "NET8;ORA;\n17;NET8;" +
                                         Enc("hrsnet") +
                                         "\n"
                                         "SCHEMA;DB;\n18;SCHEMA;40532A6A9EAE0B8E944D1132B167D3AB\n"
                                         "EMPTY;DB;\n19;EMPTY;\n");

  const char* expect[][2] = {
      {"LOGIN", "dayset"}, {"PASS", "lion"}, {"NET8", "hrsnet"}, {"SCHEMA", "hrsystemx"}, {"EMPTY", ""}};
  for (auto& e : expect) {
    EXPECT_EQ(Value(e[0]), e[1]) << e[0];
    r = Run({"get", file_, e[0]});
    EXPECT_EQ(r.status, 0) << e[0] << ": " << r.err;
    EXPECT_EQ(r.out, std::string(e[1]) + "\n") << e[0];
  }
  // A value that looks like an option once FILE and NAME stand.
  ASSERT_EQ(Run({"set", file_, "PASS", "-n"}).status, 0);
  EXPECT_EQ(Value("PASS"), "-n");
}

TEST_F(DaysetConfTest, FailuresAndUsageNeverShowTheValue) {
  const std::string secret = "S3cr3t-" + std::string(90, 'q');  // 97 characters: too long
  ASSERT_EQ(Run({"set", file_, "LOGIN", "dayset"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
  } cases[] = {
      {{}, "", 2},
      {{"frobnicate"}, "", 2},
      {{"set", file_}, "", 2},
      {{"set", file_, "PASS", "a", "b"}, "", 2},
      {{"set", "-n", "0", file_, "PASS", "v"}, "", 2},
      {{"set", "-n", "12x", file_, "PASS", "v"}, "", 2},
      {{"set", "-n", "99999999999", file_, "PASS", "v"}, "", 2},
      {{"set", "-s", "", file_, "PASS", "v"}, "", 2},
      {{"set", "-s", "D;B", file_, "PASS", "v"}, "", 2},
      {{"set", "-x", file_, "PASS", "v"}, "", 2},
      {{"set", file_, "PA;SS", "v"}, "", 2},
      {{"set", file_, "PASS", secret}, "", 2},
      {{"set", file_, "PASS"}, secret + "\n", 2},
      {{"set", file_, "PASS"}, std::string("ab\0cd", 5), 2},
      {{"get", file_}, "", 2},
      {{"get", file_, "PASS"}, "", 1},
      {{"get", dir_.file("missing.ini"), "PASS"}, "", 1},
      {{"set", dir_.file("no/dir.ini"), "PASS", "S3cr3t"}, "", 1},
      {{"set", dir_.path(), "PASS", "S3cr3t"}, "", 1},
      // Net service names the job would refuse: credentials in any spelling.
      {{"set", file_, "NET8", "postgresql://u:S3cr3t@127.0.0.1:1/db"}, "", 2},
      {{"set", file_, "NET8", "postgresql://127.0.0.1:1/db?Password=S3cr3t"}, "", 2},
      {{"set", file_, "NET8", "POSTGRES://127.0.0.1:1/db?sslmode=off&PASSWORD=S3cr3t"}, "", 2},
      {{"set", file_, "NET8"}, "postgres://h/db?%70assfile=/tmp/S3cr3t\n", 2},
  };
  const std::string before = testdb::ReadFile(file_);
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    Result r = Run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << what << r.err;
    EXPECT_NE(r.err, "") << what;
    EXPECT_EQ(r.err.find("S3cr3t"), std::string::npos) << what << r.err;
    EXPECT_EQ(r.out, "") << what;
  }
  EXPECT_EQ(testdb::ReadFile(file_), before) << "a refused call changed the file";

  Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("dayset-conf set [-s SECTION] [-n NUMBER] FILE NAME [VALUE]"), std::string::npos);
}

TEST_F(DaysetConfTest, SetReportsARecordTheJobWouldTakeFirst) {
  // An empty section: the job's look-up takes this record for every name.
  testdb::WriteFile(file_, "x\n1;OTHER;\n");
  Result r = Run({"set", file_, "PASS", "S3cr3t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("earlier record"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("S3cr3t"), std::string::npos) << r.err;
  r = Run({"get", file_, "PASS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
