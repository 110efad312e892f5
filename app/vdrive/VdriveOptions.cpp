#include "app/vdrive/VdriveOptions.h"

#include <stdexcept>

#include "emu/VirtualHostAdapter.h"

namespace ferrolite::vdrive {
namespace {

// SOURCE[,SIDECAR], split at the last comma as ferrolite-cli does.
DriveSource ParseDrive(const std::string& text) {
  DriveSource d;
  const std::size_t comma = text.rfind(',');
  d.source = text.substr(0, comma);
  if (comma != std::string::npos) d.sidecar = text.substr(comma + 1);
  if (d.source.empty() || (d.sidecar && d.sidecar->empty()))
    throw std::invalid_argument("--virtual: expected SOURCE[,SIDECAR], not \"" + text + "\"");
  return d;
}

}  // namespace

VdriveOptions ParseVdriveOptions(const std::vector<std::string>& args) {
  VdriveOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      return o;
    }
    if (a != "--socket" && a != "--virtual") throw std::invalid_argument("unknown option \"" + a + "\"");
    if (i + 1 >= args.size()) throw std::invalid_argument(a + ": value missing");
    const std::string& value = args[++i];
    if (a == "--socket") {
      if (value.empty()) throw std::invalid_argument("--socket: empty path");
      o.socket = value;
    } else {
      o.drives.push_back(ParseDrive(value));
    }
  }
  if (o.socket.empty()) throw std::invalid_argument("--socket PATH is required");
  if (o.drives.empty()) throw std::invalid_argument("at least one --virtual SOURCE[,SIDECAR] is required");
  if (o.drives.size() > emu::VirtualHostAdapter::kMaxDrives)
    throw std::invalid_argument("at most " + std::to_string(emu::VirtualHostAdapter::kMaxDrives) + " drives");
  return o;
}

const char* VdriveUsage() {
  return "usage: ferrolite-vdrive --socket PATH --virtual SOURCE[,SIDECAR] [--virtual ...]\n"
         "  Serves the virtual drives (targets 0, 1, ... in the order given) on the Unix socket PATH\n"
         "  until SIGTERM or SIGINT. SOURCE: demo, empty or a CUE sheet; SIDECAR: a drive's JSON file.\n";
}

}  // namespace ferrolite::vdrive
