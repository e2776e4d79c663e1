// dayset-view as an operator uses it: a demo installation, the job run on it,
// then the page of a person opened in headless Chromium, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/testdb.h"
#include "config/ini.h"

namespace {

using testdb::QueryRows;
using testdb::ReadFile;
using testdb::RunCommand;

// The weekday numbering comes from the environment; these runs want AMERICA.
const char kPlainEnv[] = "env -u NLS_TERRITORY -u NLS_LANG ";

// One demo installation with the job run up to 2027, shared by the cases.
class ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testdb::TempDir();
    const std::string demo = dir_->file("demo");
    ASSERT_EQ(RunCommand(kPlainEnv + ("'" + testdb::BinaryPath("dayset-demo")) + "' --persons 40 --start 20260101 '" +
                         demo + "' >/dev/null"),
              0);
    ASSERT_EQ(RunCommand("cd '" + demo + "' && " + kPlainEnv + "'" + testdb::BinaryPath("dayset") +
                         "' 0 2027 dayset.ini 0 0"),
              0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Demo() { return dir_->file("demo"); }
  static std::string Db() { return Demo() + "/HRSYSTEM.db"; }

  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };
  // Runs dayset-view with `args` from within the demo directory.
  Outcome View(const std::string& args) {
    Outcome o;
    o.status = RunCommand("cd '" + Demo() + "' && '" + testdb::BinaryPath("dayset-view") + "' " + args + " 2>'" +
                              scratch_.file("stderr.txt") + "'",
                          &o.out);
    o.err = ReadFile(scratch_.file("stderr.txt"));
    return o;
  }

  // A person employed all of 2027 on work calendar `kal`, with one
  // employment row.
  std::string PersonOn(const std::string& kal) {
    std::vector<std::string> rows = QueryRows(
        Db(), "select BsvPnr from Hrs310Bsv where BsvKal = '" + kal +
                  "' and BsvGvo < julianday('2027-01-01') and BsvGbi is null and BsvPnr in (select BsvPnr from "
                  "Hrs310Bsv group by BsvPnr having count(*) = 1) order by BsvPnr limit 1");
    return rows.empty() ? "" : rows[0];
  }

  static testdb::TempDir* dir_;
  testdb::TempDir scratch_;
};

testdb::TempDir* ViewTest::dir_ = nullptr;

// What Chromium shows of a page: the page itself with a probe appended that
// writes, after the layout, what it finds into a <pre id="probe">, one
// "name=value" line each; the DOM is then dumped.
std::map<std::string, std::string> Browse(const std::string& page, const testdb::TempDir& dir) {
  static const char kProbe[] = R"(<script>
const out = [];
const put = (k, v) => out.push(k + '=' + v);
put('months', document.querySelectorAll('section.month').length);
put('headings', [...document.querySelectorAll('section.month h2')].map(e => e.textContent).join('|'));
const cells = [...document.querySelectorAll('td.day')];
put('cells', cells.length);
put('shown', cells.filter(e => { const r = e.getBoundingClientRect(); return r.width > 20 && r.height > 20; }).length);
put('legend', [...document.querySelectorAll('.legend li')].map(e => e.textContent).join('|'));
for (const li of document.querySelectorAll('.legend li[data-type]')) {
  put('swatch.' + li.dataset.type, getComputedStyle(li.querySelector('.sw')).backgroundColor);
}
for (const e of cells) {
  const s = getComputedStyle(e);
  put('day.' + e.dataset.date, s.backgroundColor + ';' + s.borderTopStyle + ';' + e.textContent);
}
const pre = document.createElement('pre');
pre.id = 'probe';
pre.textContent = '\n' + out.join('\n') + '\n';
document.body.appendChild(pre);
</script>)";
  std::string probed = page;
  const size_t end = probed.rfind("</body>");
  probed.insert(end == std::string::npos ? probed.size() : end, kProbe);
  testdb::WriteFile(dir.file("probed.html"), probed);
  std::string dom;
  const int status =
      RunCommand("chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                 "--disable-background-networking --disable-component-update --disable-sync --user-data-dir='" +
                     dir.file("profile") + "' --window-size=1200,1100 --dump-dom 'file://" + dir.file("probed.html") +
                     "' 2>/dev/null",
                 &dom);
  EXPECT_EQ(status, 0);
  std::map<std::string, std::string> seen;
  const size_t at = dom.find("<pre id=\"probe\">");
  if (at == std::string::npos) return seen;
  std::istringstream in(dom.substr(at, dom.find("</pre>", at) - at));
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return seen;
}

