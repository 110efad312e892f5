// What every program of the set keeps to, as a script sees it: --version and help on standard
// output, errors and status on standard error, options anywhere and "--" ending them, the exit
// statuses the usage text gives; and ferrolite-cli's --json results, --speed and -q/-v.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "CliFixture.h"

namespace ferrolite::test {
namespace {

struct Program {
  std::string name;
  std::string path;
};

const std::vector<Program>& Programs() {
  static const std::vector<Program> programs{{"ferrolite-cli", FERROLITE_CLI_PATH},
                                             {"ferrolite-vdrive", FERROLITE_VDRIVE_PATH},
                                             {"ferrolite-langtool", FERROLITE_LANGTOOL_PATH}};
  return programs;
}

class ConventionsTest : public CliTest {
 protected:
  CliResult RunProgram(const Program& p, const std::string& args) const {
    return RunShell("exec " + p.path + " " + args);
  }
};

TEST_F(ConventionsTest, VersionHelpAndUnknownOptionsInEveryProgram) {
  struct Case {
    std::string args;
    int exitCode;
    std::string out;  // the start of standard output; empty: nothing at all
    std::string err;  // a part of standard error; empty: nothing at all
  };
  for (const Program& p : Programs()) {
    const std::string version = p.name + " " + FERROLITE_TEST_VERSION + "\n";
    const std::vector<Case> cases{
        {"--version", 0, version, ""},
        {"-V", 0, version, ""},
        {"-h", 0, "Usage: " + p.name, ""},
        {"--help", 0, "Usage: " + p.name, ""},
        {"--frobnicate", 2, "", "unknown option"},
        {"-Z", 2, "", "unknown option"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(p.name + " " + c.args);
      const CliResult r = RunProgram(p, c.args);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
      if (c.out.empty()) {
        EXPECT_EQ(r.out, "");
      } else {
        EXPECT_EQ(r.out.rfind(c.out, 0), 0U) << r.out;
      }
      if (c.err.empty()) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.args.substr(0, 3)), std::string::npos) << "names the option: " << r.err;
      }
      if (c.args == "--version") {
        EXPECT_EQ(r.out, version);
      }
    }
    // The usage text gives every exit status the program uses, the interrupted one included.
    const CliResult help = RunProgram(p, "--help");
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_NE(help.out.find("130"), std::string::npos) << help.out;
  }
}

TEST_F(ConventionsTest, DoubleDashEndsTheOptionsInEveryProgram) {
  // ferrolite-cli: a dump whose TOC file starts with '-', verified through "--".
  ASSERT_EQ(Run({"dump", "--virtual", InstantDemo(), "--out", "-dump.QST"}).exitCode, 4);
  const CliResult verify = Run({"verify", "-q", "--", "-dump.QST"});
  EXPECT_EQ(verify.exitCode, 4) << verify.out << verify.err;  // the demo's unreadable sectors hold stand-ins
  EXPECT_NE(verify.out.find("TOC file: -dump.QST"), std::string::npos) << verify.out;

  // ferrolite-langtool: a text form and a pack named with a leading '-'.
  Write("-pack.txt", "langid: 40C\nname: \"x\"\n[F.Ts]\nitem: \"y\"\n");
  const Program& langtool = Programs()[2];
  const CliResult build = RunProgram(langtool, "-q build -- -pack.txt -pack.SPK");
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_EQ(build.err, "") << "-q";
  const CliResult text = RunProgram(langtool, "to-text -- -pack.SPK");
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("name: \"x\""), std::string::npos) << text.out;

  // ferrolite-vdrive: a socket named with a leading '-'; SIGTERM is the normal end, Ctrl-C the
  // interrupted one.
  const Program& vdrive = Programs()[1];
  for (const auto& [sig, exitCode] : {std::pair{SIGTERM, 0}, std::pair{SIGINT, 130}}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove(Dir() / "-odd.sock");
    CliProcess daemon({}, {Dir(), std::nullopt, "exec " + vdrive.path + " --virtual demo -- -odd.sock"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(Dir() / "-odd.sock") && daemon.Running() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(Dir() / "-odd.sock"));
    daemon.Signal(sig);
    const CliResult r = daemon.Wait(std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_EQ(r.out, "") << "what a daemon says goes to standard error";
    EXPECT_NE(r.err.find("listening on -odd.sock"), std::string::npos) << r.err;
  }
}

TEST_F(ConventionsTest, HelpOfOneCommand) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"help", "dump"}, {"dump", "--help"}, {"dump", "-h"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Usage: ferrolite-cli dump --out FILE.QST", 0), 0U) << r.out;
    EXPECT_NE(r.out.find("--speed F"), std::string::npos);
    EXPECT_EQ(r.out.find("--picture"), std::string::npos) << "only the options of dump";
  }
  const CliResult bad = Run({"help", "frobnicate"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("help: unknown command \"frobnicate\""), std::string::npos) << bad.err;
}

// Standard output holds one JSON document and nothing else; status lines went to standard error.
nlohmann::json Document(const CliResult& r) {
  try {
    return nlohmann::json::parse(r.out);
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << e.what() << "\n" << r.out;
    return {};
  }
}

