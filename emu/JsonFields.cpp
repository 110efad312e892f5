#include "emu/JsonFields.h"

#include <algorithm>
#include <utility>

namespace ferrolite::emu {

JsonFields::JsonFields(const nlohmann::json& value, std::string file, std::string path)
    : value_(&value), file_(std::move(file)), path_(std::move(path)) {
  if (!value.is_object())
    throw VirtualDriveConfigError(file_ + ": " + (path_.empty() ? std::string("the file") : path_) +
                                  ": expected an object");
}

std::string JsonFields::PathOf(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void JsonFields::Fail(std::string_view key, const std::string& what) const {
  throw VirtualDriveConfigError(file_ + ": " + PathOf(key) + ": " + what);
}

const nlohmann::json* JsonFields::Find(std::string_view key) const {
  const auto it = value_->find(std::string(key));
  return it != value_->end() ? &*it : nullptr;
}

bool JsonFields::Has(std::string_view key) const { return Find(key) != nullptr; }

std::optional<bool> JsonFields::Bool(std::string_view key) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) Fail(key, "expected true or false");
  return v->get<bool>();
}

std::optional<std::int64_t> JsonFields::Int(std::string_view key, std::int64_t min, std::int64_t max) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number_integer()) Fail(key, "expected a whole number");
  const std::string range = " (" + std::to_string(min) + " to " + std::to_string(max) + ")";
  // A value beyond the signed range arrives as unsigned and is out of every range here.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max))
    Fail(key, "out of range" + range);
  const auto n = v->get<std::int64_t>();
  if (n < min || n > max) Fail(key, "out of range" + range);
  return n;
}

std::optional<std::string> JsonFields::String(std::string_view key, std::size_t maxLength) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) Fail(key, "expected a string");
  auto s = v->get<std::string>();
  if (s.size() > maxLength) Fail(key, "longer than " + std::to_string(maxLength) + " characters");
  return s;
}

std::optional<std::size_t> JsonFields::Choice(std::string_view key,
                                              std::initializer_list<std::string_view> choices) const {
  constexpr std::size_t kLongestChoice = 64;
  const auto s = String(key, kLongestChoice);
  if (!s) return std::nullopt;
  const auto it = std::find(choices.begin(), choices.end(), *s);
  if (it == choices.end()) {
    std::string list;
    for (std::string_view c : choices) list += (list.empty() ? "\"" : ", \"") + std::string(c) + "\"";
    Fail(key, "\"" + *s + "\" is not one of " + list);
  }
  return static_cast<std::size_t>(it - choices.begin());
}

std::optional<JsonFields> JsonFields::Object(std::string_view key) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_object()) Fail(key, "expected an object");
  return JsonFields(*v, file_, PathOf(key));
}

const nlohmann::json* JsonFields::Array(std::string_view key) const {
  const nlohmann::json* v = Find(key);
  if (v != nullptr && !v->is_array()) Fail(key, "expected an array");
  return v;
}

void JsonFields::RejectUnknown(std::initializer_list<std::string_view> known) const {
  for (const auto& [key, unused] : value_->items()) {
    static_cast<void>(unused);
    if (std::find(known.begin(), known.end(), key) == known.end()) Fail(key, "unknown key");
  }
}

}  // namespace ferrolite::emu
