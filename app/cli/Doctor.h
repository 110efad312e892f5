#pragma once
// What keeps a real drive from working on this machine, each finding with the command that fixes
// it: the SCSI generic driver, the drives it sees, each node's permissions for this user (groups,
// the seat's ACL), a mounted disc and other processes holding a drive. Everything goes through the
// SG backend's system calls, so a test can stage any machine.
#include <string>
#include <vector>

#include "aspi/sg/SgSystem.h"

namespace ferrolite::cli {

struct DoctorFinding {
  enum class Level : std::uint8_t { Ok, Problem, Note };
  Level level = Level::Ok;
  std::string what;
  std::string fix;  // the exact command or step; empty when there is nothing to do
};

std::vector<DoctorFinding> Diagnose(platform::SgSystem& system);

// "ok", "problem" or "note" and the text, with the fix on a line of its own.
std::string FindingText(const DoctorFinding& finding);

}  // namespace ferrolite::cli
