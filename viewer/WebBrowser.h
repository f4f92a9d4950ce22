// The browser view: shows the program's pages, a camera's JPEG over HTTP or
// a local help page, as its loader brings them (the picture, a page, an error
// page, or the stale notice over a picture that could not be refreshed), and
// marks the picture in view as the previous one while another camera's takes
// more than a moment. The windows drive it with three commands (navigate,
// refresh, stop) and hear from it through two notifications, delivered from
// the event loop: every downloadBegin is followed by exactly one
// downloadComplete, whatever happens to the load in between.
#pragma once

#include "platform/DesignScale.h"
#include "net/FetchLimits.h"
#include "net/Loader.h"
#include "net/Response.h"
#include "viewer/ClockFormat.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFrame>
#include <QLocale>
#include <QUrl>

#include <functional>

class QStackedWidget;
class QTimer;

namespace vsu {

class ImageCanvas;
class PageView;

// What the view reads of its surroundings: the time (when a picture came,
// whether it is from today), the locale its times are written in and the
// status line's formats, which its notice shares; and a clock that only goes
// forward (milliseconds), for how long a load has been under way.
struct ViewSurroundings {
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    std::function<QLocale()> locale = [] { return QLocale::system(); };
    std::function<ClockFormat()> clockFormat = [] { return ClockFormat::system(); };
    std::function<qint64()> steadyMs = [] { return QDeadlineTimer::current().deadline(); };
};

class WebBrowser : public QFrame {
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr, FetchLimits limits = {}, ViewSurroundings surroundings = {});
    ~WebBrowser() override;

    // The window's scale, for what the view draws itself (the stale notice).
    void setDesignScale(const DesignScale &scale);

    // Loads an address: a camera picture's web address, an https or file URL
    // or a bare local path. A load under way is replaced at once. Throws a
    // Failure for an address the view cannot handle at all.
    void navigate(const QString &address);
    // Loads what is shown again; a shown picture is asked for only if changed.
    void refresh();
    // Halts the load under way; harmless when nothing loads.
    void stop();

    enum class Shows { Nothing, Image, Page, ErrorPage };
    Shows shows() const { return m_shows; }
    QUrl address() const { return m_address; }
    bool isLoading() const { return m_loader->isLoading(); }
    QImage image() const;
    bool isStale() const;
    QString staleText() const;
    // The notice over a picture that is the previous one: another camera's
    // has been on its way for a moment. Empty when there is none.
    QString loadingText() const;
    QString pageText() const;       // the plain text of a shown page or error page
    LoadError lastError() const { return m_lastError; }

    // What a screen reader is told the view shows: a name that says which
    // camera and when its picture is from (or which page), and a
    // description with the picture's time and whether it is current.
    QString spokenName() const;
    QString spokenDescription() const;

protected:
    void paintEvent(QPaintEvent *event) override;

signals:
    void downloadBegin();
    void downloadComplete();

private:
    void start(const QUrl &url, bool isRefresh);
    void display(const LoadResult &result);
    void showFailure(const LoadError &error, const QUrl &url, bool isRefresh);
    void showPage(const Interpretation &what, const QUrl &url, bool isRefresh, const QByteArray &digest);
    void followLink(const QUrl &link);
    void watchLoad(const QUrl &url);
    void markIfStillLoading();
    void unmark();
    void announce(); // tells assistive technology when what is shown changed
    PageView *page(); // made at its first use

    ViewSurroundings m_surroundings;
    Loader *m_loader = nullptr;
    QStackedWidget *m_stack = nullptr;
    ImageCanvas *m_canvas = nullptr;
    PageView *m_page = nullptr; // shows pages and error pages; made by page()

    QUrl m_address;               // what refresh loads again
    Shows m_shows = Shows::Nothing;
    QUrl m_shownUrl;              // the address of what is on screen
    QByteArray m_pageDigest;      // of the page on screen, to skip unchanged refreshes
    QByteArray m_etag;            // validators of the picture on screen
    QUrl m_validatorsFrom;      // the address (after any redirects) that gave them
    QByteArray m_lastModified;
    QDateTime m_lastLoaded;       // when the picture on screen last proved current
    QDateTime m_pictureTime;      // the picture's own time: the server's, else when it came
    LoadError m_lastError;
    QTimer *m_markTimer = nullptr; // the moment after which the picture is marked as the previous one
    QUrl m_coming;                // another camera's picture on its way, over a picture shown
    qint64 m_comingSinceMs = 0;   // on the steady clock
    QString m_spokenName;         // as last announced
    QString m_spokenDescription;
};

} // namespace vsu
