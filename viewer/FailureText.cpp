/*
 * Turns a LoadError and the address it belongs to into a Spanish sentence, and wraps that sentence
 * in a small HTML page for the view. failureText first settles how the server is to be named, then
 * tries wording that puts the blame on the proxy when the error names one, and otherwise picks the
 * sentence by the kind of failure. The helpers return either whole sentences or fragments for the
 * inside of one; an empty string from a fragment helper means there is nothing specific to add,
 * and the caller then uses a plainer sentence. Sentences are plain text until errorPageHtml
 * escapes them. Nothing is kept between calls, so the result depends on the arguments alone.
 */
#include "viewer/FailureText.h"

#include "page/PageText.h"

#include <QDir>
#include <QLocale>

#include <cerrno>

namespace vsu {

namespace {

// A server's name or label as shown: the character rule and a length cap.
constexpr qsizetype kMaxShownName = 100;

QString hostOf(const QUrl &url)
{
    // An address without a host, a local file's for instance, is shown whole, as there is no
    // shorter name to put between the quotation marks.
    if (url.host().isEmpty())
        return url.toDisplayString();
    // QUrl::host() gives an IPv6 address without its brackets. A colon cannot occur in an ordinary
    // host name, so it marks such an address, and the brackets are put back to make it read as it
    // does in a URL.
    return url.host().contains(u':') ? u'[' + url.host() + u']' : url.host();
}

// Fragments for the parentheses in statusSentence, hence lower case and without a full stop. A
// code that is not listed gives an empty string, which makes statusSentence leave the parentheses
// out.
QString statusWords(int status)
{
    switch (status) {
    case 400: return QStringLiteral("petición incorrecta");
    case 401: return QStringLiteral("se necesita autorización");
    case 403: return QStringLiteral("acceso prohibido");
    case 404: return QStringLiteral("no encontrado");
    case 410: return QStringLiteral("ya no existe");
    case 500: return QStringLiteral("error interno del servidor");
    case 502: return QStringLiteral("pasarela incorrecta");
    case 503: return QStringLiteral("servicio no disponible");
    case 504: return QStringLiteral("la pasarela no ha respondido a tiempo");
    default: return {};
    }
}

// "<who> ha respondido con el código 502 (pasarela incorrecta)."
QString statusSentence(const QString &who, int status)
{
    // For a code without words, such as 418, the sentence ends at the number: "El servidor ha
    // respondido con el código 418."
    const QString words = statusWords(status);
    return words.isEmpty() ? QStringLiteral("%1 ha respondido con el código %2.").arg(who).arg(status)
                           : QStringLiteral("%1 ha respondido con el código %2 (%3).").arg(who).arg(status).arg(words);
}

// What came instead of a JPEG, as a noun phrase that fits after "ha enviado" in the NotImage
// sentence. An empty result makes failureText say just that the data is no JPEG image.
QString arrivalWords(const WhatArrived &arrived)
{
    switch (arrived.kind) {
    case Arrival::Unknown: return {};
    case Arrival::Compressed: return QStringLiteral("datos comprimidos");
    case Arrival::Png: return QStringLiteral("una imagen PNG");
    case Arrival::Gif: return QStringLiteral("una imagen GIF");
    case Arrival::WebP: return QStringLiteral("una imagen WebP");
    case Arrival::Pdf: return QStringLiteral("un documento PDF");
    case Arrival::Html: return QStringLiteral("una página HTML");
    case Arrival::OtherType:
        // The media type is the server's own text, so it goes through the same character rule and
        // length cap as a server name. Latin-1 maps each byte to one character, so no byte
        // sequence can fail to decode.
        return QStringLiteral("datos de tipo «%1»").arg(shownServerText(QString::fromLatin1(arrived.mediaType), kMaxShownName));
    }
    // The switch has no default, so a compiler can warn when a new Arrival value is left without
    // words; this return covers a value outside the enumeration.
    return {};
}

// How a connection broke, as the end of "Error de red con … (…)".
QString breakageWords(Breakage breakage)
{
    // The certificate and secure connection cases are left to secureSentence, which needs whole
    // sentences for them. Here they give an empty string, like a breakage with no known cause.
    switch (breakage) {
    case Breakage::ClosedEarly: return QStringLiteral("la conexión se cerró antes de tiempo");
    case Breakage::NotHttp: return QStringLiteral("la respuesta no es HTTP");
    case Breakage::Proxy: return QStringLiteral("no se ha podido usar el proxy");
    case Breakage::ProxyAuthentication: return QStringLiteral("el proxy pide una identificación");
    default: return {};
    }
}

// A secure connection to the server that could not be made: the rule its
// certificate broke, the server named first.
QString secureSentence(Breakage breakage, const QString &host)
{
    // Doubles as the test for a secure connection failure: an empty result tells failureText that
    // the breakage is of another sort and that breakageWords should be asked. A new Secure value
    // needs its case here, or it ends as a plain lost connection.
    switch (breakage) {
    case Breakage::SecureExpired:
        return QStringLiteral("El certificado del servidor «%1» ha caducado.").arg(host);
    case Breakage::SecureNotYetValid:
        return QStringLiteral("El certificado del servidor «%1» aún no es válido.").arg(host);
    case Breakage::SecureWrongName:
        return QStringLiteral("El certificado del servidor «%1» es de otro nombre.").arg(host);
    case Breakage::SecureUntrusted:
        return QStringLiteral("El certificado del servidor «%1» no es de una autoridad de confianza.").arg(host);
    case Breakage::SecureWeakKey:
        return QStringLiteral("El certificado del servidor «%1» tiene una clave demasiado débil para una conexión segura.").arg(host);
    case Breakage::SecureWeakSignature:
        return QStringLiteral("El certificado del servidor «%1» está firmado con un algoritmo demasiado débil.").arg(host);
    case Breakage::Secure:
        return QStringLiteral("No se ha podido establecer una conexión segura con el servidor «%1».").arg(host);
    default:
        return {};
    }
}

// A socket this machine could not make: nobody was asked.
QString noSocketWords(int osError)
{
    // The value is an errno. EMFILE is the limit of this process and ENFILE that of the whole
    // system, so the two need different words: closing files in this program helps with the first,
    // not necessarily with the second.
    switch (osError) {
    case EMFILE:
        return QStringLiteral("No se ha podido abrir la conexión: este programa ya tiene abiertos todos los archivos "
                              "que el sistema le permite. No se ha llegado a contactar con el servidor.");
    case ENFILE:
        return QStringLiteral("No se ha podido abrir la conexión: el sistema ya tiene abiertos todos los archivos "
                              "que admite. No se ha llegado a contactar con el servidor.");
    case ENOBUFS:
    case ENOMEM:
        return QStringLiteral("No se ha podido abrir la conexión: falta memoria en este equipo. "
                              "No se ha llegado a contactar con el servidor.");
    // Also taken when the error number is zero or not one of those above, so there is always a
    // sentence.
    default:
        return QStringLiteral("No se ha podido abrir la conexión en este equipo. "
                              "No se ha llegado a contactar con el servidor.");
    }
}

// Whole sentences ending in a full stop, because failureText may append the one from retryWords
// directly after them.
QString proxyTroubleWords(ProxyTrouble trouble)
{
    switch (trouble) {
    case ProxyTrouble::Timeout:
        return QStringLiteral("No se ha podido leer a tiempo la configuración del proxy del escritorio.");
    case ProxyTrouble::ScriptUnfetched:
        return QStringLiteral("No se ha podido descargar el script de configuración del proxy del escritorio.");
    case ProxyTrouble::ScriptUnrunnable:
        return QStringLiteral("No se puede ejecutar el script de configuración del proxy del escritorio "
                              "(falta el paquete libproxy1-plugin-webkit).");
    case ProxyTrouble::ScriptFailed:
        return QStringLiteral("El script de configuración del proxy del escritorio no ha dado una respuesta válida.");
    case ProxyTrouble::ScriptLooping:
        return QStringLiteral("El script de configuración del proxy del escritorio no termina: "
                              "sigue calculando sin dar ninguna respuesta.");
    case ProxyTrouble::ScriptHung:
        return QStringLiteral("El script de configuración del proxy del escritorio no ha llegado a tiempo: "
                              "su servidor no responde.");
    case ProxyTrouble::HelperStopped:
        return QStringLiteral("El programa auxiliar vistaurbe-proxy, que consulta el proxy del escritorio, "
                              "está detenido y no responde.");
    case ProxyTrouble::HelperEnded:
        return QStringLiteral("El programa auxiliar vistaurbe-proxy, que consulta el proxy del escritorio, "
                              "ha terminado sin responder.");
    case ProxyTrouble::ScriptMemory:
        return QStringLiteral("El script de configuración del proxy del escritorio ocupa demasiada memoria "
                              "y se ha detenido.");
    case ProxyTrouble::Unusable:
        return QStringLiteral("La configuración del proxy del escritorio no indica ningún proxy que se pueda usar.");
    case ProxyTrouble::Unavailable:
        return QStringLiteral("No se ha podido consultar la configuración del proxy del escritorio.");
    }
    return {};
}

// When a failed lookup will be made again: until then each load gets the
// same words at once.
QString retryWords(qint64 ms)
{
    // Zero or a negative time means there is no wait to announce, and the sentence before it
    // stands alone.
    if (ms <= 0)
        return {};
    // Rounded up, so the text does not promise a retry earlier than it comes: 1 ms gives 1 second
    // and 1500 ms gives 2. Rounding down would show "0 segundos" for the last moments.
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return QStringLiteral(" La configuración del proxy se volverá a consultar dentro de %1 %2.").arg(seconds)
            .arg(seconds == 1 ? QStringLiteral("segundo") : QStringLiteral("segundos"));
    // Rounded up again, from the seconds already rounded: 60 seconds give 1 minute, 61 give 2. As
    // 59001 ms already counts as 60 seconds, it reads "1 minuto".
    const qint64 minutes = (seconds + 59) / 60;
    return QStringLiteral(" La configuración del proxy se volverá a consultar dentro de %1 %2.").arg(minutes)
        .arg(minutes == 1 ? QStringLiteral("minuto") : QStringLiteral("minutos"));
}

} // namespace

// Unlike the failure sentences, this text ends without a full stop.
QString desktopProxyUnreadText()
{
    return QStringLiteral("No se puede leer la configuración del proxy del escritorio: el programa auxiliar "
                          "vistaurbe-proxy no se puede iniciar. Solo se siguen las variables de entorno "
                          "http_proxy, https_proxy y no_proxy");
}

// MiB is used just for exact multiples, so the limit shown is never a rounded one: 52428800 gives
// "50 MiB", while 1572864, one and a half MiB, stays "1572864 bytes".
QString sizeWords(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString failureText(const LoadError &error, const QUrl &url)
{
    // After a redirect the server named came from the server's own words.
    const QString host = error.server.isEmpty() ? hostOf(url) : shownServerText(error.server, kMaxShownName);
    // The load's own server is the one the view shows; another, after a
    // redirect, is named.
    const QString theServer = error.server.isEmpty() ? QStringLiteral("El servidor")
                                                     : QStringLiteral("El servidor «%1»").arg(host);
    // This must come before the general switch, which handles the same kinds but would blame the
    // server for what the proxy did.
    if (!error.proxy.isEmpty()) {
        // The proxy let the load down: it is the one named.
        switch (error.kind) {
        case LoadFailure::HostNotFound:
            return QStringLiteral("No se encuentra el proxy «%1».").arg(error.proxy);
        case LoadFailure::ConnectionRefused:
            return QStringLiteral("El proxy «%1» ha rechazado la conexión.").arg(error.proxy);
        case LoadFailure::Unreachable:
            return QStringLiteral("No se puede llegar al proxy «%1».").arg(error.proxy);
        case LoadFailure::Timeout:
            return QStringLiteral("El proxy «%1» no ha respondido a tiempo.").arg(error.proxy);
        // The one proxy sentence that names both ends, since the slow part of the transfer may lie
        // on either side of the proxy.
        case LoadFailure::TooSlow:
            return QStringLiteral("La descarga desde el servidor «%1» a través del proxy «%2» no terminó en %3 segundos.")
                .arg(host, error.proxy).arg(error.limit);
        case LoadFailure::HttpStatus:
            return statusSentence(QStringLiteral("El proxy «%1»").arg(error.proxy), error.status);
        case LoadFailure::Network: {
            const QString words = breakageWords(error.breakage);
            return words.isEmpty() ? QStringLiteral("Se ha perdido la conexión con el proxy «%1».").arg(error.proxy)
                                   : QStringLiteral("Error de red con el proxy «%1» (%2).").arg(error.proxy, words);
        }
        // Kinds that do not depend on who was contacted, such as Corrupt or OutOfMemory, go on to
        // the general switch and read the same with or without a proxy.
        default:
            break;
        }
    }
    switch (error.kind) {
    case LoadFailure::None:
        return {};
    case LoadFailure::HostNotFound:
        return QStringLiteral("No se encuentra el servidor «%1».").arg(host);
    case LoadFailure::ConnectionRefused:
        return QStringLiteral("El servidor «%1» ha rechazado la conexión.").arg(host);
    case LoadFailure::Unreachable:
        return QStringLiteral("No se puede llegar al servidor «%1».").arg(host);
    case LoadFailure::NoSocket:
        return noSocketWords(error.osError);
    case LoadFailure::Timeout:
        return QStringLiteral("El servidor «%1» no ha respondido a tiempo.").arg(host);
    case LoadFailure::TooSlow:
        return QStringLiteral("La descarga desde el servidor «%1» no terminó en %2 segundos.").arg(host).arg(error.limit);
    case LoadFailure::Network: {
        // Asked first, because breakageWords has no words for secure failures and they would
        // otherwise be reported as a lost connection.
        const QString secure = secureSentence(error.breakage, host);
        if (!secure.isEmpty())
            return secure;
        const QString words = breakageWords(error.breakage);
        return words.isEmpty()
            ? QStringLiteral("Se ha perdido la conexión con el servidor «%1».").arg(host)
            : QStringLiteral("Error de red con el servidor «%1» (%2).").arg(host, words);
    }
    // Uses theServer rather than host: without a redirect the sentence says just "El servidor",
    // and the name appears once error.server is set.
    case LoadFailure::HttpStatus:
        return statusSentence(theServer, error.status);
    case LoadFailure::NotModifiedWithoutImage:
        return QStringLiteral("%1 ha respondido «sin cambios» (304) sin que se le preguntara si la imagen había cambiado.")
            .arg(theServer);
    case LoadFailure::Empty:
        return QStringLiteral("El servidor ha respondido sin enviar ningún contenido.");
    case LoadFailure::NotImage: {
        const QString words = arrivalWords(error.arrived);
        return words.isEmpty()
            ? QStringLiteral("El servidor ha enviado datos que no son una imagen JPEG.")
            : QStringLiteral("El servidor ha enviado %1 en lugar de una imagen JPEG.").arg(words);
    }
    case LoadFailure::Corrupt:
        return QStringLiteral("La imagen está dañada o incompleta.");
    case LoadFailure::TooLargeBody:
        // A local file goes through the same size limit but has no server to name.
        if (url.isLocalFile())
            return QStringLiteral("El archivo supera el tamaño máximo permitido (%1).").arg(sizeWords(error.limit));
        return QStringLiteral("La respuesta del servidor «%1» supera el tamaño máximo permitido (%2).")
            .arg(host, sizeWords(error.limit));
    case LoadFailure::UnreadablePage:
        return QStringLiteral("El servidor ha enviado una página que no se puede leer.");
    case LoadFailure::TooLargeHeader:
        return QStringLiteral("El servidor «%1» ha enviado unas cabeceras demasiado grandes.").arg(host);
    case LoadFailure::TooLargeImage:
        return QStringLiteral("La imagen es demasiado grande (%1 × %2 píxeles).")
            .arg(error.size.width()).arg(error.size.height());
    case LoadFailure::TooManyScans:
        return QStringLiteral("La imagen progresiva tiene demasiadas pasadas (más de %1).").arg(error.limit);
    case LoadFailure::OutOfMemory:
        return QStringLiteral("No hay memoria suficiente para mostrar la imagen.");
    case LoadFailure::BadRedirect:
        // The scheme comes from the redirect's target, so it is cut to 20 characters to keep the
        // sentence short. An empty one is put into words rather than leaving empty parentheses.
        return QStringLiteral("El servidor ha redirigido a una dirección no permitida (%1).")
            .arg(error.scheme.isEmpty() ? QStringLiteral("sin protocolo") : error.scheme.left(20));
    case LoadFailure::TooManyRedirects:
        return QStringLiteral("El servidor ha redirigido demasiadas veces.");
    case LoadFailure::MissingFile:
        return QStringLiteral("No se encuentra el archivo.");
    case LoadFailure::Stopped:
        return QStringLiteral("Se ha detenido la carga.");
    case LoadFailure::ProxyLookup:
        // The second part brings its own leading space and is empty when no wait is known, so the
        // two can simply be joined.
        return proxyTroubleWords(error.proxyTrouble) + retryWords(error.retryInMs);
    case LoadFailure::InvalidRedirect:
        return QStringLiteral("El servidor ha redirigido a una dirección no válida.");
    case LoadFailure::NetworkSetup:
        return QStringLiteral("No se ha podido preparar la descarga: la biblioteca de red libcurl no lo ha permitido.");
    case LoadFailure::NoNetworkLibrary:
        return QStringLiteral("No se puede descargar nada: falta la biblioteca de red libcurl (7.87 o posterior) o no funciona.");
    }
    return {};
}

// Judged by the address alone, not by the error or by what arrived, so a failed image address
// keeps the image title even if the server sent a page.
QString errorPageTitle(const QUrl &url)
{
    return looksLikeImageAddress(url) ? QStringLiteral("No se ha podido cargar la imagen")
                                      : QStringLiteral("No se ha podido cargar la página");
}

QString errorPageHtml(const QUrl &url, const LoadError &error)
{
    const QString title = errorPageTitle(url);
    // A local file is shown as a path, as the user knows it, not as a file: URL. For other
    // addresses toDisplayString leaves out a password contained in the URL, so it does not end up
    // on the page.
    const QString address = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile())
                                              : url.toDisplayString();
    // The three texts are escaped here, since host names, media types and addresses may hold
    // characters that HTML would take as markup. They go in through a single arg call, which
    // replaces the three places in one pass: with chained calls, a percent sequence such as "%3"
    // within an inserted address or sentence could be taken for a place to fill.
    return QStringLiteral(
               "<html><body style=\"font-family: Tahoma, sans-serif; color: #000000; background-color: #ffffff;\">"
               "<h3 style=\"color: #000080;\">%1</h3>"
               "<p>%2</p>"
               "<p style=\"color: #505050;\">%3</p>"
               "<p style=\"color: #505050;\">Se volverá a intentar automáticamente.</p>"
               "</body></html>")
        .arg(title.toHtmlEscaped(), failureText(error, url).toHtmlEscaped(), address.toHtmlEscaped());
}

} // namespace vsu
