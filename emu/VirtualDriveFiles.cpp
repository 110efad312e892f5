#include "emu/VirtualDriveFiles.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "emu/CueBinDisc.h"
#include "emu/DemoDisc.h"
#include "emu/DriveSidecar.h"
#include "util/RegularFile.h"

namespace ferrolite::emu {
namespace {

// The most drives one virtual adapter holds (targets 0-6).
constexpr std::size_t kMaxDrives = 7;
constexpr std::size_t kMaxPathLength = 4096;

std::string ReadConfigFile(const std::filesystem::path& path) {
  RegularFileText file = ReadRegularFile(path, kMaxConfigFileBytes);
  if (file.problem.kind != FileProblem::Kind::None) throw VirtualDriveConfigError(file.problem.Message(path));
  return std::move(file.text);
}

std::shared_ptr<const Medium> LoadSource(const std::string& source) {
  if (source == kDemoSource) return MakeDemoDisc();
  try {
    return LoadCueBin(source);
  } catch (const std::exception& e) {
    throw VirtualDriveConfigError(source + ": " + e.what());
  }
}

std::optional<std::string> Variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// XDG: an unset, empty or relative XDG_CONFIG_HOME means ~/.config.
std::optional<std::filesystem::path> DefaultListPath(const VirtualDriveEnvironment& env) {
  std::filesystem::path base;
  if (env.xdgConfigHome && !env.xdgConfigHome->empty() && std::filesystem::path(*env.xdgConfigHome).is_absolute()) {
    base = *env.xdgConfigHome;
  } else if (env.home && !env.home->empty()) {
    base = std::filesystem::path(*env.home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "ferrolite" / "virtual-drives.json";
}

std::filesystem::path Resolve(const std::filesystem::path& base, const std::string& path) {
  const std::filesystem::path p(path);
  return p.is_absolute() ? p : base / p;
}

std::string EntryName(std::size_t index) { return "drives[" + std::to_string(index) + "]"; }

nlohmann::json ParseList(const std::string& text, const std::string& file) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw VirtualDriveConfigError(file + ": not valid JSON: " + e.what());
  }
}

// The entries of the list; throws when the list as a whole is malformed.
const nlohmann::json& ListEntries(const nlohmann::json& doc, const std::string& file) {
  const JsonFields top(doc, file, "");
  top.RejectUnknown({"drives"});
  const nlohmann::json* drives = top.Array("drives");
  if (drives == nullptr) top.Fail("drives", "missing");
  return *drives;
}

// One entry of the list; what is wrong with it names the list and the entry.
VirtualDriveConfig LoadEntry(const nlohmann::json& value, const std::string& file, const std::filesystem::path& folder,
                             std::size_t index) {
  const JsonFields entry(value, file, EntryName(index));
  entry.RejectUnknown({"source", "sidecar"});
  const auto source = entry.String("source", kMaxPathLength);
  if (!source) entry.Fail("source", "missing");
  std::optional<std::filesystem::path> sidecar;
  if (const auto s = entry.String("sidecar", kMaxPathLength)) sidecar = Resolve(folder, *s);
  try {
    return LoadVirtualDrive(*source == kDemoSource ? *source : Resolve(folder, *source).string(), sidecar);
  } catch (const std::exception& e) {
    throw VirtualDriveConfigError(file + ": " + EntryName(index) + ": " + e.what());
  }
}

}  // namespace

VirtualDriveConfig LoadVirtualDrive(const std::string& source, const std::optional<std::filesystem::path>& sidecar) {
  VirtualDriveConfig config;
  config.source = source;
  config.medium = LoadSource(source);
  std::optional<std::filesystem::path> settings = sidecar;
  if (!settings && source != kDemoSource) {
    std::filesystem::path beside(source);
    beside.replace_extension(".json");
    std::error_code ec;
    if (std::filesystem::is_regular_file(beside, ec)) settings = beside;
  }
  if (settings) ApplySidecar(ReadConfigFile(*settings), settings->string(), config);
  return config;
}

VirtualDriveEnvironment VirtualDriveEnvironment::FromProcess() {
  return {Variable("FERROLITE_VIRTUAL_DRIVES"), Variable("XDG_CONFIG_HOME"), Variable("HOME")};
}

VirtualDriveList LoadVirtualDriveListFile(const std::filesystem::path& list) {
  const std::string file = list.string();
  VirtualDriveList result;
  nlohmann::json doc;
  const nlohmann::json* drives = nullptr;
  try {
    doc = ParseList(ReadConfigFile(list), file);
    drives = &ListEntries(doc, file);
  } catch (const VirtualDriveConfigError& e) {
    result.problems.emplace_back(e.what());
    return result;
  }
  const std::filesystem::path folder = list.parent_path();
  for (std::size_t i = 0; i < drives->size(); ++i) {
    if (result.drives.size() == kMaxDrives) {
      result.problems.push_back(file + ": " + EntryName(i) + " and after: left out, the virtual adapter holds " +
                                std::to_string(kMaxDrives) + " drives");
      break;
    }
    try {
      result.drives.push_back(LoadEntry((*drives)[i], file, folder, i));
    } catch (const std::exception& e) {
      result.problems.emplace_back(e.what());
    }
  }
  return result;
}

VirtualDriveList LoadVirtualDriveList(const VirtualDriveEnvironment& environment) {
  if (environment.virtualDrives) {
    if (*environment.virtualDrives == kNoVirtualDrives) return {};
    return LoadVirtualDriveListFile(*environment.virtualDrives);
  }
  if (const auto list = DefaultListPath(environment)) {
    std::error_code ec;
    if (std::filesystem::exists(*list, ec)) return LoadVirtualDriveListFile(*list);
  }
  VirtualDriveList result;
  result.drives.push_back(LoadVirtualDrive(kDemoSource, std::nullopt));
  return result;
}

VirtualDriveList LoadVirtualDriveList() { return LoadVirtualDriveList(VirtualDriveEnvironment::FromProcess()); }

}  // namespace ferrolite::emu
