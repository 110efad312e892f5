// ferrolite-cli doctor against staged machines: each finding and the fix it prints.
#include "app/cli/Doctor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "aspi/sg/FakeSgSystem.h"
#include "platform/VirtualClock.h"

namespace ferrolite::cli {
namespace {

using platform::SgSystem;
using platform::test::FakeSgSystem;

constexpr gid_t kCdrom = 24;
constexpr uid_t kBob = 1000;
constexpr mode_t kCharNode = S_IFCHR | 0660;

// One CD drive: sg1 with its block node sr0, both of group cdrom, and the user bob.
void StageDrive(FakeSgSystem& s, int accessError) {
  s.AddSgNode(1, "5\n", "2:0:0:0");
  const std::string device = "/sys/class/scsi_generic/sg1/device";
  s.AddFile(device + "/vendor", "HL-DT-ST\n");
  s.AddFile(device + "/model", "DVDRAM GH24NSD1 \n");
  s.AddFile(device + "/rev", "LG00\n");
  s.AddFile(device + "/block/sr0/dev", "11:0\n");
  s.SetGroup("/dev/sg1", kCdrom, "cdrom");
  for (const char* node : {"/dev/sg1", "/dev/sr0"}) s.AddNode(node, {kCharNode, 0, kCdrom}, accessError);
  s.AddLink("/proc/self", "100");
  s.SetUser({kBob, "bob", {kBob}, {kBob}});
}

// A POSIX ACL granting `uid` reading and writing, as the seat's login manager sets it.
std::string SeatAcl(uid_t uid) {
  const auto le16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  const auto le32 = [&](std::uint32_t v) {
    return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
  };
  const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    return le16(tag) + le16(perm) + le32(id);
  };
  return le32(2) + entry(0x01, 6, 0xFFFFFFFF) + entry(0x02, 6, uid) + entry(0x04, 6, 0xFFFFFFFF) +
         entry(0x10, 6, 0xFFFFFFFF) + entry(0x20, 0, 0xFFFFFFFF);
}

struct Machine {
  std::string name;
  std::function<void(FakeSgSystem&)> stage;
  // Each problem expected: a part of what it says and its exact fix. None: the machine is fine.
  std::vector<std::pair<std::string, std::string>> problems;
  std::string okPart;  // a part of some "ok" finding
};

TEST(Doctor, NamesEveryProblemOfAStagedMachineWithItsFix) {
  const std::vector<Machine> machines{
      {"no sg module",
       [](FakeSgSystem&) {},
       {{"sg module) is not loaded",
         "sudo modprobe sg   (at every boot: echo sg | sudo tee /etc/modules-load.d/sg.conf)"}},
       ""},
      {"no CD drive among the SCSI devices",
       [](FakeSgSystem& s) { s.AddSgNode(0, "0\n", "0:0:0:0"); },
       {{"sees no CD drive among 1 SCSI device(s)", "connect the drive (a USB drive shows in dmesg when plugged in)"}},
       "the sg driver is loaded"},
      {"permission denied, not in the group",
       [](FakeSgSystem& s) { StageDrive(s, EACCES); },
       {{"/dev/sg1: permission denied for bob (owner group cdrom, mode 0660, no ACL entry for bob); bob is not in "
         "group "
         "cdrom",
         "sudo usermod -aG cdrom bob, then log out and in again"},
        {"/dev/sr0: permission denied", "sudo usermod -aG cdrom bob, then log out and in again"}},
       "drive /dev/sr0 (sg1)  HL-DT-ST DVDRAM GH24NSD1 LG00"},
      {"permission denied, joined the group after logging in",
       [](FakeSgSystem& s) {
         StageDrive(s, EACCES);
         s.SetUser({kBob, "bob", {kBob}, {kBob, kCdrom}});
       },
       {{"/dev/sg1: permission denied for bob", "log out and in again (or, in this shell only: newgrp cdrom)"},
        {"/dev/sr0: permission denied", "log out and in again (or, in this shell only: newgrp cdrom)"}},
       ""},
      {"permission denied, the group may not write",
       [](FakeSgSystem& s) {
         StageDrive(s, EACCES);
         s.AddNode("/dev/sg1", {S_IFCHR | 0640, 0, kCdrom}, EACCES);
         s.AddNode("/dev/sr0", {kCharNode, 0, kCdrom}, 0);
         s.SetUser({kBob, "bob", {kBob, kCdrom}, {kBob, kCdrom}});
       },
       {{"/dev/sg1: permission denied for bob (owner group cdrom, mode 0640",
         "sudo chmod g+rw /dev/sg1   (for good: a udev rule, e.g. KERNEL==\"sg[0-9]*\", GROUP=\"cdrom\", "
         "MODE=\"0660\")"}},
       "/dev/sr0: readable and writable through group cdrom"},
      {"mounted disc",
       [](FakeSgSystem& s) {
         StageDrive(s, 0);
         s.AddFile("/proc/self/mounts", "proc /proc proc rw 0 0\n/dev/sr0 /media/bob/MY\\040DISC iso9660 ro 0 0\n");
       },
       {{"/dev/sr0 is mounted at /media/bob/MY DISC",
         "umount '/media/bob/MY DISC'   (or: udisksctl unmount -b /dev/sr0)"}},
       ""},
      {"mounted through the /dev/cdrom link",
       [](FakeSgSystem& s) {
         StageDrive(s, 0);
         s.AddLink("/dev/cdrom", "sr0");
         s.AddFile("/proc/self/mounts", "/dev/cdrom /mnt iso9660 ro 0 0\n");
       },
       {{"/dev/sr0 is mounted at /mnt", "umount /mnt   (or: udisksctl unmount -b /dev/sr0)"}},
       ""},
      {"another process holds the drive",
       [](FakeSgSystem& s) {
         StageDrive(s, 0);
         s.AddLink("/proc/4242/fd/0", "/dev/null");
         s.AddLink("/proc/4242/fd/7", "/dev/sg1");
         s.AddFile("/proc/4242/comm", "k3b\n");
         s.AddLink("/proc/100/fd/3", "/dev/sg1");  // this process itself
       },
       {{"/dev/sg1 is held open by k3b (pid 4242)", "close k3b, or: kill 4242"}},
       ""},
      {"all fine, through the seat's ACL",
       [](FakeSgSystem& s) {
         StageDrive(s, 0);
         s.SetAttribute("/dev/sg1", "system.posix_acl_access", SeatAcl(kBob));
         s.AddFile("/proc/self/mounts", "/dev/sda1 / ext4 rw 0 0\n");
       },
       {},
       "/dev/sg1: readable and writable through the seat's ACL"},
      {"all fine, through the group",
       [](FakeSgSystem& s) {
         StageDrive(s, 0);
         s.SetUser({kBob, "bob", {kBob, kCdrom}, {kBob, kCdrom}});
         // An ACL for someone else gives bob nothing.
         s.SetAttribute("/dev/sg1", "system.posix_acl_access", SeatAcl(kBob + 1));
       },
       {},
       "/dev/sg1: readable and writable through group cdrom"},
  };
  for (const Machine& m : machines) {
    SCOPED_TRACE(m.name);
    platform::VirtualClock clock;
    FakeSgSystem system(clock);
    m.stage(system);
    const std::vector<DoctorFinding> findings = Diagnose(system);
    std::string shown;
    for (const DoctorFinding& f : findings) shown += FindingText(f) + "\n";
    std::vector<const DoctorFinding*> problems;
    for (const DoctorFinding& f : findings)
      if (f.level == DoctorFinding::Level::Problem) problems.push_back(&f);
    ASSERT_EQ(problems.size(), m.problems.size()) << shown;
    for (std::size_t i = 0; i < problems.size(); ++i) {
      EXPECT_NE(problems[i]->what.find(m.problems[i].first), std::string::npos) << shown;
      EXPECT_EQ(problems[i]->fix, m.problems[i].second) << shown;
    }
    if (!m.okPart.empty()) {
      EXPECT_NE(shown.find("ok       " + m.okPart), std::string::npos) << shown;
    }
  }
}

TEST(Doctor, AForeignAclGrantsNothing) {
  // The ACL is outside input: cut short, another version or a masked entry give no access claim.
  for (const std::string& acl :
       {SeatAcl(kBob).substr(0, 10), std::string("\x01\0\0\0", 4) + SeatAcl(kBob).substr(4),
        SeatAcl(kBob).substr(0, SeatAcl(kBob).size() - 16) + std::string("\x10\0\0\0\xff\xff\xff\xff", 8)}) {
    platform::VirtualClock clock;
    FakeSgSystem system(clock);
    StageDrive(system, 0);
    system.SetAttribute("/dev/sg1", "system.posix_acl_access", acl);
    std::string shown;
    for (const DoctorFinding& f : Diagnose(system)) shown += FindingText(f) + "\n";
    EXPECT_EQ(shown.find("seat's ACL"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/dev/sg1: readable and writable through its mode 0660"), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace ferrolite::cli
