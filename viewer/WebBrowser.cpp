#include "viewer/WebBrowser.h"

#include "catalogue/Catalogue.h"

#include "controls/Failure.h"
#include "platform/FirstFrame.h"
#include "platform/ShellOpen.h"
#include "viewer/ImageCanvas.h"
#include "viewer/MenuSkin.h"
#include "viewer/PageView.h"
#include "viewer/FailureText.h"
#include "page/PageText.h"

#include <QAccessibleWidget>
#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vsu {

namespace {

// The view to assistive technology: a picture (graphic) or a document, named
// after what it shows.
class ViewAccessible : public QAccessibleWidget {
public:
    explicit ViewAccessible(WebBrowser *view) : QAccessibleWidget(view, QAccessible::Client) {}

    QAccessible::Role role() const override
    {
        switch (view()->shows()) {
        case WebBrowser::Shows::Image: return QAccessible::Graphic;
        case WebBrowser::Shows::Page:
        case WebBrowser::Shows::ErrorPage: return QAccessible::Document;
        case WebBrowser::Shows::Nothing: break;
        }
        return QAccessible::Client;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return view()->spokenName();
        if (t == QAccessible::Description)
            return view()->spokenDescription();
        return QAccessibleWidget::text(t);
    }

private:
    WebBrowser *view() const { return static_cast<WebBrowser *>(widget()); }
};

QAccessibleInterface *viewFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<WebBrowser *>(object))
        return new ViewAccessible(view);
    return nullptr;
}

constexpr qsizetype kMaxDetail = 300;
// Another camera chosen: how long its picture may take before the one still
// in view is marked as the previous one.
constexpr qint64 kLoadingMarkMs = 1000;

// What a picture is called: its camera's caption, found from the address it
// came from; a number the catalogue does not have is given as such.
QString cameraWords(const QUrl &url)
{
    if (const Camera *camera = cameraOfAddress(url))
        return QString::fromUtf8(camera->caption);
    const QString path = url.path();
    const std::optional<unsigned> number = cameraNumberOf(QStringView(path).sliced(path.lastIndexOf(u'/') + 1));
    return number ? QStringLiteral("Cámara %1").arg(cameraNumberText(*number)) : QStringLiteral("Imagen");
}

} // namespace

WebBrowser::WebBrowser(QWidget *parent, FetchLimits limits, ViewSurroundings surroundings)
    : QFrame(parent), m_surroundings(std::move(surroundings)), m_loader(new Loader(limits, this))
{
    // A frame of one grey window pixel, drawn by us (paintEvent) so that it
    // is whole device pixels at any scale.
    setFrameStyle(QFrame::NoFrame);
    setContentsMargins(1, 1, 1, 1);
    static const bool accessible = [] { QAccessible::installFactory(&viewFactory); return true; }();
    Q_UNUSED(accessible);

    m_stack = new QStackedWidget(this);
    m_canvas = new ImageCanvas(m_stack);
    m_stack->addWidget(m_canvas);
    m_stack->setCurrentWidget(m_canvas);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    setFocusPolicy(Qt::StrongFocus);
    // Made with the window: made once the window was up, a window hidden
    // and shown again under a window manager was at times never exposed
    // again (the view's test of that road failed 2 times in 12).
    (void)page();

    connect(m_loader, &Loader::began, this, &WebBrowser::downloadBegin);
    m_markTimer = new QTimer(this);
    m_markTimer->setObjectName(QStringLiteral("LoadingMarkTimer"));
    m_markTimer->setSingleShot(true);
    connect(m_markTimer, &QTimer::timeout, this, &WebBrowser::markIfStillLoading);
    connect(m_loader, &Loader::finished, this, [this](const LoadResult &result) {
        if (!result.superseded)
            unmark(); // the mark goes with the new picture or the failure
        display(result);
        announce();
        emit downloadComplete();
        if (result.exchange.desktopProxyUnread)
            runHandler(window(), [] { throw Failure(desktopProxyUnreadText()); });
    });
}

WebBrowser::~WebBrowser() = default;

PageView *WebBrowser::page()
{
    if (m_page == nullptr) {
        m_page = new PageView(m_stack);
        m_stack->addWidget(m_page);
        setFocusProxy(m_page); // a focus the view already has passes to it
        connect(m_page, &QTextBrowser::anchorClicked, this, &WebBrowser::followLink);
    }
    return m_page;
}

void WebBrowser::paintEvent(QPaintEvent *)
{
    // The grey of Qt's own sunken panel at 96 dpi.
    static const QColor frame(184, 184, 184);
    QPainter painter(this);
    fillFrame(&painter, rect(), frame);
}