TEST_F(ConventionsTest, JsonResultsAreTheWholeStandardOutput) {
  const std::string demo = InstantDemo();
  const CliResult drives = Run({"drives", "--json", "--virtual", demo, "--virtual", "empty"});
  ASSERT_EQ(drives.exitCode, 0) << drives.err;
  const nlohmann::json list = Document(drives);
  ASSERT_EQ(list["drives"].size(), 2U) << list;
  for (const nlohmann::json& d : list["drives"]) {
    EXPECT_TRUE(d["virtual"].get<bool>());
    EXPECT_EQ(d["vendor"], "FERROLIT");
    EXPECT_EQ(d["product"], "Virtual CD-ROM");
  }
  EXPECT_EQ(list["drives"][0]["source"], "demo");
  EXPECT_EQ(list["drives"][1]["index"], 1);

  const CliResult info = Run({"info", "--json", "--virtual", demo});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const nlohmann::json disc = Document(info)["disc"];
  EXPECT_EQ(disc["title"], "FERROLITE_DEMO");
  ASSERT_EQ(disc["toc"]["tracks"].size(), 4U) << disc;
  EXPECT_EQ(disc["toc"]["tracks"][0]["type"], "mode1");
  EXPECT_EQ(disc["toc"]["tracks"][3]["type"], "audio");
  EXPECT_TRUE(disc["toc"]["disc"].contains("cd_text"));
  EXPECT_EQ(disc["read_methods"]["data"]["record_size"], 2448);

  const CliResult dump = Run({"dump", "--json", "--virtual", demo, "--sub", "--out", "j/demo.QST"});
  ASSERT_EQ(dump.exitCode, 4) << dump.err;
  const nlohmann::json summary = Document(dump);
  EXPECT_EQ(summary["outcome"], "incomplete");
  EXPECT_EQ(summary["sectors"], kDemoSectors);
  EXPECT_EQ(summary["unreadable"], nlohmann::json::parse(R"([{"first": 600, "last": 609}])"));
  EXPECT_EQ(summary["drive"]["source"], "demo");
  EXPECT_EQ(summary["toc"]["tracks"].size(), 4U);
  EXPECT_FALSE(summary.contains("resume_sector")) << "only a failed dump has one";
  // Every file with its size as it is on disk; the image with the hashes the .dat file holds.
  std::int64_t mapped = 0;
  for (const nlohmann::json& range : summary["map"]) mapped += range["count"].get<std::int64_t>();
  EXPECT_EQ(mapped, kDemoSectors);
  bool sawImage = false;
  for (const nlohmann::json& f : summary["files"]) {
    SCOPED_TRACE(f.dump());
    const std::filesystem::path file = f["path"].get<std::string>();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(f["size"].get<std::uintmax_t>(), std::filesystem::file_size(file));
    if (f["kind"] == "image") {
      sawImage = true;
      EXPECT_NE(Read(Dir() / "j/demo.dat").find(f["hashes"]["sha1"].get<std::string>()), std::string::npos);
    }
  }
  EXPECT_TRUE(sawImage);
  EXPECT_NE(dump.err.find("Dumping into "), std::string::npos) << "status on standard error";

  // A failed dump gives the sector to resume from and the command.
  Write("limit.json", R"({"timing": {"instant": true}})");
  const CliResult cut = Run({"dump", "--json", "--virtual", "demo,limit.json", "--out", "c/demo.QST"}, 1'000'000);
  ASSERT_EQ(cut.exitCode, 1) << cut.err;
  const nlohmann::json failed = Document(cut);
  EXPECT_EQ(failed["outcome"], "failed");
  EXPECT_GT(failed["resume_sector"].get<int>(), 0);
  EXPECT_NE(failed["resume_command"].get<std::string>().find("--resume auto"), std::string::npos);
}

TEST_F(ConventionsTest, QuietVerboseAndAFixedSpeed) {
  const std::string demo = InstantDemo();
  // Quiet: the summary alone; the status lines and progress are gone, not moved.
  const CliResult quiet = Run({"dump", "-q", "--virtual", demo, "--answer", "yes", "--out", "q.QST"});
  ASSERT_EQ(quiet.exitCode, 4) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out.rfind("Dump complete.\n", 0), 0U) << quiet.out;
  // Without -q the status lines are on standard error, and standard output starts with the summary.
  const CliResult fixed = Run({"dump", "--speed", "8", "--virtual", demo, "--out", "s.QST"});
  ASSERT_EQ(fixed.exitCode, 4) << fixed.err;
  EXPECT_EQ(fixed.out.rfind("Dump complete.\n", 0), 0U) << fixed.out;
  EXPECT_NE(fixed.err.find("Drive speed: x8 (1411 kB/s)"), std::string::npos) << fixed.err;
  EXPECT_EQ(fixed.err.find("Drive speed: max"), std::string::npos) << fixed.err;

  // Gap sensing's line per sector tried: only with -v; every other status line either way.
  const std::string faults = FaultDisc();
  const std::string perSector = "Sensing FINE GAP end (";
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    std::vector<std::string> args{"dump",     "--virtual", faults,        "--method", "gaps",
                                  "--answer", "yes",       "--overwrite", "--out",    "gaps.QST"};
    if (verbose) args.push_back("-v");
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("Sensing COARSE GAP end"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(perSector) != std::string::npos, verbose) << r.err;
    EXPECT_NE(Read(Dir() / "gaps.log").find(perSector), std::string::npos) << "the log keeps them all";
  }
}

}  // namespace
}  // namespace ferrolite::test
