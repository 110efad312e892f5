#include "shell/C_ParamHolder_Widgets.h"

#include <array>
#include <optional>
#include <string>

#include "lang/ComponentProps.h"

namespace ferrolite {
namespace {

std::string ValueName(const QObject& control) { return control.objectName().toStdString(); }

bool LoadInt(TParamHolder& holder, QObject* control, TProp prop, std::int32_t defaultValue) {
  if (control == nullptr || !HasProp(control, prop)) return false;
  return WriteIntProp(control, prop, holder.ReadInteger(ValueName(*control), defaultValue));
}

void SaveInt(TParamHolder& holder, QObject* control, TProp prop) {
  if (control == nullptr || !holder.Active()) return;
  if (const std::optional<int> value = ReadIntProp(control, prop)) holder.WriteInteger(ValueName(*control), *value);
}

// The text property a control stores, in the order of preference.
std::optional<TProp> TextProp(const QObject* control) {
  static constexpr std::array kCandidates{TProp::Text, TProp::FileName, TProp::Directory, TProp::InitialDir,
                                          TProp::Caption};
  if (control == nullptr) return std::nullopt;
  for (const TProp prop : kCandidates) {
    if (HasProp(control, prop)) return prop;
  }
  return std::nullopt;
}

}  // namespace

bool LoadChecked(TParamHolder& holder, QObject* control, bool defaultValue) {
  return LoadInt(holder, control, TProp::Checked, defaultValue ? 1 : 0);
}

void SaveChecked(TParamHolder& holder, QObject* control) { SaveInt(holder, control, TProp::Checked); }

bool LoadItemIndex(TParamHolder& holder, QObject* control, std::int32_t defaultValue) {
  return LoadInt(holder, control, TProp::ItemIndex, defaultValue);
}

void SaveItemIndex(TParamHolder& holder, QObject* control) { SaveInt(holder, control, TProp::ItemIndex); }

bool LoadText(TParamHolder& holder, QObject* control, const QString& defaultValue) {
  const std::optional<TProp> prop = TextProp(control);
  if (!prop) return false;
  const std::string text = holder.ReadString(ValueName(*control), defaultValue.toStdString());
  return WriteTextProp(control, *prop, QString::fromStdString(text));
}

void SaveText(TParamHolder& holder, QObject* control) {
  if (!holder.Active()) return;
  const std::optional<TProp> prop = TextProp(control);
  if (!prop) return;
  if (const std::optional<QString> text = ReadTextProp(control, *prop)) {
    holder.WriteString(ValueName(*control), text->toStdString());
  }
}

bool LoadPosition(TParamHolder& holder, QObject* control, std::int32_t defaultValue) {
  return LoadInt(holder, control, TProp::Position, defaultValue);
}

void SavePosition(TParamHolder& holder, QObject* control) { SaveInt(holder, control, TProp::Position); }

}  // namespace ferrolite
