#include "lang/ComponentProps.h"

namespace ferrolite {
namespace {

// Unnamed objects and Qt's own helpers ("qt_scrollarea_viewport", ...) carry no path of their
// own, but the user's components may sit inside them.
bool HasComponentName(const QObject* obj) {
  const QString name = obj->objectName();
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// Qt nests a form's controls in layouts' widgets, group boxes and viewports; all of them still
// belong to the form, so they get one flat level of names below it. A nested form (a dialog
// parented to its main window) is a form of its own and is left to its own walk.
void CollectFormDescendants(const QString& prefix, QList<TComponentPath>& list, const QObject* parent) {
  for (QObject* child : parent->children()) {
    if (IsForm(child)) continue;
    if (HasComponentName(child)) list.append({prefix + child->objectName(), child});
    CollectFormDescendants(prefix, list, child);
  }
}

}  // namespace

bool IsForm(const QObject* obj) {
  if (obj == nullptr) return false;
  const QObject* parent = obj->parent();
  if (obj->isWidgetType()) return parent == nullptr || obj->inherits("QDialog") || obj->inherits("QMainWindow");
  return parent == nullptr || parent->inherits("QCoreApplication");
}

void CollectComponents(const QString& prefix, QList<TComponentPath>& list, QObject* component) {
  if (component == nullptr) return;
  QString inner = prefix;
  if (HasComponentName(component)) {
    list.append({prefix + component->objectName(), component});
    inner = prefix + component->objectName() + QLatin1Char('.');
  }
  if (IsForm(component)) {
    CollectFormDescendants(inner, list, component);
    return;
  }
  for (QObject* child : component->children()) CollectComponents(inner, list, child);
}

}  // namespace ferrolite
