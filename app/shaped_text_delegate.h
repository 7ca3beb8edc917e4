#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

// Paints plain one-line cell texts from glyphs shaped once, pixel for pixel
// as the style paints them: the style lays out and shapes every cell's text
// again on each paint, most of the cost of repainting a long list. Cells it
// cannot paint the same way (an icon, a check box, the focused cell,
// wrapping, another alignment or elision) are painted by the style.
class ShapedTextDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // How many texts it keeps shaped now.
    qsizetype shapedTexts() const { return shaped_.size(); }

  private:
    struct Key {
        QString text;
        int width;
        bool operator==(const Key& other) const {
            return width == other.width && text == other.text;
        }
    };
    friend size_t qHash(const Key& key, size_t seed) {
        return qHashMulti(seed, key.text, key.width);
    }

    static bool paintsLikeTheStyle(const QStyleOptionViewItem& option);
    const QStaticText& shaped(const QString& text, const QFont& font, int width) const;

    mutable QHash<Key, QStaticText> shaped_;
    mutable QFont font_;
};
