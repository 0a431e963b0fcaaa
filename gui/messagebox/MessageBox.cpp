#include "message_box/SuperMsg.h"

#include "controls/Glyphs.h"
#include "platform/Application.h"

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

SuperMsgRecorder* activeRecorder = nullptr;
// Frame of the last box the window system decorated: the best guess for the next one before it is
// on screen, since the frame is only known once the window system has drawn it.
QMargins knownFrame;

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
    button->setFont(platform::toolFont());
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->resize(supermsg::kButtonWidth, supermsg::kButtonHeight);
    return button;
}

QMargins frameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QRect toQRect(const supermsg::Rect& r) {
    return {r.left, r.top, r.width, r.height};
}

} // namespace

TsupermsgForm::TsupermsgForm(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("supermsgForm"));
    setWindowTitle(QStringLiteral("Form2"));
    setModal(true);

    Image1 = makeLabel(this, "Image1");
    Label1 = makeLabel(this, "Label1");
    Label2 = makeLabel(this, "Label2");
    Label3 = makeLabel(this, "Label3");
    Label4 = makeLabel(this, "Label4");
    Image2 = makeLabel(this, "Image2");
    Image3 = makeLabel(this, "Image3");
    Image4 = makeLabel(this, "Image4");
    BitBtn1 = makeButton(this, "BitBtn1", "确定", Glyph::Ok);
    BitBtn2 = makeButton(this, "BitBtn2", "取消", Glyph::Cancel);
    BitBtn3 = makeButton(this, "BitBtn3", "忽略", Glyph::Ignore);
    BitBtn1->setDefault(true);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);

    const std::array<std::pair<QLabel*, QStyle::StandardPixmap>, 4> pictures = {{
        {Image1, QStyle::SP_MessageBoxInformation},
        {Image2, QStyle::SP_MessageBoxCritical},
        {Image3, QStyle::SP_MessageBoxQuestion},
        {Image4, QStyle::SP_MessageBoxWarning},
    }};
    for (int i = 0; i < 4; ++i) {
        QLabel* image = pictures[i].first;
        image->setPixmap(style()->standardIcon(pictures[i].second, nullptr, this).pixmap(32, 32));
        image->setAlignment(Qt::AlignCenter);
        image->setGeometry(toQRect(supermsg::pictureRect(static_cast<supermsg::Picture>(i))));
    }
    for (QLabel* label : {Label1, Label2, Label3, Label4}) {
        label->setFont(platform::toolFont());
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(0, 0, 0, supermsg::kLabelHeight);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }

    connect(BitBtn1, &QPushButton::clicked, this, [this] { platform::guarded([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { platform::guarded([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { platform::guarded([this] { BitBtn3Click(); }); });
}

void TsupermsgForm::LayoutAndShow(const QString& Title, const QString& Text, const QString& ButtonSet,
                                  const QString& OptionKeys, const QString& IconKey, QString& ResultKey) {
    FResultKey.clear();
    // Measured on the font Label1 actually draws with, which may be a substitute for the designed one.
    const QFontMetrics metrics(Label1->font());
    FTextMetric = {metrics.maxWidth(), metrics.height()};
    const QSize screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize();
    const supermsg::Layout layout = supermsg::layOut(Text, ButtonSet, OptionKeys, IconKey, FTextMetric,
                                                     {screen.width(), screen.height()});
    ApplyLayout(layout);
    if (layout.knownButtonSet) {
        setWindowTitle(Title);
        exec();
    }
    ResultKey = FResultKey;
}

void TsupermsgForm::ApplyLayout(const supermsg::Layout& layout) {
    FInitialButton = layout.initialButton;
    FOuter = layout.box;

    const std::array<QLabel*, 4> images = {Image1, Image2, Image3, Image4};
    for (int i = 0; i < 4; ++i)
        images[i]->setVisible(static_cast<int>(layout.picture) == i);

    const std::array<QLabel*, 4> labels = {Label1, Label2, Label3, Label4};
    for (int i = 0; i < 4; ++i) {
        const supermsg::LabelPlace& place = layout.labels[i];
        QLabel* label = labels[i];
        label->setText(supermsg::shownText(place.line));
        label->setEnabled(place.enabled);
        label->setAlignment((place.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        QRect rect = toQRect(place.rect);
        // A label that sizes itself is never narrower than its text.
        if (!place.centred)
            rect.setWidth(std::max(rect.width(), label->fontMetrics().horizontalAdvance(label->text())));
        label->setGeometry(rect);
    }

    const std::array<QPushButton*, 3> buttons = {BitBtn1, BitBtn2, BitBtn3};
    for (int i = 0; i < 3; ++i) {
        const supermsg::ButtonPlace& place = layout.buttons[i];
        buttons[i]->setGeometry(toQRect(place.rect));
        if (!layout.knownButtonSet)
            continue;
        buttons[i]->setVisible(place.visible);
        if (place.visible)
            buttons[i]->setText(place.caption);
    }
    ApplyOuterGeometry();
}

void TsupermsgForm::ApplyOuterGeometry() {
    if (FApplyingGeometry || FOuter.width <= 0)
        return;
    FApplyingGeometry = true;
    QMargins frame = isVisible() ? frameOf(*this) : QMargins();
    if (frame.isNull())
        frame = knownFrame;
    else
        knownFrame = frame;
    setFixedSize(FOuter.width - frame.left() - frame.right(), FOuter.height - frame.top() - frame.bottom());
    // For a window, move() places the outer edge of the frame.
    move(FOuter.left, FOuter.top);
    FAppliedFrame = frame;
    FApplyingGeometry = false;
}

void TsupermsgForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc presses the first visible cancel button, and nothing else: never a bare reject.
        const std::array<QPushButton*, 3> buttons = {BitBtn1, BitBtn2, BitBtn3};
        if (auto button =
                supermsg::escapeButton({BitBtn1->isVisible(), BitBtn2->isVisible(), BitBtn3->isVisible()}))
            buttons[*button]->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TsupermsgForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ApplyOuterGeometry();
    if (!event->spontaneous())
        platform::guarded([this] { FormShow(); });
}

void TsupermsgForm::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (isVisible() && frameOf(*this) != FAppliedFrame && !frameOf(*this).isNull())
        ApplyOuterGeometry();
}

void TsupermsgForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (isVisible() && frameOf(*this) != FAppliedFrame && !frameOf(*this).isNull())
        ApplyOuterGeometry();
}

void TsupermsgForm::BitBtn1Click() {
    FResultKey = supermsg::resultKeyOf(0);
    accept();
}

void TsupermsgForm::BitBtn2Click() {
    FResultKey = supermsg::resultKeyOf(1);
    accept();
}

void TsupermsgForm::BitBtn3Click() {
    FResultKey = supermsg::resultKeyOf(2);
    accept();
}

void TsupermsgForm::FormShow() {
    const std::array<QPushButton*, 3> buttons = {BitBtn1, BitBtn2, BitBtn3};
    const std::array<bool, 3> visible = {!BitBtn1->isHidden(), !BitBtn2->isHidden(), !BitBtn3->isHidden()};
    buttons[supermsg::focusButton(FInitialButton, visible)]->setFocus(Qt::OtherFocusReason);
}

SuperMsgRecorder::SuperMsgRecorder() {
    activeRecorder = this;
}
SuperMsgRecorder::~SuperMsgRecorder() {
    if (activeRecorder == this)
        activeRecorder = nullptr;
}

void SuperMsgRecorder::setNextAnswer(const QString& resultKey) {
    answers_.push_back(resultKey);
}

std::vector<QString> SuperMsgRecorder::texts() const {
    std::vector<QString> out;
    for (const auto& c : calls_)
        out.push_back(c.text);
    return out;
}

void ShowSuperMsg(QString Title, QString Text, QString ButtonSet, QString OptionKeys, QString IconKey,
                  QString& ResultKey) {
    if (activeRecorder) {
        activeRecorder->calls_.push_back({Title, Text, ButtonSet, OptionKeys, IconKey});
        if (!supermsg::findButtonSet(ButtonSet)) {
            ResultKey.clear();
        } else if (!activeRecorder->answers_.empty()) {
            ResultKey = activeRecorder->answers_.front();
            activeRecorder->answers_.erase(activeRecorder->answers_.begin());
        } else {
            ResultKey = QStringLiteral("myok");
        }
        return;
    }
    // Each box writes its key into itself, so a box opened from inside another one (an error
    // reported while a box is up) cannot disturb the outer one.
    TsupermsgForm box;
    QString key;
    box.LayoutAndShow(Title, Text, ButtonSet, OptionKeys, IconKey, key);
    ResultKey = key;
}

void installSuperMsgErrorReport() {
    platform::setErrorReport([](const QString& text) {
        QString key;
        ShowSuperMsg(QStringLiteral("错误"), text, QStringLiteral("myok"), QString(), QStringLiteral("stop"),
                     key);
    });
}
