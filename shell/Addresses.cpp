#include "shell/Addresses.h"

#include "platform/C_ParamHolder.h"

namespace ferrolite {

std::string ReadAddress(const TAddressSetting& setting) {
  TParamHolder holder;
  holder.SetAccess(TOpenMode::OM_READONLY);
  holder.SetBaseKey(kOptionsKey);
  holder.SetActive(true);
  return holder.ReadString(setting.Name, setting.Default);
}

}  // namespace ferrolite
