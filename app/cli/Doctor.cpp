#include "app/cli/Doctor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "util/AsciiText.h"
#include "util/Endian.h"

namespace ferrolite::cli {
namespace {

using Level = DoctorFinding::Level;
using platform::SgSystem;

constexpr std::string_view kSgClass = "/sys/class/scsi_generic";
constexpr std::string_view kSgModule = "/sys/module/sg";
constexpr std::string_view kMounts = "/proc/self/mounts";
constexpr std::size_t kMaxAttribute = 256;
constexpr std::size_t kMaxMounts = 1U << 20;
constexpr std::string_view kCdromType = "5";  // SCSI peripheral type of CD and DVD units
constexpr std::string_view kAclAttribute = "system.posix_acl_access";
// The ACL's binary form: a 4-byte version, then 8-byte entries (tag, permissions, id), little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclReadWrite = 0x06;

struct Drive {
  std::string sg;     // "sg1"
  std::string block;  // "sr0", or empty
  std::string identity;
};

std::string Attribute(SgSystem& system, const std::string& path) {
  return std::string(Trim(system.ReadTextFile(path, kMaxAttribute).value_or("")));
}

bool IsNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "sg1" before "sg10": the number, not the text, orders them.
std::uint64_t NodeNumber(std::string_view name) {
  const std::size_t digits = name.find_first_of("0123456789");
  std::uint64_t n = 0;
  if (digits != std::string_view::npos) std::from_chars(name.data() + digits, name.data() + name.size(), n);
  return n;
}

std::vector<Drive> CdDrives(SgSystem& system, const std::vector<std::string>& sgNames) {
  std::vector<Drive> drives;
  for (const std::string& sg : sgNames) {
    const std::string device = std::string(kSgClass) + "/" + sg + "/device";
    if (Attribute(system, device + "/type") != kCdromType) continue;
    Drive d;
    d.sg = sg;
    if (const auto blocks = system.ListDirectory(device + "/block"); blocks && !blocks->empty())
      d.block = *std::min_element(blocks->begin(), blocks->end());
    d.identity = Attribute(system, device + "/vendor") + " " + Attribute(system, device + "/model") + " " +
                 Attribute(system, device + "/rev");
    drives.push_back(std::move(d));
  }
  std::sort(drives.begin(), drives.end(),
            [](const Drive& a, const Drive& b) { return NodeNumber(a.sg) < NodeNumber(b.sg); });
  return drives;
}

bool Contains(const std::vector<gid_t>& groups, gid_t gid) {
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Whether the node's ACL gives `uid` reading and writing (a named-user entry within the mask).
// The attribute is outside input: a short or foreign value counts as no entry.
bool AclGrants(std::string_view acl, uid_t uid) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(acl.data()), acl.size());
  if (bytes.size() < kAclHeader || LoadLE32(bytes.first<4>()) != kAclVersion) return false;
  bool user = false;
  std::uint16_t mask = kAclReadWrite;
  for (std::size_t at = kAclHeader; at + kAclEntry <= bytes.size(); at += kAclEntry) {
    const auto entry = bytes.subspan(at).first<kAclEntry>();
    const std::uint16_t tag = LoadLE16(entry.subspan<0, 2>());
    const std::uint16_t perm = LoadLE16(entry.subspan<2, 2>());
    const std::uint32_t id = LoadLE32(entry.subspan<4, 4>());
    if (tag == kAclUser && id == uid) user = (perm & kAclReadWrite) == kAclReadWrite;
    if (tag == kAclMask) mask = perm;
  }
  return user && (mask & kAclReadWrite) == kAclReadWrite;
}

std::string Octal(mode_t mode) {
  std::string text;
  for (int shift = 9; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((mode >> shift) & 7));
  return text;
}

// Why reading and writing `node` is refused, and the fix, from its owners and mode.
DoctorFinding Denied(SgSystem& system, const std::string& node, const SgSystem::FileStatus& status,
                     const SgSystem::User& user) {
  const std::string who = user.name.empty() ? "uid " + std::to_string(user.uid) : user.name;
  const std::string group = system.GroupName(status.group).value_or("gid " + std::to_string(status.group));
  DoctorFinding f{Level::Problem,
                  node + ": permission denied for " + who + " (owner group " + group + ", mode " +
                      Octal(status.mode & 07777) + ", no ACL entry for " + who + ")",
                  {}};
  const bool groupMayUse = (status.mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (!groupMayUse) {
    f.fix = "sudo chmod g+rw " + node + "   (for good: a udev rule, e.g. KERNEL==\"sg[0-9]*\", GROUP=\"" + group +
            "\", MODE=\"0660\")";
  } else if (Contains(user.sessionGroups, status.group)) {
    f.fix = "the group may use it and " + who + " is in it: ask the administrator what else denies it";
  } else if (Contains(user.accountGroups, status.group)) {
    f.what += "; " + who + " joined " + group + " after this session started";
    f.fix = "log out and in again (or, in this shell only: newgrp " + group + ")";
  } else {
    f.what += "; " + who + " is not in group " + group;
    f.fix = "sudo usermod -aG " + ShellQuote(group) + " " + ShellQuote(who) + ", then log out and in again";
  }
  return f;
}

void CheckNode(SgSystem& system, const std::string& node, const SgSystem::User& user, std::vector<DoctorFinding>& out) {
  const auto status = system.Stat(node);
  if (!status) {
    out.push_back({Level::Problem, node + " does not exist (udev made no node for the drive)",
                   "sudo udevadm trigger --action=add --subsystem-match=scsi_generic --subsystem-match=block"});
    return;
  }
  const int error = system.AccessReadWrite(node);
  if (error == 0) {
    const bool viaAcl = AclGrants(system.ReadAttribute(node, std::string(kAclAttribute)).value_or(""), user.uid);
    std::string how = user.uid == 0 ? "as root" : viaAcl ? "through the seat's ACL" : "";
    if (how.empty()) {
      const std::string group = system.GroupName(status->group).value_or("gid " + std::to_string(status->group));
      how = status->owner == user.uid                     ? "as its owner"
            : Contains(user.sessionGroups, status->group) ? "through group " + group
                                                          : "through its mode " + Octal(status->mode & 07777);
    }
    out.push_back({Level::Ok, node + ": readable and writable " + how, {}});
    return;
  }
  if (error == EACCES || error == EPERM) {
    out.push_back(Denied(system, node, *status, user));
    return;
  }
  out.push_back({Level::Problem, node + ": " + std::strerror(error), {}});
}

// A mount table field with its octal escapes (\040 for a blank) undone.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The last part of a path ("sr0" of "/dev/sr0" or of a link's "../sr0").
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void CheckMounts(SgSystem& system, const std::vector<Drive>& drives, std::vector<DoctorFinding>& out) {
  const std::string table = system.ReadTextFile(std::string(kMounts), kMaxMounts).value_or("");
  std::string_view rest(table);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string device = Unescape(line.substr(0, blank));
    const std::string_view afterDevice = line.substr(blank + 1);
    const std::string where = Unescape(afterDevice.substr(0, afterDevice.find(' ')));
    if (device.rfind("/dev/", 0) != 0) continue;
    // /dev/cdrom and the like are links to the block node.
    const std::string target = system.ReadLink(device).value_or(device);
    for (const Drive& d : drives) {
      if (d.block.empty() || (BaseName(device) != d.block && BaseName(target) != d.block)) continue;
      out.push_back({Level::Problem,
                     "/dev/" + d.block + " is mounted at " + where + ": a dump needs the drive to itself",
                     "umount " + ShellQuote(where) + "   (or: udisksctl unmount -b /dev/" + d.block + ")"});
    }
  }
}

void CheckHolders(SgSystem& system, const std::vector<Drive>& drives, std::vector<DoctorFinding>& out) {
  std::vector<std::string> nodes;
  for (const Drive& d : drives) {
    nodes.push_back("/dev/" + d.sg);
    if (!d.block.empty()) nodes.push_back("/dev/" + d.block);
  }
  const std::string self = system.ReadLink("/proc/self").value_or("");
  std::size_t unseen = 0;
  for (const std::string& pid : system.ListDirectory("/proc").value_or(std::vector<std::string>{})) {
    if (!IsNumber(pid) || pid == self) continue;
    const std::string fdDir = "/proc/" + pid + "/fd";
    const auto fds = system.ListDirectory(fdDir);
    if (!fds) {
      ++unseen;
      continue;
    }
    for (const std::string& fd : *fds) {
      const auto target = system.ReadLink(fdDir + "/" + fd);
      if (!target || std::find(nodes.begin(), nodes.end(), *target) == nodes.end()) continue;
      const std::string name = Attribute(system, "/proc/" + pid + "/comm");
      out.push_back({Level::Problem,
                     *target + " is held open by " + (name.empty() ? "a process" : name) + " (pid " + pid + ")",
                     "close " + (name.empty() ? "it" : name) + ", or: kill " + pid});
      break;
    }
  }
  if (unseen > 0)
    out.push_back({Level::Note, std::to_string(unseen) + " process(es) of other users could not be looked into",
                   "sudo ferrolite-cli doctor   (sees them all)"});
}

}  // namespace

