// The program's one failure path. A command that cannot be carried out throws
// a Failure; every event handler runs inside runHandler(), which ends the
// handler and shows the error box, so no exception ever crosses the event loop
// and the program goes on.
#pragma once

#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>

class QWidget;

namespace vsu {

class Failure : public std::exception {
public:
    // description: the component's own words for what went wrong (may be empty);
    // code: its failure code, used when there is no description.
    explicit Failure(QString description, quint32 code = 0x80004005u /* E_FAIL */);

    const QString &description() const { return m_description; }
    quint32 code() const { return m_code; }
    QString message() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    quint32 m_code;
    QByteArray m_utf8;
};

// The message of a failed call: the description without trailing spaces and
// periods; else the system's text for the code; else "OLE error XXXXXXXX".
QString composeErrorMessage(const QString &description, const QString &systemText, quint32 code);

// The system's own text for a failure code, or an empty string when it has none.
QString systemErrorText(quint32 code);

// The error box appends a period when the message ends in a character that
// sorts after '.', so "Sin red" becomes "Sin red." but "¡Ay!" stays.
QString withFinalPeriod(const QString &message);

// The modal error box: error icon, OK button ("Aceptar"), captioned with the
// application title.
void showErrorBox(QWidget *parent, const QString &message);

// Runs one event handler; any exception it raises is shown in the error box.
// Returns false when the handler failed.
bool runHandler(QWidget *parent, const std::function<void()> &handler) noexcept;

} // namespace vsu
