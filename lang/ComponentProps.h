#pragma once
// Run-time access to a component's published properties by their Delphi names, over Qt's
// meta-object system. Translation and the settings holder ask for "Caption", "Hint", "Items",
// "Checked", ... and get whatever Qt property plays that part on the object (a property
// declared under the Delphi name always wins). Nothing is ever created: a property that the
// object's meta-object does not declare, or that is read-only, is "not there" (QObject::
// setProperty would silently add a dynamic one).
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace ferrolite {

enum class TProp {
  Caption,      // declared Caption; a form's windowTitle; QGroupBox title; text of non-edit controls
  Text,         // declared Text; text of line edits, plainText of text edits, currentText of combo boxes
  Hint,         // declared Hint; toolTip
  ShowHint,     // declared ShowHint only
  Items,        // declared Items (QStringList)
  Lines,        // declared Lines (QStringList)
  Checked,      // declared Checked; checked
  ItemIndex,    // declared ItemIndex; currentIndex; currentRow
  Position,     // declared Position; value
  FileName,     // declared FileName only
  Directory,    // declared Directory only
  InitialDir,   // declared InitialDir only
  FontCharset,  // declared FontCharset only (Windows character set number of the control's font)
};

// The Qt property standing for p on obj; invalid when there is none (or it is not writable).
QMetaProperty FindProp(const QObject* obj, TProp p);
bool HasProp(const QObject* obj, TProp p);

std::optional<QString> ReadTextProp(const QObject* obj, TProp p);
bool WriteTextProp(QObject* obj, TProp p, const QString& value);
std::optional<QStringList> ReadListProp(const QObject* obj, TProp p);
bool WriteListProp(QObject* obj, TProp p, const QStringList& value);
std::optional<int> ReadIntProp(const QObject* obj, TProp p);  // bool properties read as 0/1
bool WriteIntProp(QObject* obj, TProp p, int value);          // bool properties: non-zero = true

// A form: a top-level widget, a dialog or main window, or a top-level non-widget object (a data
// module). A form's named descendants are its components, however deep Qt nests them.
bool IsForm(const QObject* obj);

// Adds prefix + name for a named component and goes on into the components it owns with
// prefix + name + "." (or the same prefix when it has no name). For a form the owned components
// are its named descendants outside nested forms; names starting with "qt_" are Qt's own and
// skipped. Paths are appended with their objects, in creation order.
struct TComponentPath {
  QString Path;
  QObject* Component = nullptr;
};
void CollectComponents(const QString& prefix, QList<TComponentPath>& list, QObject* component);

}  // namespace ferrolite
