#pragma once

#include <QLabel>

namespace gui {

// A label whose bold text stays bold where the font has no bold face and Qt does not make one, as
// with bitmap fonts: it draws the text a second time one pixel to the right, the way the classic
// platform makes such a font bold. Other labels draw as QLabel does.
class ToolLabel : public QLabel {
    Q_OBJECT
public:
    explicit ToolLabel(QWidget* parent = nullptr);
    explicit ToolLabel(const QString& text, QWidget* parent = nullptr);

    // True when text in this font would come out regular although bold was asked for.
    static bool lacksBoldFace(const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool overstrikes() const;
};

} // namespace gui