bool Have_Chromium() { return RunCommand("command -v chromium >/dev/null") == 0; }

// A person on the office week: what Chromium shows of the year.
TEST_F(ViewTest, PersonsYearInTheBrowser) {
  if (!Have_Chromium()) GTEST_SKIP() << "chromium is not installed (tools/deps.sh installs it)";
  const std::string pnr = PersonOn("201");
  ASSERT_FALSE(pnr.empty());
  const std::string db_before = ReadFile(Db());
  Outcome o = View("-p " + pnr + " dayset.ini 2027");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadFile(Db()), db_before);  // read only
  // Self-contained: nothing that would load from elsewhere.
  EXPECT_FALSE(std::regex_search(o.out, std::regex("<script|<link|<img|src=|url\\(|@import|https?:")));

  std::map<std::string, std::string> seen = Browse(o.out, scratch_);
  EXPECT_EQ(seen["months"], "12");
  EXPECT_EQ(seen["headings"],
            "January 2027|February 2027|March 2027|April 2027|May 2027|June 2027|July 2027|August 2027|"
            "September 2027|October 2027|November 2027|December 2027");
  EXPECT_EQ(seen["cells"], "365");
  EXPECT_EQ(seen["shown"], "365");
  // The office week of calendar 201: 261 working days, 52 Saturdays and
  // Sundays; every day has its rows.
  EXPECT_EQ(seen["legend"],
            "AT (working day): 261 days|SA (Saturday): 52 days|SO (Sunday): 52 days|no day record: 0|"
            "no time-group row: 0|not employed|no day type");
  // Monday 4 January 2027, a working day of the BUERO group (8:00 planned),
  // and Sunday 3 January, free: their colours are those of the legend.
  const std::string working = "rgb(143, 209, 143)";
  const std::string free_day = "rgb(239, 154, 154)";
  EXPECT_EQ(seen["swatch.AT"], working);
  EXPECT_EQ(seen["swatch.SO"], free_day);
  const std::string group = QueryRows(Db(), "select ZtgAgr || ' ' || ZtgAzt from Hrs329Ztg where ZtgPnr = '" + pnr +
                                                "' and ZtgVon = julianday('2027-01-04')")[0];
  const std::string time = group.substr(group.find(' ') + 1);
  const std::string shown_time = std::to_string(std::stoi(time.substr(0, 2))) + ":" + time.substr(2);
  EXPECT_EQ(seen["day.20270104"], working + ";solid;4" + shown_time + group.substr(0, group.find(' ')));
  EXPECT_EQ(seen["day.20270103"].substr(0, free_day.size() + 7), free_day + ";solid;");
  EXPECT_NE(seen["day.20270103"], seen["day.20270104"]);
}

// Calendar 203 has no Sunday: a person on it lacks the Sundays' rows, and
// those days stand out.
TEST_F(ViewTest, DaysWithoutRowsStandOut) {
  if (!Have_Chromium()) GTEST_SKIP() << "chromium is not installed (tools/deps.sh installs it)";
  const std::string pnr = PersonOn("203");
  ASSERT_FALSE(pnr.empty());
  Outcome o = View("-p " + pnr + " dayset.ini 2027");
  ASSERT_EQ(o.status, 0) << o.err;
  std::map<std::string, std::string> seen = Browse(o.out, scratch_);
  EXPECT_NE(seen["legend"].find("|no day record: 52|no time-group row: 52|"), std::string::npos) << seen["legend"];
  long marked = 0;
  for (const auto& [key, value] : seen) {
    if (key.rfind("day.", 0) == 0 && value.find(";dashed;") != std::string::npos) ++marked;
  }
  EXPECT_EQ(marked, 52);
  EXPECT_NE(seen["day.20270103"].find(";dashed;3"), std::string::npos) << seen["day.20270103"];  // a Sunday
  EXPECT_NE(seen["day.20270104"].find(";solid;4"), std::string::npos) << seen["day.20270104"];

  // The calendar's own page marks the same days as missing.
  o = View("-c 203 dayset.ini 2027");
  ASSERT_EQ(o.status, 0) << o.err;
  seen = Browse(o.out, scratch_);
  EXPECT_EQ(seen["cells"], "365");
  EXPECT_NE(seen["legend"].find("no calendar day: 52"), std::string::npos) << seen["legend"];
}

