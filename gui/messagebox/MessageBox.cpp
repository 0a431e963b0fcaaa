/*
 * Builds a fixed-size modal dialog with four text lines, four standard pictures and three buttons,
 * all placed by messagebox::layOut from the text, button and option strings, the icon, font
 * metrics and screen size. showMessage applies that layout, runs the dialog when the button set is
 * known, and returns the key stored by the clicked button, which stays empty when no button set
 * one. The layout gives the box's outer rectangle including the window frame, so the client size
 * is recomputed whenever the real frame becomes known or changes. showMessageBox goes through the
 * active MessageBoxRecorder when one exists, recording each call and returning queued answers
 * instead of opening a window.
 */
#include "gui/messagebox/MessageBox.h"

#include "gui/application/Application.h"
#include "gui/widgets/Glyphs.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

namespace {

// Set by the latest recorder constructed; a destructor clears it only while it still points at
// that recorder.
MessageBoxRecorder* activeRecorder = nullptr;
// Frame of the last box the window system decorated: the best guess for the next one before it is
// on screen, since the frame is only known once the window system has drawn it.
QMargins knownFrame;

// Labels take no focus, so Tab moves only through the buttons.
QLabel* makeLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

enum class Glyph { Ok, Cancel, Ignore };

// The glyphs of the three buttons, drawn so that they look alike under every style: the tool's green
// tick and red cross, and a blue arrow that leaps over a bar.
QIcon drawGlyph(Glyph glyph) {
    switch (glyph) {
    case Glyph::Ok:
        return glyphs::checkMark(16);
    case Glyph::Cancel:
        return glyphs::cancel(16);
    case Glyph::Ignore:
        break;
    }
    // Arc angles are in sixteenths of a degree: the arc starts at nine o'clock and sweeps 180
    // degrees clockwise over the bar, and the triangle at its right end points down.
    return QIcon(glyphs::drawn(16, [](QPainter& painter) {
        painter.setPen(QPen(QColor(128, 128, 128), 2, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(7, 9), QPointF(7, 15));
        painter.setPen(QPen(QColor(0, 70, 190), 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(2, 4, 10, 12), 180 * 16, -180 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 70, 190));
        painter.drawPolygon(QPolygonF({QPointF(9, 10), QPointF(15, 10), QPointF(12, 15)}));
    }));
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, Glyph glyph) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(drawGlyph(glyph));
    button->setIconSize(QSize(16, 16));
    button->setFont(gui::toolFont());
    // Auto-default lets whichever button has focus take Enter.
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->resize(messagebox::kButtonWidth, messagebox::kButtonHeight);
    return button;
}

// Before the window system decorates the window both rectangles match and the margins are all
// zero.
QMargins frameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QRect toQRect(const messagebox::Rect& r) {
    return {r.left, r.top, r.width, r.height};
}

} // namespace

// With CustomizeWindowHint and only the title hint, the title bar shows without Qt's default
// window buttons.
MessageBox::MessageBox(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("messageBox"));
    setWindowTitle(QStringLiteral("Form2"));
    setModal(true);

    m_informationImage = makeLabel(this, "informationImage");
    m_line1Label = makeLabel(this, "line1Label");
    m_line2Label = makeLabel(this, "line2Label");
    m_line3Label = makeLabel(this, "line3Label");
    m_line4Label = makeLabel(this, "line4Label");
    m_stopImage = makeLabel(this, "stopImage");
    m_questionImage = makeLabel(this, "questionImage");
    m_warningImage = makeLabel(this, "warningImage");
    m_okButton = makeButton(this, "okButton", "确定", Glyph::Ok);
    m_cancelButton = makeButton(this, "cancelButton", "取消", Glyph::Cancel);
    m_ignoreButton = makeButton(this, "ignoreButton", "忽略", Glyph::Ignore);
    m_okButton->setDefault(true);
    setTabOrder(m_okButton, m_cancelButton);
    setTabOrder(m_cancelButton, m_ignoreButton);

    // The order must follow messagebox::Picture, since the loop casts the index to that enum and
    // applyLayout shows pictures by the same index.
    const std::array<std::pair<QLabel*, QStyle::StandardPixmap>, 4> pictures = {{
        {m_informationImage, QStyle::SP_MessageBoxInformation},
        {m_stopImage, QStyle::SP_MessageBoxCritical},
        {m_questionImage, QStyle::SP_MessageBoxQuestion},
        {m_warningImage, QStyle::SP_MessageBoxWarning},
    }};
    for (int i = 0; i < 4; ++i) {
        QLabel* image = pictures[i].first;
        image->setPixmap(style()->standardIcon(pictures[i].second, nullptr, this).pixmap(32, 32));
        image->setAlignment(Qt::AlignCenter);
        image->setGeometry(toQRect(messagebox::pictureRect(static_cast<messagebox::Picture>(i))));
    }
    for (QLabel* label : {m_line1Label, m_line2Label, m_line3Label, m_line4Label}) {
        label->setFont(gui::toolFont());
        label->setTextFormat(Qt::PlainText);
        // Only the height is fixed here; applyLayout sets each label's place and width.
        label->setGeometry(0, 0, 0, messagebox::kLabelHeight);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }

    connect(m_okButton, &QPushButton::clicked, this, [this] { gui::guarded([this] { onOkClicked(); }); });
    connect(m_cancelButton, &QPushButton::clicked, this,
            [this] { gui::guarded([this] { onCancelClicked(); }); });
    connect(m_ignoreButton, &QPushButton::clicked, this,
            [this] { gui::guarded([this] { onIgnoreClicked(); }); });
}

