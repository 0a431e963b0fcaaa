#include "Login.h"

#include "Application.h"
#include "ButtonGlyphs.h"
#include "GbkText.h"
#include "SuperMsg.h"
#include "WindowPlacement.h"
#include "t_comm.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace {

// The field's limit counts bytes of the code page, as the stored password does.
class ByteLimit : public QValidator {
public:
    ByteLimit(qsizetype limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    State validate(QString& input, int&) const override {
        const auto bytes = gbk::byteLength(input);
        return bytes && *bytes > limit_ ? Invalid : Acceptable;
    }

private:
    qsizetype limit_;
};

} // namespace

TLoginFm::TLoginFm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("LoginFm"));
    setWindowTitle(QStringLiteral("用户验证"));
    platform::useToolFont(this);
    platform::centreOnScreen(this);
    setFixedSize(347, 83);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setContentsMargins(4, 4, 4, 4);
    Panel1->setGeometry(0, 0, 347, 83);

    Label1 = new QLabel(QStringLiteral("输入密码"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(68, 34, 48, 12);

    Password = new QLineEdit(Panel1);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setGeometry(126, 28, 115, 20);
    Password->setMaxLength(10);
    Password->setValidator(new ByteLimit(10, Password));
    glyphs::useStarEcho(Password);
    Password->installEventFilter(this);

    BitBtn1 = new QPushButton(glyphs::checkMark(), QStringLiteral("确认"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(267, 12, 75, 25);
    BitBtn1->setIconSize(QSize(18, 18));
    connect(BitBtn1, &QPushButton::clicked, this, &TLoginFm::BitBtn1Click);

    BitBtn2 = new QPushButton(glyphs::cancel(), QStringLiteral("退出"), Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(267, 46, 75, 25);
    BitBtn2->setIconSize(QSize(18, 18));
    connect(BitBtn2, &QPushButton::clicked, this, &TLoginFm::BitBtn2Click);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(15, 23, 34, 34);
    Image1->setPixmap(glyphs::key());
    Image1->setScaledContents(true);

    setTabOrder(Password, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    Password->setFocus();

    FormCreate();
}

void TLoginFm::FormCreate() {
    FTries = 0;
    GetAppDir(AppDir);
}

void TLoginFm::BitBtn1Click() {
    platform::guarded([this] {
        const QString typed = Password->text();
        ReadPassword(QStringLiteral("user"), SoftPassword);
        if (SamePasswordText(typed, SoftPassword)) {
            accept();
            return;
        }
        ++FTries;
        QString key;
        if (FTries == 3) {
            ShowSuperMsg(QStringLiteral("错误"), QStringLiteral("密码已输入错误三次，系统将退出!"),
                         QStringLiteral("myok"), QString(), QString(), key);
            reject();
            return;
        }
        ShowSuperMsg(QStringLiteral("提示"), QStringLiteral("密码错误,请重新输入!"), QStringLiteral("myok"),
                     QString(), QString(), key);
        Password->clear();
        Password->setFocus();
    });
}

void TLoginFm::BitBtn2Click() {
    reject();
}

void TLoginFm::reject() {
    platform::terminate();
    QDialog::reject();
}

bool TLoginFm::PasswordKeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    BitBtn1Click();
    return true;
}

bool TLoginFm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Password && event->type() == QEvent::KeyPress)
        return PasswordKeyDown(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
