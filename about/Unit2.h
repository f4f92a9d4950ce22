// The About dialog: banner, media-rights notice, the maker's web and mail
// links and an Aceptar button. Created hidden at start-up and shown modally
// as often as asked; it keeps its place between showings.
#pragma once

#include "platform/DesignScale.h"
#include "platform/Settings.h"

#include <QDialog>
#include <QImage>

class QPushButton;

namespace vsu {

class Label;

// The banner picture, decoded from the program's resources the first time
// it is painted and kept; it paints no background of its own.
class BannerImage : public QWidget {
    Q_OBJECT
public:
    explicit BannerImage(QWidget *parent = nullptr);
    const QImage &picture(); // decodes on first use
    bool isDecoded() const { return m_decoded; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
    bool m_decoded = false;
};

class TForm2 : public QDialog {
    Q_OBJECT
public:
    static constexpr int mrCancel = 2;

    explicit TForm2(Settings settings, QWidget *owner = nullptr);
    // At a scale of the 96-dpi rule given, not the screen's.
    TForm2(Settings settings, QWidget *owner, DesignScale scale);

    // Shows the dialog modally; returns when it closes, always with mrCancel.
    int showModal();

    BannerImage *Image1 = nullptr;
    Label *Label1 = nullptr;
    Label *Label2 = nullptr;
    Label *Label3 = nullptr;
    QPushButton *Button1 = nullptr;

    void Button1Click();
    void Label2Click();
    void Label3Click();

    static QString caption() { return QStringLiteral("Acerca de..."); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Settings m_settings;
    DesignScale m_scale;
};

} // namespace vsu
