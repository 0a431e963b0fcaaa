/*
 * Draws fake bold by overstriking: on each paint it decides whether the font would come out
 * regular although bold was asked for, and if so draws the plain text twice, the second copy one
 * pixel to the right. sizeHint and minimumSizeHint add that pixel to the width so the second copy
 * has room. Rich text, and text that looks like rich text, is always left to QLabel.
 */
#include "gui/application/ToolLabel.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QStyle>

namespace gui {

ToolLabel::ToolLabel(QWidget* parent) : QLabel(parent) {}

ToolLabel::ToolLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

bool ToolLabel::lacksBoldFace(const QFont& font) {
    if (!font.bold())
        return false;
    // Qt emboldens scalable outlines itself; a bitmap family is bold only if it has a bold style.
    const QString family = QFontInfo(font).family();
    // QFontInfo gives the family actually resolved rather than the one requested, so a fallback to
    // a bitmap face is caught too.
    if (QFontDatabase::isSmoothlyScalable(family))
        return false;
    const QStringList styles = QFontDatabase::styles(family);
    // A family whose styles all weigh less than DemiBold, such as a lone regular bitmap, finds
    // nothing here and is reported as lacking bold.
    for (const QString& style : styles)
        if (QFontDatabase::weight(family, style) >= QFont::DemiBold)
            return false;
    return true;
}

bool ToolLabel::overstrikes() const {
    return textFormat() != Qt::RichText && !Qt::mightBeRichText(text()) && lacksBoldFace(font());
}

QSize ToolLabel::sizeHint() const {
    return QLabel::sizeHint() + QSize(overstrikes() ? 1 : 0, 0);
}

QSize ToolLabel::minimumSizeHint() const {
    return QLabel::minimumSizeHint() + QSize(overstrikes() ? 1 : 0, 0);
}

void ToolLabel::paintEvent(QPaintEvent* event) {
    // Empty text has nothing to overstrike and draws as QLabel does.
    if (!overstrikes() || text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // One pixel of the width is the overstrike's, whatever the alignment.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin() - 1, -margin());
    const int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()));
    for (int shift : {0, 1})
        style()->drawItemText(&painter, area.translated(shift, 0), flags, palette(), isEnabled(), text(),
                              foregroundRole());
}

} // namespace gui
