#include "shell/StdCtrls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QListWidgetItem>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace ferrolite {

// --- TRadioGroup -----------------------------------------------------------------------------

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), FGroup(new QButtonGroup(this)), FLayout(new QVBoxLayout(this)) {
  // The button ids are the item indexes. Only the newly checked button reports: a change of
  // choice also unchecks the old one.
  connect(FGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) emit ItemIndexChanged(id);
  });
}

QStringList TRadioGroup::Items() const {
  QStringList items;
  const qsizetype count = FGroup->buttons().size();
  for (int i = 0; i < count; ++i) items.append(FGroup->button(i)->text());
  return items;
}

void TRadioGroup::SetItems(const QStringList& items) {
  const QList<QAbstractButton*> buttons = FGroup->buttons();
  if (buttons.size() == items.size()) {
    for (int i = 0; i < items.size(); ++i) FGroup->button(i)->setText(items.at(i));
    return;
  }
  const bool hadChoice = FGroup->checkedId() >= 0;
  for (QAbstractButton* button : buttons) {
    FGroup->removeButton(button);
    delete button;  // owned by this group box; leaves the layout with it
  }
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items.at(i), this);  // owned by this group box
    FGroup->addButton(button, i);
    FLayout->addWidget(button);
  }
  if (hadChoice) emit ItemIndexChanged(-1);
}

int TRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* button = FGroup->button(index)) {
    button->setChecked(true);
    return;
  }
  QAbstractButton* checked = FGroup->checkedButton();
  if (checked == nullptr) return;
  // An exclusive group refuses to uncheck its last checked button.
  FGroup->setExclusive(false);
  checked->setChecked(false);
  FGroup->setExclusive(true);
  emit ItemIndexChanged(-1);
}

// --- TComboBox, TListBox ----------------------------------------------------------------------

namespace {

// The index accessors and change signal of a Qt item view (current index, current row).
template <class Box>
struct TIndexAccess {
  int (Box::*get)() const;
  void (Box::*set)(int);
  void (Box::*changed)(int);
};

// Same count: the texts change in place (a translation keeps the selection). Otherwise the box is
// refilled and keeps its index while still valid; listeners hear the outcome, not the empty list
// and first item a refill passes through.
template <class Box, class Relabel>
void ReplaceItems(Box& box, const QStringList& items, Relabel relabel, TIndexAccess<Box> index) {
  if (box.count() == items.size()) {
    for (int i = 0; i < box.count(); ++i) relabel(i, items.at(i));
    return;
  }
  const int old = (box.*index.get)();
  {
    const QSignalBlocker blocker(&box);
    box.clear();
    box.addItems(items);
    (box.*index.set)(old < box.count() ? old : -1);
  }
  const int now = (box.*index.get)();
  if (now != old) emit(box.*index.changed)(now);
}

}  // namespace

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {}

QStringList TComboBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items.append(itemText(i));
  return items;
}

void TComboBox::SetItems(const QStringList& items) {
  ReplaceItems<QComboBox>(*this, items, [this](int i, const QString& text) { setItemText(i, text); },
                          {&QComboBox::currentIndex, &QComboBox::setCurrentIndex, &QComboBox::currentIndexChanged});
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {}

QStringList TListBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items.append(item(i)->text());
  return items;
}

void TListBox::SetItems(const QStringList& items) {
  ReplaceItems<QListWidget>(*this, items, [this](int i, const QString& text) { item(i)->setText(text); },
                            {&QListWidget::currentRow, &QListWidget::setCurrentRow, &QListWidget::currentRowChanged});
}

// --- TMemo -----------------------------------------------------------------------------------

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

// Every line ends with a line break, as in a text file, so a list round-trips exactly, empty
// last lines included; the break after the last line does not make another line.
QStringList TMemo::Lines() const {
  QStringList lines = toPlainText().split(QLatin1Char('\n'));
  if (lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void TMemo::SetLines(const QStringList& lines) {
  QString text;
  for (const QString& line : lines) text += line + QLatin1Char('\n');
  setPlainText(text);
}

}  // namespace ferrolite