QString MessageBox::showMessage(const QString& title, const QString& text, const QString& buttons,
                                const QString& options, const QString& icon) {
    m_resultKey.clear();
    // Measured on the font the first line actually draws with, which may be a substitute for the designed
    // one.
    const QFontMetrics metrics(m_line1Label->font());
    m_textMetrics = {metrics.maxWidth(), metrics.height()};
    // An empty size is passed when there is no primary screen.
    const QSize screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize();
    const messagebox::Layout layout =
        messagebox::layOut(text, buttons, options, icon, m_textMetrics, {screen.width(), screen.height()});
    applyLayout(layout);
    // With an unknown button set the layout is still applied but the dialog never runs, so the
    // cleared key comes back empty.
    if (layout.knownButtonSet) {
        setWindowTitle(title);
        exec();
    }
    return m_resultKey;
}

void MessageBox::applyLayout(const messagebox::Layout& layout) {
    m_initialButton = layout.initialButton;
    m_outer = layout.box;

    const std::array<QLabel*, 4> images = {m_informationImage, m_stopImage, m_questionImage, m_warningImage};
    for (int i = 0; i < 4; ++i)
        images[i]->setVisible(static_cast<int>(layout.picture) == i);

    const std::array<QLabel*, 4> labels = {m_line1Label, m_line2Label, m_line3Label, m_line4Label};
    for (int i = 0; i < 4; ++i) {
        const messagebox::LabelPlace& place = layout.labels[i];
        QLabel* label = labels[i];
        label->setText(messagebox::shownText(place.line));
        label->setEnabled(place.enabled);
        label->setAlignment((place.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        QRect rect = toQRect(place.rect);
        // A label that sizes itself is never narrower than its text.
        if (!place.centred)
            rect.setWidth(std::max(rect.width(), label->fontMetrics().horizontalAdvance(label->text())));
        label->setGeometry(rect);
    }

    const std::array<QPushButton*, 3> buttons = {m_okButton, m_cancelButton, m_ignoreButton};
    for (int i = 0; i < 3; ++i) {
        const messagebox::ButtonPlace& place = layout.buttons[i];
        buttons[i]->setGeometry(toQRect(place.rect));
        // With an unknown button set, buttons get geometry but keep their visibility and captions.
        if (!layout.knownButtonSet)
            continue;
        buttons[i]->setVisible(place.visible);
        if (place.visible)
            buttons[i]->setText(place.caption);
    }
    applyOuterGeometry();
}

void MessageBox::applyOuterGeometry() {
    // setFixedSize and move raise resize and move events that call back here; the flag stops that
    // re-entry. A width of 0 means no layout has been applied yet.
    if (m_applyingGeometry || m_outer.width <= 0)
        return;
    m_applyingGeometry = true;
    // A box 400 by 200 at (100, 100) with frame margins 8, 31, 8, 8 gets a fixed client size of
    // 384 by 161 and is moved to (100, 100).
    QMargins frame = isVisible() ? frameOf(*this) : QMargins();
    if (frame.isNull())
        frame = knownFrame;
    else
        knownFrame = frame;
    setFixedSize(m_outer.width - frame.left() - frame.right(), m_outer.height - frame.top() - frame.bottom());
    // For a window, move() places the outer edge of the frame.
    move(m_outer.left, m_outer.top);
    // The move and resize handlers compare against this to notice when the real frame differs from
    // the one used.
    m_appliedFrame = frame;
    m_applyingGeometry = false;
}

void MessageBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc presses the first visible cancel button, and nothing else: never a bare reject.
        const std::array<QPushButton*, 3> buttons = {m_okButton, m_cancelButton, m_ignoreButton};
        if (auto button = messagebox::escapeButton(
                {m_okButton->isVisible(), m_cancelButton->isVisible(), m_ignoreButton->isVisible()}))
            buttons[*button]->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MessageBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    applyOuterGeometry();
    // Spontaneous show events come from the window system, so focus is set only when the dialog
    // itself is shown.
    if (!event->spontaneous())
        gui::guarded([this] { focusInitialButton(); });
}

void MessageBox::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // Once the window system reports a non-empty frame other than the one applied, the size and
    // position are computed again.
    if (isVisible() && frameOf(*this) != m_appliedFrame && !frameOf(*this).isNull())
        applyOuterGeometry();
}