void WebBrowser::setDesignScale(const DesignScale &scale)
{
    m_canvas->setDesignScale(scale);
}

void WebBrowser::navigate(const QString &address)
{
    const std::optional<QUrl> url = browserUrl(address);
    if (!url) {
        throw Failure(address.trimmed().isEmpty()
                          ? QStringLiteral("No se ha indicado ninguna dirección")
                          : QStringLiteral("No se puede abrir la dirección «%1»").arg(address),
                      0x80070057u /* E_INVALIDARG */);
    }
    m_address = *url;
    start(*url, false);
}

void WebBrowser::refresh()
{
    if (!m_address.isEmpty())
        start(m_address, true);
}

void WebBrowser::stop()
{
    m_loader->stop();
}

void WebBrowser::start(const QUrl &url, bool isRefresh)
{
    LoadRequest request;
    request.url = url;
    request.isRefresh = isRefresh;
    // A picture on screen is asked for again only if it changed.
    if (isRefresh && m_shows == Shows::Image && m_shownUrl == url) {
        request.etag = m_etag;
        request.lastModified = m_lastModified;
        request.validatorsFrom = m_validatorsFrom;
    }
    // Decoded for the view's device pixels, so that a picture stays sharp
    // where each window pixel is several device pixels, and is drawn as it
    // comes.
    request.showIn = {contentsRect().size(), devicePixelRatioF()};
    m_loader->load(request);
    watchLoad(url);
}

// Another camera chosen over a picture in view: after a moment the picture
// is marked as the previous one. A third camera chosen meanwhile takes the
// mark over at once; the shown camera chosen again takes it away.
void WebBrowser::watchLoad(const QUrl &url)
{
    const bool another = m_shows == Shows::Image && url != m_shownUrl && cameraOfAddress(url);
    if (!another) {
        unmark();
        announce();
        return;
    }
    m_coming = url;
    if (!m_canvas->loadingText().isEmpty()) {
        m_canvas->setLoadingNotice(loadingNoticeText(cameraWords(url)));
        announce();
        return;
    }
    m_comingSinceMs = m_surroundings.steadyMs();
    m_markTimer->start(int(kLoadingMarkMs));
}

void WebBrowser::unmark()
{
    m_coming.clear();
    m_markTimer->stop();
    m_canvas->setLoadingNotice({});
}

void WebBrowser::markIfStillLoading()
{
    if (m_coming.isEmpty() || !m_loader->isLoading())
        return;
    const qint64 waited = m_surroundings.steadyMs() - m_comingSinceMs;
    if (waited < kLoadingMarkMs) {
        m_markTimer->start(int(kLoadingMarkMs - waited)); // woken early
        return;
    }
    m_canvas->setLoadingNotice(loadingNoticeText(cameraWords(m_coming)));
    announce();
}

void WebBrowser::display(const LoadResult &result)
{
    if (result.superseded)
        return; // another load took its place; nothing on screen changes
    switch (result.what.kind) {
    case Interpretation::Image: {
        m_etag = result.etag;
        m_lastModified = result.lastModified;
        m_validatorsFrom = result.finalUrl;
        m_lastLoaded = m_surroundings.clock();
        m_pictureTime = result.serverTime.isValid() ? result.serverTime : m_lastLoaded;
        m_canvas->setImage(result.what.image, result.what.pictureSize);
        m_canvas->setStale(false);
        const QLocale locale = m_surroundings.locale();
        m_canvas->setToolTip(result.serverTime.isValid() ? imageTimeText(result.serverTime, true, locale)
                                                         : imageTimeText(m_lastLoaded, false, locale));
        m_stack->setCurrentWidget(m_canvas);
        m_shows = Shows::Image;
        m_shownUrl = result.url;
        m_pageDigest.clear();
        m_lastError = {};
        break;
    }
    case Interpretation::Page:
        showPage(result.what, result.url, result.isRefresh, result.pageDigest);
        m_lastError = {};
        break;
    case Interpretation::NotModified:
        // Judged from the load's record: only the hop that was sent the
        // shown picture's validators, for the address that gave them, gets
        // here, so the picture on screen is the one confirmed.
        m_lastLoaded = m_surroundings.clock();
        m_canvas->setStale(false);
        m_lastError = {};
        break;
    case Interpretation::Failed:
        showFailure(result.what.error, result.url, result.isRefresh);
        break;
    }
}

