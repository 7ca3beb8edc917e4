/*
 * Paints a simple cell in two passes: the style draws it with the text taken out, then cached
 * glyphs go where the style would have put the text. paint() completes the option, lets
 * paintsLikeTheStyle() choose between this path and the base class, and gets the glyphs from
 * shaped(). The cache serves one font at a time and changes inside const methods.
 */
#include "shaped_text_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace {

// Texts of the rows on screen and of those scrolled past lately.
constexpr qsizetype kMostShaped = 8192;

} // namespace

// Needs an option completed by initStyleOption(), which fills in the text and features tested
// here.
bool ShapedTextDelegate::paintsLikeTheStyle(const QStyleOptionViewItem& option) {
    const QStyleOptionViewItem::ViewItemFeatures others = QStyleOptionViewItem::WrapText |
                                                          QStyleOptionViewItem::HasCheckIndicator |
                                                          QStyleOptionViewItem::HasDecoration;
    return (option.features & QStyleOptionViewItem::HasDisplay) && !(option.features & others) &&
           !(option.state & QStyle::State_HasFocus) && !option.text.isEmpty() &&
           option.direction == Qt::LeftToRight && option.textElideMode == Qt::ElideRight &&
           (option.displayAlignment & Qt::AlignHorizontal_Mask) == Qt::AlignLeft &&
           (option.displayAlignment & Qt::AlignVertical_Mask) == Qt::AlignVCenter &&
           !option.text.contains(QChar::LineFeed) && !option.text.contains(QChar::Tabulation);
}

// The reference points into the hash and holds only until the next call, which may clear it or
// insert. The width is part of the key because a text is elided differently in columns of
// different widths.
const QStaticText& ShapedTextDelegate::shaped(const QString& text, const QFont& font,
                                              int width) const {
    // The key carries no font, so another font empties the cache; a full cache is emptied whole as
    // well.
    if (font != font_ || shaped_.size() >= kMostShaped) {
        shaped_.clear();
        font_ = font;
    }
    const Key key{text, width};
    auto found = shaped_.constFind(key);
    if (found != shaped_.constEnd())
        return *found;
    QStaticText glyphs(text);
    glyphs.setTextFormat(Qt::PlainText);
    glyphs.prepare(QTransform(), font);
    // Only a text too wide for its room is elided and shaped a second time. It is still stored
    // under the full text, so the next paint finds it.
    if (glyphs.size().width() > width) {
        glyphs.setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
        glyphs.prepare(QTransform(), font);
    }
    return *shaped_.insert(key, glyphs);
}

void ShapedTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (!paintsLikeTheStyle(cell)) {
        // The base class completes a copy of its own, so it gets the untouched option.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QString text = cell.text;
    // The style paints the cell without its text: its background and selection.
    cell.text.clear();
    cell.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    // Where and in which colour the style puts a text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // With a margin of 3, a cell 100 pixels wide leaves 94 for the text.
    const QRect room = cell.rect.adjusted(margin, 0, -margin, 0);
    const QStaticText& glyphs = shaped(text, cell.font, room.width());
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    const QPalette::ColorRole role =
        (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setPen(cell.palette.color(group, role));
    painter->setFont(cell.font);
    const QRect placed =
        QStyle::alignedRect(cell.direction, cell.displayAlignment, glyphs.size().toSize(), room);
    painter->drawStaticText(placed.topLeft(), glyphs);
    painter->restore();
}
