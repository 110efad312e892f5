#include "shell/PG_ChooseLang.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>

#include "lang/Lang_Obj.h"

namespace ferrolite {
namespace {

constexpr int kFlagHeight = 28;

// Flags are drawn on the list's background: grey 128/128/128 is their transparent colour.
QPixmap FlagPicture(const QByteArray& bitmap) {
  QImage image;
  if (bitmap.isEmpty() || !image.loadFromData(bitmap, "BMP")) return {};
  // The row is laid out for pictures 28 pixels high; smaller flags are scaled up whole.
  if (image.height() > 0 && image.height() < kFlagHeight) {
    const int factor = kFlagHeight / image.height();
    image = image.scaled(image.width() * factor, image.height() * factor);
  }
  QPixmap picture = QPixmap::fromImage(image);
  picture.setMask(picture.createMaskFromColor(QColor(128, 128, 128), Qt::MaskInColor));
  return picture;
}

// Background, the flag 4 pixels from the left edge, the name 12 pixels after the flag.
class TLanguageItemDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kLanguageItemHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    const QRect r = option.rect;
    const QPixmap flag = index.data(Qt::DecorationRole).value<QPixmap>();
    int textLeft = r.left() + 4;
    if (!flag.isNull()) {
      // Integer division rounds toward zero, as the layout rule asks.
      painter->drawPixmap(r.left() + 4, (r.top() + r.bottom() - kFlagHeight) / 2, flag);
      textLeft = r.left() + flag.width() + 12;
    }
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
    painter->drawText(QRect(textLeft, r.top(), r.right() - textLeft, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      index.data(Qt::DisplayRole).toString());
  }
};

}  // namespace

TPG_ChooseLang::TPG_ChooseLang(QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  ui.PG8_LbLang->setItemDelegate(new TLanguageItemDelegate(ui.PG8_LbLang));
  connect(ui.PG8_LbLang, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { emit LanguageClicked(ui.PG8_LbLang->row(item)); });
}

void TPG_ChooseLang::Fill(const TLangList& languages) {
  ui.PG8_LbLang->clear();
  for (qsizetype i = 0; i < languages.Languages.size(); ++i) {
    auto* item = new QListWidgetItem(languages.Languages[i]);  // the list takes it below
    const std::int32_t code = languages.LanguageCodeAt(static_cast<int>(i));
    item->setData(kLanguageCodeRole, code);
    QByteArray bitmap;
    if (languages.LoadFlag(static_cast<std::uint16_t>(code & 0xFFFF), bitmap))
      item->setData(Qt::DecorationRole, FlagPicture(bitmap));
    ui.PG8_LbLang->addItem(item);
  }
}

}  // namespace ferrolite
