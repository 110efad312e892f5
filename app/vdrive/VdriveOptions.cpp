#include "app/vdrive/VdriveOptions.h"

#include <getopt.h>

#include <array>
#include <stdexcept>

#include "emu/VirtualHostAdapter.h"
#include "util/LongOptions.h"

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

constexpr int kOptVirtual = 256;
constexpr std::array<option, 7> kLongOptions{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"socket", required_argument, nullptr, 's'},
    {"virtual", required_argument, nullptr, kOptVirtual},
    {nullptr, 0, nullptr, 0},
}};

std::string OptionName(int code) {
  for (const option& o : kLongOptions)
    if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
  return std::string("-") + static_cast<char>(code);
}

}  // namespace

VdriveOptions ParseVdriveOptions(const std::vector<std::string>& args) {
  VdriveOptions o;
  const std::vector<std::string> operands = ParseLongOptions(
      "ferrolite-vdrive", args, ":hVqvs:", kLongOptions.data(),
      [&o](int code, const char* value, std::string_view argument) {
        const std::string current(argument);
        switch (code) {
          case 'h':
            o.help = true;
            break;
          case 'V':
            o.version = true;
            break;
          case 'q':
            o.verbosity = Verbosity::Quiet;
            break;
          case 'v':
            o.verbosity = Verbosity::Verbose;
            break;
          case 's':
            if (!o.socket.empty()) throw std::invalid_argument("--socket given twice");
            if (*value == '\0') throw std::invalid_argument("--socket: empty path");
            o.socket = value;
            break;
          case kOptVirtual:
            o.drives.push_back(ParseDrive(value));
            break;
          case ':':
            throw std::invalid_argument(OptionName(optopt) + ": value missing");
          default:
            if (current.rfind("--", 0) == 0) {
              const std::string name = current.substr(0, current.find('='));
              if (optopt != 0) throw std::invalid_argument(name + " takes no value");
              throw std::invalid_argument("unknown option \"" + name + "\"");
            }
            throw std::invalid_argument("unknown option \"-" + std::string(1, static_cast<char>(optopt)) + "\"");
        }
      });
  // The one operand: the socket, for a path that --socket would take for an option ("-- -x.sock").
  for (const std::string& operand : operands) {
    if (!o.socket.empty()) throw std::invalid_argument("unexpected argument \"" + operand + "\"");
    if (operand.empty()) throw std::invalid_argument("empty socket path");
    o.socket = operand;
  }
  if (o.help || o.version) return o;
  if (o.socket.empty()) throw std::invalid_argument("--socket PATH is required");
  if (o.drives.empty()) throw std::invalid_argument("at least one --virtual SOURCE[,SIDECAR] is required");
  if (o.drives.size() > emu::VirtualHostAdapter::kMaxDrives)
    throw std::invalid_argument("at most " + std::to_string(emu::VirtualHostAdapter::kMaxDrives) + " drives");
  return o;
}

const char* VdriveUsage() {
  return "Usage: ferrolite-vdrive [OPTIONS] --virtual SOURCE[,SIDECAR] [--virtual ...] --socket PATH\n"
         "       ferrolite-vdrive [OPTIONS] --virtual SOURCE[,SIDECAR] [--virtual ...] [--] PATH\n"
         "  Serves the virtual drives (targets 0, 1, ... in the order given) on the Unix socket PATH\n"
         "  until SIGTERM or SIGINT. SOURCE: demo, empty or a CUE sheet; SIDECAR: a drive's JSON file.\n"
         "\n"
         "Options:\n"
         "  --virtual SOURCE[,SIDECAR]  a drive (repeatable, at most 7)\n"
         "  -s, --socket PATH           the socket to serve on\n"
         "  -q, --quiet                 say nothing but errors\n"
         "  -v, --verbose               also each drive's sidecar and disc\n"
         "  -h, --help                  this text\n"
         "  -V, --version               the program's version\n"
         "  --                          ends the options (a socket named \"-x.sock\")\n"
         "\n"
         "What the daemon says goes to standard error; standard output carries only help and version.\n"
         "\n"
         "Exit status: 0 stopped by SIGTERM; 1 the socket or the signals could not be set up;\n"
         "2 bad usage or a drive source that cannot be read; 130 stopped by Ctrl-C (SIGINT).\n";
}

}  // namespace ferrolite::vdrive
