#pragma once
// Controls with the published properties the translation and the settings holder address by name
// where Qt's own widgets lack them: Items, ItemIndex, Lines.
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QVBoxLayout;

namespace ferrolite {

// A titled group of radio buttons, one per item. ItemIndex -1 = none chosen.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ title WRITE setTitle)
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex NOTIFY ItemIndexChanged)

 public:
  explicit TRadioGroup(QWidget* parent = nullptr);
  QStringList Items() const;
  // Same count: captions change in place (translation keeps the choice); otherwise the buttons
  // are rebuilt and the choice is cleared.
  void SetItems(const QStringList& items);
  int ItemIndex() const;
  void SetItemIndex(int index);  // outside the items: none chosen

 signals:
  void ItemIndexChanged(int index);

 private:
  QButtonGroup* FGroup;
  QVBoxLayout* FLayout;
};

// A combo box whose Items and ItemIndex are properties.
class TComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)

 public:
  explicit TComboBox(QWidget* parent = nullptr);
  QStringList Items() const;
  // Same count: texts change in place and the selection stays; otherwise refilled, selection kept
  // when still valid.
  void SetItems(const QStringList& items);
};

// A list box whose Items and ItemIndex are properties.
class TListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int ItemIndex READ currentRow WRITE setCurrentRow)

 public:
  explicit TListBox(QWidget* parent = nullptr);
  QStringList Items() const;
  void SetItems(const QStringList& items);  // as TComboBox
};

// A multi-line text whose Lines are a property.
class TMemo : public QPlainTextEdit {
  Q_OBJECT
  Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
  Q_PROPERTY(QString Text READ toPlainText WRITE setPlainText)

 public:
  explicit TMemo(QWidget* parent = nullptr);
  QStringList Lines() const;
  void SetLines(const QStringList& lines);
};

}  // namespace ferrolite