TEST_F(ViewTest, RefusalsAndFailures) {
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"-p 99999999 dayset.ini 2027", 2, "dayset-view: no person 99999999 in schema HRSYSTEM\n"},
      {"-c 999 dayset.ini 2027", 2, "dayset-view: no work calendar 999 in schema HRSYSTEM"},
      {"-p 1 dayset.ini 27", 2, "dayset-view: YEAR is a year of 4 digits\n"},
      {"-p 123456789 dayset.ini 2027", 2, "dayset-view: a person number has 1 to 8 characters\n"},
      {"-p 1 -c 201 dayset.ini 2027", 2, "dayset-view: wants either -p PNR or -c KAL\n"},
      {"dayset.ini 2027", 2, "dayset-view: wants either -p PNR or -c KAL\n"},
      {"-p 1 dayset.ini", 2, "dayset-view: wants CONFIG and YEAR\n"},
      {"-p 1 missing.ini 2027", 1, "dayset-view: connect as  to , schema  failed (RC"},
      {"-p 00000001 -o /nonexistent/x.html dayset.ini 2027", 1, "dayset-view: cannot write /nonexistent/x.html"},
  };
  for (const Case& c : cases) {
    Outcome o = View(c.args);
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << c.args << ": " << o.err;
    EXPECT_EQ(o.out, "") << c.args;
  }
}

// A net service name that carries credentials is refused before any
// connect, whatever its spelling, and its secret is never shown.
TEST_F(ViewTest, NetServiceNameWithCredentialsIsRefusedUnshown) {
  const char* nets[] = {
      "postgresql://u:s3cret@127.0.0.1:1/db",
      "postgresql://127.0.0.1:1/db?Password=s3cret",
      "postgres://127.0.0.1:1/db?PASSWORD=s3cret",
      "PostgreSQL://127.0.0.1:1/db?User=postgres",
  };
  const std::string ini = scratch_.file("cred.ini");
  for (const char* net : nets) {
    testdb::WriteFile(ini, "");
    ASSERT_EQ(Ini_Record_Put(ini.c_str(), "DB", 1, "LOGIN", "dayset"), 0);
    ASSERT_EQ(Ini_Record_Put(ini.c_str(), "DB", 2, "PASS", "pw"), 0);
    ASSERT_EQ(Ini_Record_Put(ini.c_str(), "DB", 3, "NET8", net), 0);
    ASSERT_EQ(Ini_Record_Put(ini.c_str(), "DB", 4, "SCHEMA", "HRSYSTEMx"), 0);
    Outcome o = View("-p 1 '" + ini + "' 2027");
    EXPECT_EQ(o.status, 2) << net;
    EXPECT_NE(o.err.find("NET8"), std::string::npos) << net << ": " << o.err;
    EXPECT_EQ(o.err.find("s3cret"), std::string::npos) << net << ": " << o.err;
    EXPECT_EQ(o.err.find("127.0.0.1"), std::string::npos) << net << ": " << o.err;
    EXPECT_EQ(o.out, "") << net;
  }
}

// Texts from the database are shown as text, never as markup.
TEST_F(ViewTest, DatabaseTextsAreEscaped) {
  testdb::TempDir copy;
  ASSERT_EQ(RunCommand("cp -a '" + Demo() + "/.' '" + copy.path() + "/'"), 0);
  const std::string pnr = PersonOn("201");
  testdb::ExecSql(copy.file("HRSYSTEM.db"), "update Hrs300Pnr set PnrNam = '<b>A&B \"C\"</b>' where PnrNum = '" +
                                               pnr + "'");
  std::string page;
  ASSERT_EQ(RunCommand("cd '" + copy.path() + "' && '" + testdb::BinaryPath("dayset-view") + "' -p " + pnr +
                           " dayset.ini 2027",
                       &page),
            0);
  EXPECT_NE(page.find("&lt;b&gt;A&amp;B &quot;C&quot;&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

// A person's page says why days before the person's window have no record
// (a run with BegDat 0 never fills them); a calendar's page has no window.
TEST_F(ViewTest, PersonPageExplainsDaysBeforeTheWindow) {
  Outcome person = View("-p " + PersonOn("201") + " dayset.ini 2027");
  ASSERT_EQ(person.status, 0) << person.err;
  EXPECT_NE(person.out.find("<p class=\"note\">Days without a day record before"), std::string::npos);
  EXPECT_NE(person.out.find("A run with BegDat 0 never goes back to them"), std::string::npos);
  Outcome calendar = View("-c 201 dayset.ini 2027");
  ASSERT_EQ(calendar.status, 0) << calendar.err;
  EXPECT_EQ(calendar.out.find("class=\"note\""), std::string::npos);
}

}  // namespace