std::vector<DoctorFinding> Diagnose(SgSystem& system) {
  std::vector<DoctorFinding> out;
  const auto sgNames = system.ListDirectory(std::string(kSgClass));
  if (!sgNames) {
    if (system.ListDirectory(std::string(kSgModule))) {
      out.push_back({Level::Problem, "the sg driver is loaded but sees no SCSI device",
                     "connect the drive (a USB drive shows in dmesg when plugged in)"});
    } else {
      out.push_back({Level::Problem, "the SCSI generic driver (sg module) is not loaded: no " + std::string(kSgClass),
                     "sudo modprobe sg   (at every boot: echo sg | sudo tee /etc/modules-load.d/sg.conf)"});
    }
    return out;
  }
  out.push_back({Level::Ok, "the sg driver is loaded (" + std::string(kSgClass) + ")", {}});
  const std::vector<Drive> drives = CdDrives(system, *sgNames);
  if (drives.empty()) {
    out.push_back({Level::Problem,
                   "the kernel sees no CD drive among " + std::to_string(sgNames->size()) + " SCSI device(s)",
                   "connect the drive (a USB drive shows in dmesg when plugged in)"});
    return out;
  }
  const SgSystem::User user = system.CurrentUser();
  for (const Drive& d : drives) {
    out.push_back(
        {Level::Ok,
         "drive " + (d.block.empty() ? "/dev/" + d.sg : "/dev/" + d.block + " (" + d.sg + ")") + "  " + d.identity,
         {}});
    CheckNode(system, "/dev/" + d.sg, user, out);
    if (!d.block.empty()) CheckNode(system, "/dev/" + d.block, user, out);
  }
  CheckMounts(system, drives, out);
  CheckHolders(system, drives, out);
  return out;
}

std::string FindingText(const DoctorFinding& f) {
  const char* label = f.level == Level::Ok ? "ok       " : f.level == Level::Problem ? "problem  " : "note     ";
  std::string text = label + f.what;
  if (!f.fix.empty()) text += "\n  fix:   " + f.fix;
  return text;
}

}  // namespace ferrolite::cli
