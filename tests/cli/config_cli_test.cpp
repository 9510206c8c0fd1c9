// quorvane config: reading and changing numbered settings, and the errors it gives.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

using test::CliRun;

// Each test gets an archive that SetUp has initialised, so every setting starts at its default
// value.
class ConfigCli : public ::testing::Test {
 protected:
  TempDir dir;
  // root is built from dir, so dir must stay declared before it for dir to be constructed first.
  std::string root = dir.path().string();

  void SetUp() override { ASSERT_EQ(cli({"init"}).status, 0); }

  // runCli puts the archive option for root in front of the arguments.
  CliRun cli(std::vector<std::string> args) { return test::runCli(root, std::move(args)); }
};

// Each case reads the default, sets a new value, checks the confirmation line and then reads the
// value back.
TEST_F(ConfigCli, GetsAndSetsEachKindOfSetting) {
  const struct {
    std::string setting, before, value;
  } cases[] = {
      {"10", "17", "6"},
      {"23", "12632256", "-1"},
      {"33", "Arial,8", "DejaVu Sans, Mono,11"},
      {"21", "", "Caf\xC3\xA9 au lait"},
      {"17", root + "/TEMP", "/var/tmp"},
      {"14", "", "/home/me/mail"},
      {"53", "1", "0"},
      {"56", "10000", "2500"},
  };
  // The cases share one archive but each changes a different setting, so no case changes another
  // case's default. Setting 17's default includes root followed by /TEMP.
  for (const auto& c : cases) {
    CliRun r = cli({"config", "get", c.setting});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.before + "\n") << "setting " << c.setting;
    r = cli({"config", "set", c.setting, c.value});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Setting " + c.setting + " is now " + c.value + "\n");
    r = cli({"config", "get", c.setting});
    EXPECT_EQ(r.out, c.value + "\n") << "setting " << c.setting;
  }
}

// A number is printed as a JSON number, a font as separate name and size fields, and a directory
// as a string.
TEST_F(ConfigCli, JsonOutput) {
  EXPECT_EQ(cli({"--json", "config", "get", "13"}).out, "{\"setting\": 13, \"value\": 7}\n");
  EXPECT_EQ(cli({"--json", "config", "get", "36"}).out,
            "{\"setting\": 36, \"font\": \"Arial\", \"size\": 8}\n");
  EXPECT_EQ(cli({"--json", "config", "get", "18"}).out,
            "{\"setting\": 18, \"value\": \"" + root + "\"}\n");
}

// Status 2 means the command line itself was malformed, such as a missing argument or a
// non-numeric number. Status 1 means a well-formed value that was refused.
TEST_F(ConfigCli, RefusesWhatNoSettingTakes) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string error;
  } cases[] = {
      {{"config", "get", "15"}, 1, "no setting has the number 15"},
      {{"config", "set", "31", "4"}, 1, "no setting has the number 31"},
      {{"config", "get", "ten"}, 2, "'ten' is not a setting number"},
      {{"config", "set", "10", "6x"}, 1, "setting 10 takes a number, not '6x'"},
      {{"config", "set", "10", "99999999999"}, 1, "takes a number"},
      {{"config", "set", "20", "sixteen chars..."}, 1, "Setting 20 takes at most 15 characters"},
      {{"config", "set", "49", "256"}, 1, "Setting 49 takes a number from 0 to 255"},
      {{"config", "set", "33", "Arial"}, 1, "give NAME,SIZE"},
      {{"config", "set", "18", "relative/dir"}, 1, "takes an absolute directory"},
      // Values that would break the archive, refused with what is valid.
      {{"config", "set", "18", root + "/nowhere"}, 1, "takes an existing directory"},
      {{"config", "set", "26", "99"}, 1, "Setting 26 takes a number from 1 to 7"},
      {{"config", "set", "30", "0"}, 1, "Setting 30 takes a number from 1 to 7"},
      {{"config", "set", "10", "99"}, 1, "Setting 10 takes one of the codes"},
      {{"config", "set", "12", "255"}, 1, "setting 12 takes the number of a format"},
      {{"config", "set", "6", "250999"}, 1, "setting 6 takes the number of a database"},
      {{"config", "set", "19", "250999"}, 1, "setting 19 takes the number of a mail database"},
      {{"config", "get"}, 2, "usage: quorvane [--archive DIR] config get N"},
      {{"config", "set", "10"}, 2, "usage:"},
      {{"config", "list", "10"}, 2, "usage:"},
  };
  // A refusal writes only to stderr; stdout stays empty.
  for (const auto& c : cases) {
    CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Nothing refused was stored.
  EXPECT_EQ(cli({"config", "get", "10"}).out, "17\n");
  EXPECT_EQ(cli({"config", "get", "20"}).out, "\n");
}

// Without init the directory holds no archive, so config fails with status 1.
TEST(ConfigCliNoArchive, SaysThereIsNone) {
  TempDir dir;
  CliRun r = test::runCli(dir.path().string(), {"config", "get", "10"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no archive in"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qv
