#pragma once
// The commands of ferrolite-langtool. Each returns the exit status; failures throw LangToolError.
#include <filesystem>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace ferrolite::langtool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // a file could not be read or written
inline constexpr int kExitBadInput = 2;  // bad usage, malformed text, not a language file

std::string_view UsageText();

// The base file: the English texts of every window (the main window with its pages, the dialogs,
// the legal notice), untagged. Builds the windows: needs a QApplication.
int ExportBase(const std::filesystem::path& out);
// The English pack (FL00000409): the base file's texts, every non-empty one tagged translated, so
// that loading it puts the windows back to their own texts. Needs a QApplication.
int EnglishCommand(const std::filesystem::path& out);
// base: a base file whose texts become "# en:" comments; empty for none.
int ToTextCommand(const std::filesystem::path& in, const std::filesystem::path& base, std::ostream& out);
int BuildCommand(const std::filesystem::path& in, const std::filesystem::path& out);
// The folder an update server publishes: each pack under its server name FL0000xxxx.SPK and the
// list FLALL.SPK naming them with their versions. Any static HTTPS server can serve it.
int SiteCommand(const std::filesystem::path& outDir, const std::vector<std::filesystem::path>& packs);

}  // namespace ferrolite::langtool
