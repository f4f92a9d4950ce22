// The browser view: fetches and shows the program's pages, a camera's JPEG
// over HTTP or a local help page. The windows drive it with three commands
// (navigate, refresh, stop) and hear from it through two notifications,
// delivered from the event loop: every downloadBegin is followed by exactly
// one downloadComplete, whatever happens to the fetch in between.
#pragma once

#include "viewer/FetchLimits.h"
#include "viewer/Response.h"

#include <QDateTime>
#include <QFrame>
#include <QHash>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>

class QNetworkReply;
class QStackedWidget;

namespace vsu {

class ImageCanvas;
class PageView;

class WebBrowser : public QFrame {
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr, FetchLimits limits = {});
    ~WebBrowser() override;

    // Loads an address: a camera picture's web address, an https or file URL
    // or a bare local path. A fetch under way is replaced at once. Throws a
    // Failure for an address the view cannot handle at all.
    void navigate(const QString &address);
    // Fetches what is shown again; a shown picture is asked for only if changed.
    void refresh();
    // Halts the fetch under way; harmless when nothing loads.
    void stop();

    enum class Shows { Nothing, Image, Page, ErrorPage };
    Shows shows() const { return m_shows; }
    QUrl address() const { return m_address; }
    bool isLoading() const { return m_fetch != nullptr; }
    QImage image() const;
    bool isStale() const;
    QString staleText() const;
    QString pageText() const;       // the plain text of a shown page or error page
    LoadError lastError() const { return m_lastError; }

signals:
    void downloadBegin();
    void downloadComplete();

private:
    struct Fetch;
    enum class Note { Begin, Complete };

    void start(const QUrl &url, bool isRefresh);
    void supersede();
    void onReadyRead();
    void onMetaData();
    void send(const QUrl &url, bool conditional);
    void follow(const QUrl &target);
    void onFinished();
    void watchHeader();
    void fail(LoadError error);
    void close();
    void abandon(QNetworkReply &reply);
    void apply(const Interpretation &result);
    void showFailure(const LoadError &error, const QUrl &url, bool isRefresh);
    void showPage(const QString &html, const QUrl &url, bool isRefresh, const QByteArray &digest);
    void followLink(const QUrl &link);
    void post(Note note);
    void dispatch();

    FetchLimits m_limits;
    QNetworkAccessManager m_network;
    QStackedWidget *m_stack = nullptr;
    ImageCanvas *m_canvas = nullptr;
    PageView *m_page = nullptr;

    QUrl m_address;               // what refresh loads again
    Shows m_shows = Shows::Nothing;
    QUrl m_shownUrl;              // the address of what is on screen
    QByteArray m_pageDigest;      // of the page on screen, to skip unchanged refreshes
    QByteArray m_etag;            // validators of the picture on screen
    QByteArray m_lastModified;
    QDateTime m_lastLoaded;       // when the picture on screen last proved current
    LoadError m_lastError;

    std::unique_ptr<Fetch> m_fetch;
    QTimer m_inactivity;          // no byte moved for too long
    QTimer m_deadline;            // the whole fetch took too long
    QTimer m_headerWatch;         // how much header has arrived, while none is through
    static constexpr int kHeaderWatchMs = 250;
    QTimer m_returnMemory;        // after a large body is freed
    static constexpr int kReturnMemoryMs = 200;
    static constexpr qsizetype kLargeBody = 4 * 1024 * 1024;
    std::deque<Note> m_notes;
    bool m_dispatchPosted = false;
};

} // namespace vsu