void MessageBox::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (isVisible() && frameOf(*this) != m_appliedFrame && !frameOf(*this).isNull())
        applyOuterGeometry();
}

void MessageBox::onOkClicked() {
    // Indexes 0, 1 and 2 follow the order of the buttons array used elsewhere.
    m_resultKey = messagebox::resultKeyOf(0);
    accept();
}

void MessageBox::onCancelClicked() {
    m_resultKey = messagebox::resultKeyOf(1);
    accept();
}

void MessageBox::onIgnoreClicked() {
    m_resultKey = messagebox::resultKeyOf(2);
    accept();
}

void MessageBox::focusInitialButton() {
    const std::array<QPushButton*, 3> buttons = {m_okButton, m_cancelButton, m_ignoreButton};
    const std::array<bool, 3> visible = {!m_okButton->isHidden(), !m_cancelButton->isHidden(),
                                         !m_ignoreButton->isHidden()};
    // focusButton chooses from the layout's initial button and which buttons are not hidden.
    buttons[messagebox::focusButton(m_initialButton, visible)]->setFocus(Qt::OtherFocusReason);
}

MessageBoxRecorder::MessageBoxRecorder() {
    activeRecorder = this;
}
MessageBoxRecorder::~MessageBoxRecorder() {
    if (activeRecorder == this)
        activeRecorder = nullptr;
}

void MessageBoxRecorder::setNextAnswer(const QString& resultKey) {
    // Answers are used first in, first out.
    m_answers.push_back(resultKey);
}

std::vector<QString> MessageBoxRecorder::texts() const {
    std::vector<QString> out;
    for (const auto& c : m_calls)
        out.push_back(c.text);
    return out;
}

QString showMessageBox(const QString& title, const QString& text, const QString& buttons,
                       const QString& options, const QString& icon) {
    if (activeRecorder) {
        activeRecorder->m_calls.push_back({title, text, buttons, options, icon});
        // An unknown button set returns empty, as the real dialog does; with no queued answer the
        // recorder returns "myok".
        if (!messagebox::findButtonSet(buttons))
            return QString();
        if (activeRecorder->m_answers.empty())
            return QStringLiteral("myok");
        const QString answer = activeRecorder->m_answers.front();
        activeRecorder->m_answers.erase(activeRecorder->m_answers.begin());
        return answer;
    }
    // Each box keeps its key in itself, so a box opened from inside another one (an error reported
    // while a box is up) cannot disturb the outer one.
    MessageBox box;
    return box.showMessage(title, text, buttons, options, icon);
}

void installMessageBoxErrorReport() {
    // Errors appear as a box with the stop picture and the "myok" button string.
    gui::setErrorReport([](const QString& text) {
        showMessageBox(QStringLiteral("错误"), text, QStringLiteral("myok"), QString(),
                       QStringLiteral("stop"));
    });
}
