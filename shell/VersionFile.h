#pragma once
// What the update server's version file says against the running version. The file is one line:
// the newest version in dotted form, optionally a hyphen and a comment ("3.0.1.2 - 2003/05/01").
#include <string>
#include <string_view>

namespace ferrolite {

enum class TVersionVerdict { NotFound, Newer, UpToDate };

struct TVersionAnswer {
  TVersionVerdict Verdict = TVersionVerdict::NotFound;
  std::string FirstLine;  // the whole first line (the window's hint)
  std::string Version;    // the first line up to its first hyphen, without surrounding blanks
};

// NotFound when the body has no line, when one of its first ten lines holds "404 NOT FOUND" in any
// letter case, or when its first line does not start with a version (an error page served with
// status 200, say). Otherwise Newer exactly when the packed version of the first line is above
// that of `currentVersion`.
TVersionAnswer JudgeVersionFile(std::string_view body, std::string_view currentVersion);

}  // namespace ferrolite
