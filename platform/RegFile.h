#pragma once
// One settings root in the REGEDIT4 text form:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\QAR\Ferrolite\forms]
//   "PG3_CBCD"=dword:ffffffff
//   "PG3_QstFile"="C:\\Dumps\\\"A\".QST"
//   "Blob"=hex:00,7f,ff
//   @="the default value"
//
// The file is outside input (edited by hand, or cut short by a crash), so anything that cannot be
// read is kept as it was, where it was, and written back unchanged: a value line in its section, a
// whole section whose header names another root or cannot be read, lines before the first section.
// Key and value names compare without regard to (ASCII) case and keep their spelling; enumeration
// follows file order.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ferrolite::platform {

// Registry value types as the file carries them ("..." is 1, dword: is 4, hex: is 3, hex(N): is N).
inline constexpr std::uint32_t kRegString = 1;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

struct RegValue {
  std::string name;  // empty: the key's default value (@)
  std::uint32_t type = kRegBinary;
  std::vector<std::uint8_t> data;  // strings include their terminating zero byte
};

class RegFile {
 public:
  // A line (or, for a cut continuation, several lines) the parser could not read.
  struct RawLine {
    std::string text;
  };
  using Entry = std::variant<RegValue, RawLine>;

  struct Section {
    bool readable = true;
    std::string path;    // below the root, without leading or trailing backslash; empty: the root
    std::string header;  // the original header line of an unreadable section
    std::vector<Entry> entries;
  };

  explicit RegFile(std::string rootName);
  // Never fails: whatever cannot be read is kept as raw text.
  static RegFile Parse(std::string_view rootName, std::string_view text);
  std::string Format() const;

  const std::string& RootName() const { return root_; }
  const std::vector<Section>& Sections() const { return sections_; }

  // A key path is made of non-empty names joined by backslashes; the empty path is the root. Key
  // and value names may not hold line breaks or zero bytes, which the one-line form cannot carry;
  // a value name may be empty (the key's default value).
  static bool ValidKeyPath(std::string_view path);
  static bool ValidValueName(std::string_view name);

  // A key exists when it has a section of its own or one below it; the root always exists.
  bool KeyExists(std::string_view path) const;
  // Adds an empty section when the key does not exist; true when it had to be added.
  bool CreateKey(std::string_view path);
  const RegValue* FindValue(std::string_view path, std::string_view name) const;
  // Replaces the value in place (keeping its spelling) or appends it, creating the key.
  void SetValue(std::string_view path, RegValue value);
  std::vector<std::string> SubKeyNames(std::string_view path) const;
  std::vector<std::string> ValueNames(std::string_view path) const;
  // Removes the key with everything below it; unreadable sections stay. False for the root and
  // for a key that does not exist.
  bool DeleteKey(std::string_view path);

 private:
  Section* FindSection(std::string_view path);
  const Section* FindSection(std::string_view path) const;

  std::string root_;
  std::vector<std::string> preamble_;  // unreadable lines before the first section
  std::vector<Section> sections_;
};

}  // namespace ferrolite::platform