void WebBrowser::showPage(const Interpretation &what, const QUrl &url, bool isRefresh, const QByteArray &digest)
{
    const bool samePage = m_shows == Shows::Page && m_shownUrl == url;
    if (isRefresh && samePage && digest == m_pageDigest)
        return; // unchanged: keep the reader's place and selection
    PageView *view = page();
    const int scroll = samePage ? view->verticalScrollBar()->value() : 0;
    view->setToolTip({});
    if (url.isLocalFile())
        view->showHtml(what.html, url);
    else
        view->showRebuilt(what.page, url);
    view->verticalScrollBar()->setValue(scroll);
    m_stack->setCurrentWidget(view);
    m_shows = Shows::Page;
    m_shownUrl = url;
    m_pageDigest = digest;
    m_canvas->clear();
}

void WebBrowser::showFailure(const LoadError &error, const QUrl &url, bool isRefresh)
{
    m_lastError = error;
    const bool sameImage = m_shows == Shows::Image && m_shownUrl == url;
    if (error.kind == LoadFailure::Stopped && isRefresh)
        return; // the user halted a reload: what is shown stays as it was
    if (isRefresh && sameImage) {
        m_canvas->setStale(true, staleNoticeText(m_lastLoaded, m_surroundings.clock().date(), m_surroundings.clockFormat()));
        return;
    }
    PageView *view = page();
    view->showHtml(errorPageHtml(url, error), QUrl());
    // libcurl's words may quote the server (a certificate's name, a
    // header): the character rule, a cap, and rich text so that the tip
    // wraps within the screen.
    const QString detail = shownServerText(error.detail, kMaxDetail);
    view->setToolTip(detail.isEmpty() ? QString() : QStringLiteral("<p>%1</p>").arg(detail.toHtmlEscaped()));
    m_stack->setCurrentWidget(view);
    m_shows = Shows::ErrorPage;
    m_shownUrl = url;
    m_pageDigest.clear();
    m_canvas->clear();
}

void WebBrowser::followLink(const QUrl &link)
{
    const QUrl url = m_shownUrl.resolved(link);
    const QString scheme = url.scheme().toLower();
    if (url.matches(m_shownUrl, QUrl::RemoveFragment) && url.hasFragment()) {
        page()->scrollToAnchor(url.fragment());
        return;
    }
    if (isShellOpenable(url)) {
        shellOpen(url);
        return;
    }
    // A local page may lead to another local page; a page from the network
    // never reaches local files.
    if (url.isLocalFile() && m_shownUrl.isLocalFile() && m_shows == Shows::Page)
        runHandler(window(), [&] { navigate(url.toString()); });
}

QImage WebBrowser::image() const
{
    return m_shows == Shows::Image ? m_canvas->image() : QImage();
}

bool WebBrowser::isStale() const
{
    return m_shows == Shows::Image && m_canvas->isStale();
}

QString WebBrowser::staleText() const
{
    return isStale() ? m_canvas->staleText() : QString();
}

QString WebBrowser::loadingText() const
{
    return m_shows == Shows::Image ? m_canvas->loadingText() : QString();
}

QString WebBrowser::pageText() const
{
    return (m_shows == Shows::Page || m_shows == Shows::ErrorPage) ? m_page->toPlainText() : QString();
}

QString WebBrowser::spokenName() const
{
    switch (m_shows) {
    case Shows::Image: {
        const QTime time = m_pictureTime.toLocalTime().time();
        return QStringLiteral("%1 — imagen de las %2")
            .arg(cameraWords(m_shownUrl), QLocale::c().toString(time, QStringLiteral("hh:mm:ss")));
    }
    case Shows::Page: {
        const QString title = m_page->documentTitle();
        return title.isEmpty() ? m_shownUrl.fileName() : title;
    }
    case Shows::ErrorPage:
        return errorPageTitle(m_shownUrl);
    case Shows::Nothing:
        break;
    }
    return {};
}

QString WebBrowser::spokenDescription() const
{
    switch (m_shows) {
    case Shows::Image: {
        QString said = m_canvas->toolTip();
        for (const QString &notice : {staleText(), loadingText()}) {
            if (!notice.isEmpty())
                said += QStringLiteral(". ") + notice;
        }
        return said;
    }
    case Shows::Page:
        return m_shownUrl.isLocalFile() ? QDir::toNativeSeparators(m_shownUrl.toLocalFile()) : m_shownUrl.toDisplayString();
    case Shows::ErrorPage:
        return failureText(m_lastError, m_shownUrl);
    case Shows::Nothing:
        break;
    }
    return {};
}

void WebBrowser::announce()
{
    const QString name = spokenName();
    const QString description = spokenDescription();
    if (name != m_spokenName) {
        m_spokenName = name;
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    if (description != m_spokenDescription) {
        m_spokenDescription = description;
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

} // namespace vsu
