/*
 * Turns failures into one readable message and shows it. runHandler catches what a handler throws,
 * takes or composes the text, and passes it to showErrorBox, which adds the final period.
 */
#include "controls/Failure.h"

#include "platform/Application.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstring>

namespace vsu {

Failure::Failure(QString description, quint32 code)
    : m_description(std::move(description)), m_code(code)
{
    // Built now so that what(), which is noexcept, only returns a pointer, valid as long as this
    // object.
    m_utf8 = message().toUtf8();
}

QString Failure::message() const
{
    return composeErrorMessage(m_description, systemErrorText(m_code), m_code);
}

QString composeErrorMessage(const QString &description, const QString &systemText, quint32 code)
{
    auto trimmed = [](QString s) {
        // "Sin red. ." becomes "Sin red"; a description of only periods and spaces ends up empty
        // and gives way to the system text.
        qsizetype n = s.size();
        while (n > 0 && (s.at(n - 1) == u' ' || s.at(n - 1) == u'.'))
            --n;
        s.truncate(n);
        return s;
    };
    QString message = trimmed(description);
    if (message.isEmpty())
        message = systemText;
    if (message.isEmpty())
        message = QStringLiteral("OLE error %1")
                      .arg(QString::number(code, 16).rightJustified(8, u'0').toUpper());
    return message;
}

QString systemErrorText(quint32 code)
{
    // Failure codes of the operating system's own calls are small positive
    // numbers (errno); anything else has no system text here.
    if (code == 0 || code > 4095)
        return {};
    const char *text = std::strerror(static_cast<int>(code));
    // An unused number yields words such as "Unknown error 4000" instead of null, which counts as
    // no text.
    if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0)
        return {};
    return QString::fromLocal8Bit(text);
}

QString withFinalPeriod(const QString &message)
{
    // Compares character codes: letters and digits come after the period, '!' and ')' before it.
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

void showErrorBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), withFinalPeriod(message),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    box.exec();
}

bool runHandler(QWidget *parent, const std::function<void()> &handler) noexcept
{
    QString message;
    try {
        handler();
        // Failure must be caught before its base class, whose branch would decode the UTF-8 of
        // what() as local text.
        return true;
    } catch (const Failure &failure) {
        message = failure.message();
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = composeErrorMessage({}, {}, 0x8000FFFFu /* E_UNEXPECTED */);
    }
    try {
        showErrorBox(parent, message);
    } catch (...) {
        // Nothing sensible is left to do if the error box itself cannot be shown.
    }
    return false;
}

} // namespace vsu
