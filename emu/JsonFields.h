#pragma once
// Typed, bounded access to the members of a JSON object from a configuration file: every value
// is checked for its type and range, every key the reader did not ask for is an error, and every
// message names the key by its full path ("profile.subchannel.q_offset").
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ferrolite::emu {

class VirtualDriveConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonFields {
 public:
  // Throws when `value` is not an object. `path` names it in messages ("" for the top level).
  JsonFields(const nlohmann::json& value, std::string file, std::string path);

  std::optional<bool> Bool(std::string_view key) const;
  std::optional<std::int64_t> Int(std::string_view key, std::int64_t min, std::int64_t max) const;
  std::optional<std::string> String(std::string_view key, std::size_t maxLength) const;
  // One of `choices`, as its index.
  std::optional<std::size_t> Choice(std::string_view key, std::initializer_list<std::string_view> choices) const;
  std::optional<JsonFields> Object(std::string_view key) const;
  const nlohmann::json* Array(std::string_view key) const;
  bool Has(std::string_view key) const;

  // Throws for the first key not among `known`.
  void RejectUnknown(std::initializer_list<std::string_view> known) const;
  [[noreturn]] void Fail(std::string_view key, const std::string& what) const;

  std::string PathOf(std::string_view key) const;
  const std::string& File() const { return file_; }

 private:
  const nlohmann::json* Find(std::string_view key) const;

  const nlohmann::json* value_;
  std::string file_;
  std::string path_;
};

}  // namespace ferrolite::emu
