#pragma once
// A language file held in memory with its texts in UTF-8: what the tool reads from an .SPK file,
// prints as text, parses back and writes.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ferrolite::langtool {

// The texts of one component, each absent when the file has none for it.
struct ComponentTexts {
  std::string Path;
  std::optional<std::string> Caption;  // caption, or text when the component has no caption
  std::optional<std::string> Hint;
  bool ShowHint = false;
  std::optional<std::vector<std::string>> Items;  // item list, or else line list
};

struct LangFileText {
  std::uint16_t Revision = 2;  // as read; the tool always writes revision 2
  std::uint16_t LangId = 0;
  std::string Name;
  std::string AltName;
  std::string Subtitle;
  std::vector<std::string> Notes;
  std::vector<std::uint8_t> Flag;  // a BMP file image, empty when none
  std::uint32_t TargetVersion = 0;
  std::int32_t ExtraValue = 0;
  std::string ExtraText1;
  std::string ExtraText2;
  std::string Ime;
  std::string Font;
  std::uint8_t Charset = 1;
  std::vector<ComponentTexts> Components;
  bool AnyTranslated = false;  // some value carries the "translated" tag (not a base file)
};

// A file the tool cannot read or write, or malformed text (with its 1-based line, 0 when none).
class LangToolError : public std::runtime_error {
 public:
  LangToolError(const std::string& message, int line = 0)
      : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + message : message), FLine(line) {}
  int Line() const { return FLine; }

 private:
  int FLine;
};

// A file that cannot be opened, read or written (rather than one with bad content).
class LangToolIoError : public LangToolError {
 public:
  using LangToolError::LangToolError;
};

}  // namespace ferrolite::langtool
