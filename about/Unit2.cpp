#include "about/Unit2.h"

#include "controls/Accessible.h"
#include "controls/ButtonText.h"

#include "about/Notice.h"
#include "controls/Colours.h"
#include "controls/Failure.h"
#include "platform/Fonts.h"
#include "imaging/Jpeg.h"
#include "controls/Label.h"
#include "platform/Placement.h"
#include "platform/ShellOpen.h"
#include "platform/WindowManager.h"

#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace vsu {

BannerImage::BannerImage(QWidget *parent) : QWidget(parent) {}

const QImage &BannerImage::picture()
{
    if (!m_decoded) {
        m_decoded = true;
        QFile file(QStringLiteral(":/banner.jpg"));
        if (file.open(QIODevice::ReadOnly))
            m_picture = decodeJpeg(file.readAll()).image;
    }
    return m_picture;
}

void BannerImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // At its own size, from the top-left corner. Where a window pixel is a
    // whole number of device pixels, each picture pixel is a block of them,
    // as sharp as at 96 dpi; only between whole ratios is it filtered.
    const qreal ratio = p.device()->devicePixelRatioF();
    p.setRenderHint(QPainter::SmoothPixmapTransform, ratio != std::floor(ratio));
    p.drawImage(0, 0, picture());
}

TForm2::TForm2(Settings settings, QWidget *owner)
    : TForm2(std::move(settings), owner, screenDesignScale(QStringLiteral("MS Sans Serif"), 11))
{
}

TForm2::TForm2(Settings settings, QWidget *owner, DesignScale scale)
    : QDialog(owner), m_settings(std::move(settings)), m_scale(scale)
{
    installControlsAccessibility();
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(caption());
    // Dialog frame: fixed size, the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // No icon in its caption bar. Qt gives a window without an icon of its
    // own the program's, and a window manager draws whatever it is given, so
    // the dialog is given an empty one.
    QPixmap blank(32, 32);
    blank.fill(Qt::transparent);
    setWindowIcon(QIcon(blank));
    keepOffTaskbar(this); // it belongs to the main window
    keepExactPlace(this);
    const DesignScale &s = m_scale;
    setFont(designFont(QStringLiteral("MS Sans Serif"), s.fontPx(11)));
    setFixedSize(s.px(QSize(532, 281)));
    placeFrameAt(this, s.px(QPoint(192, 114)));

    Image1 = new BannerImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, width(), s.px(89));

    Label1 = makeLabel(this, QStringLiteral("Label1"), designFont(QStringLiteral("Tahoma"), s.fontPx(11), true),
                       clNavy, clRed);
    Label1->setCentred(true);
    Label1->move(s.px(QPoint(56, 96)));
    Label1->setText(noticeText(m_settings.noticeFirstLine, m_settings.providerCaption));

    const QFont link = designFont(QStringLiteral("Arial"), s.fontPx(11), true, true);
    // The links' blue is ours, the face behind them the desktop's: the blue
    // stays while it stands out from the face.
    const QColor face = palette().color(QPalette::Window);
    const QColor linkColour = legibleOn(clBlue, face);
    Label2 = makeLabel(this, QStringLiteral("Label2"), link, face, linkColour);
    Label3 = makeLabel(this, QStringLiteral("Label3"), link, face, linkColour);
    // One line 14 pixels high, as designed: the Arial stand-in measures 12,
    // and the lowest rows of the link would not take a click.
    for (Label *linkLabel : {Label2, Label3}) {
        linkLabel->setLineHeight(s.px(14));
        linkLabel->setCursor(Qt::PointingHandCursor);
    }
    Label2->move(s.px(QPoint(56, 248)));
    Label2->setText(m_settings.makerWebShown);
    Label2->setLinkAddress(m_settings.makerWebSite);
    Label3->move(s.px(QPoint(360, 248)));
    Label3->setText(m_settings.makerEmail);
    Label3->setLinkAddress(mailAddress(m_settings.makerEmail).toString());
    connect(Label2, &Label::clicked, this, [this] { runHandler(this, [this] { Label2Click(); }); });
    connect(Label3, &Label::clicked, this, [this] { runHandler(this, [this] { Label3Click(); }); });

    Button1 = new QPushButton(QStringLiteral("Aceptar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(designFont(QStringLiteral("Tahoma"), s.fontPx(11), true));
    Button1->setGeometry(s.px(QRect(224, 248, 97, 25)));
    // The desktop's button text on its button face, unless the two are alike.
    QPalette buttonColours = Button1->palette();
    buttonColours.setColor(QPalette::ButtonText, legibleOn(buttonColours.color(QPalette::ButtonText),
                                                            buttonColours.color(QPalette::Button)));
    Button1->setPalette(buttonColours);
    drawCaptionAsDesigned(Button1);
    Button1->setDefault(false);
    Button1->setAutoDefault(true); // framed as the default while it has the focus
    connect(Button1, &QPushButton::clicked, this, [this] { runHandler(this, [this] { Button1Click(); }); });
    setFocusProxy(Button1);
}

int TForm2::showModal()
{
    Button1->setFocus();
    exec();
    return mrCancel;
}

void TForm2::Button1Click()
{
    reject();
}

void TForm2::Label2Click()
{
    // The site it opens is a setting of its own, not the text shown.
    shellOpen(QUrl(m_settings.makerWebSite));
}

void TForm2::Label3Click()
{
    shellOpen(mailAddress(Label3->text())); // exactly the text shown
}

void TForm2::keyPressEvent(QKeyEvent *event)
{
    // No cancel button: Escape does nothing. Enter and Space reach the
    // focused button through QDialog as usual.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The dialog has no minimise box. A window manager that offers one all
    // the same (openbox draws it for every dialog) would hide the dialog and
    // the main window with it, and with no taskbar the program would be lost
    // from view: it comes straight back instead.
    undoMinimise(this, event);
}

} // namespace vsu
