#pragma once
// The settings holder's control access: a control's value is stored under its objectName, the
// property found by its Delphi name (see lang/ComponentProps.h), so any control with such a
// property works. A load sets the property from the stored value (the default while the holder
// is inactive) and returns true; without the property it returns false and touches nothing.
// A save writes the current value while the holder is active.
#include <QObject>
#include <QString>
#include <cstdint>

#include "platform/C_ParamHolder.h"

namespace ferrolite {

bool LoadChecked(TParamHolder& holder, QObject* control, bool defaultValue);  // "Checked", non-zero = ticked
void SaveChecked(TParamHolder& holder, QObject* control);
bool LoadItemIndex(TParamHolder& holder, QObject* control, std::int32_t defaultValue);  // "ItemIndex"
void SaveItemIndex(TParamHolder& holder, QObject* control);
// The first of "Text", "FileName", "Directory", "InitialDir", "Caption" the control has.
bool LoadText(TParamHolder& holder, QObject* control, const QString& defaultValue);
void SaveText(TParamHolder& holder, QObject* control);
bool LoadPosition(TParamHolder& holder, QObject* control, std::int32_t defaultValue);  // "Position"
void SavePosition(TParamHolder& holder, QObject* control);

}  // namespace ferrolite
