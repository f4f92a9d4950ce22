// What one refresh costs: the display path of a new snapshot next to
// libjpeg-turbo's bare decode of the same bytes, a refresh answered 304, one
// clock tick and one gauge step; and what a server's page costs the window
// once rebuilt, at its worst. Run: cmake --build <dir> --target bench
#include "platform/Fonts.h"
#include "controls/Gauge.h"
#include "imaging/Jpeg.h"
#include "controls/Label.h"
#include "page/PageRebuild.h"
#include "platform/TextFaces.h"
#include "support/Fixtures.h"
#include "support/FloodServer.h"
#include "support/PageGrammar.h"
#include "support/TestServer.h"
#include "support/Watchers.h"
#include "viewer/ImageCanvas.h"
#include "viewer/PageView.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <jpeglib.h>
#include <map>
#include <vector>

using namespace vsu;

namespace {

QByteArray cameraJpeg(int width, int height)
{
    static std::map<std::pair<int, int>, QByteArray> cache;
    QByteArray &bytes = cache[{width, height}];
    if (bytes.isEmpty())
        bytes = test::makeJpeg(test::testPicture(width, height), {false, false, false, 80});
    return bytes;
}

// A smooth picture, as a camera sees a street: soft gradients and blurred
// shapes, few sharp edges, so that the entropy decoding does not outweigh the
// rest of the path as it would for the striped test picture.
QByteArray smoothJpeg(int width, int height)
{
    static std::map<std::pair<int, int>, QByteArray> cache;
    QByteArray &bytes = cache[{width, height}];
    if (bytes.isEmpty()) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const double u = double(x) / width, v = double(y) / height;
                const double wave = 0.5 + 0.5 * std::sin(6.0 * u + 4.0 * v) * std::cos(5.0 * v - 3.0 * u);
                line[x] = qRgb(int(60 + 120 * v + 40 * wave), int(80 + 100 * wave), int(140 - 60 * u + 50 * v));
            }
        }
        bytes = encodeJpeg(image, {85, false, false, false});
    }
    return bytes;
}

// The picture sizes cameras send and a few past them, in megapixels (4:3).
QSize megapixels(double mp)
{
    const int width = int(std::lround(std::sqrt(mp * 1e6 * 4 / 3) / 16) * 16);
    return {width, width * 3 / 4};
}

// libjpeg-turbo alone: header, decompress to 32-bit pixels, nothing else.
void bareDecode(const QByteArray &bytes, std::vector<unsigned char> &pixels)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRX;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 4;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// Arguments: width, height, and whether the picture is the smooth one.
QByteArray benchJpeg(const benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    return state.range(2) ? smoothJpeg(width, height) : cameraJpeg(width, height);
}

void BM_BareDecode(benchmark::State &state)
{
    const QByteArray bytes = benchJpeg(state);
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        bareDecode(bytes, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// Bytes in memory → decoded at the size shown in the view → drawn once into the
// view's backing image, at the view's own device pixel ratio
// (QT_SCALE_FACTOR=2 measures it as drawn at scale 2).
void BM_DisplayPath(benchmark::State &state)
{
    const QByteArray bytes = benchJpeg(state);
    ImageCanvas canvas;
    canvas.resize(423, 327); // the view inside its frame
    const qreal ratio = canvas.devicePixelRatioF();
    QImage backing((QSizeF(canvas.size()) * ratio).toSize(), QImage::Format_RGB32);
    backing.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        JpegResult decoded = decodeJpeg(bytes, {}, {canvas.size(), ratio});
        canvas.setImage(std::move(decoded.image), decoded.declaredSize);
        canvas.render(&backing);
        benchmark::DoNotOptimize(backing.constBits());
    }
    state.counters["ratio"] = ratio;
}

void pictureSizes(benchmark::internal::Benchmark *b)
{
    b->Args({704, 576, 0})->Args({1280, 720, 0});
    for (double mp : {0.1, 0.4, 2.0, 8.0}) {
        const QSize size = megapixels(mp);
        b->Args({size.width(), size.height(), 1});
    }
}

// Process CPU time, so that work handed to any other thread would count too.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true
// for figures to compare: the closing lines compare the two's medians.
BENCHMARK(BM_BareDecode)->Apply(pictureSizes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DisplayPath)->Apply(pictureSizes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Server pages within the size cap, each built to be costly in its own way,
// and pages drawn at random from the test grammar.
QList<QByteArray> costlyPages()
{
    auto filled = [](const QByteArray &piece, const QByteArray &head = {}) {
        return head + piece.repeated((64 * 1024 - head.size()) / piece.size());
    };
    QList<QByteArray> pages = {
        filled("<td colspan=20480>c</td>", "<table><tr>"),
        filled("<tr><td>una celda con texto</td><td>otra</td><td>y otra</td><td>x</td><td>y</td><td>z</td><td>w</td><td>v</td></tr>", "<table>"),
        filled("<table><tr><td>x"),
        filled("<ul><li>elemento"),
        filled("<p>un párrafo"),
        filled("<br>"),
        filled("<b>a</b><i>b</i><a href=x>c</a>"),
        filled("palabra "),
        QByteArray(64 * 1024, 'w'),
        filled("w", "<pre>"),
        filled("<h1>Título</h1>"),
        filled("<table><tr><td><h1>x<td><pre>y<li>z"),
    };
    for (quint32 seed = 1; seed <= 100; ++seed)
        pages << test::randomPage(seed);
    // Pages of many scripts in every style: letters of every plane, scripts no
    // face has, structure characters and marks, from the whole-Unicode grammar,
    // and a page of one letter from each assigned block in turn.
    for (quint32 seed = 1; seed <= 30; ++seed)
        pages << test::randomPage(1000 + seed, 64 * 1024, true);
    for (const char *wrap : {"<p>", "<h1>", "<b><i>", "<pre>", "<a href=x>"}) {
        QString letters;
        for (char32_t c = 0x20; c < 0x110000 && letters.size() < 12 * 1024; c += 37) {
            if (QChar::category(c) != QChar::Other_NotAssigned && !(c >= 0xD800 && c <= 0xDFFF) && c != u'<' && c != u'&')
                letters += QString::fromUcs4(&c, 1) + (c % 7 == 0 ? QStringLiteral(" ") : QString());
        }
        pages << QByteArray(wrap) + letters.toUtf8().left(64 * 1024 - 16);
    }
    return pages;
}

// Pages costly through what they hold rather than their shape, each filled to
// the page size cap: every character the faces have, in eight looks, forty
// to a block; directions changing at every character; grids of Arabic with
// bold and italic cells; 64 looks in every block.
QList<std::pair<QByteArray, QByteArray>> hostilePages()
{
    const TextFaces &faces = TextFaces::installed();
    const auto upTo = [](QByteArray page) {
        // Cut at a character's start, within the cap.
        qsizetype end = std::min<qsizetype>(page.size(), 64 * 1024 - 16);
        while (end > 0 && (uchar(page[end]) & 0xC0) == 0x80)
            --end;
        return page.left(end);
    };
    QList<std::pair<QByteArray, QByteArray>> pages;

    QString covered;
    for (char32_t c = 0x21; c < 0x110000; ++c) {
        const bool any = faces.covers(TextFace::View, c) || faces.covers(TextFace::Broad, c) || faces.covers(TextFace::Fixed, c);
        if (any && c != u'<' && c != u'&' && QChar::category(c) != QChar::Other_Control)
            covered += QString::fromUcs4(&c, 1);
    }
    const QStringList looks[] = {{"<h1>", "</h1>"}, {"<h2>", "</h2>"}, {"<h3>", "</h3>"}, {"<p><b>", "</b></p>"},
                                 {"<p><i>", "</i></p>"}, {"<p><b><i>", "</i></b></p>"}, {"<pre>", "</pre>"}, {"<h6>", "</h6>"}};
    QString everyGlyph;
    for (int look = 0, at = 0; everyGlyph.size() < 64 * 1024; ++look) {
        const QStringList &wrap = looks[look % 8];
        everyGlyph += wrap[0];
        for (int i = 0; i < 40; ++i, at = (at + 1) % int(covered.size()))
            everyGlyph += covered[at];
        everyGlyph += wrap[1];
    }
    pages.append({"every glyph in eight looks", upTo(everyGlyph.toUtf8())});

    QString alternating = QStringLiteral("<p>");
    for (int i = 0; alternating.size() < 64 * 1024; ++i)
        alternating += QString(QChar(u'a' + i % 26)) + u' ' + QChar(u'\u05D0' + i % 27) + u' ';
    pages.append({"Latin and Hebrew words of one letter", upTo(alternating.toUtf8())});

    QString mixed = QStringLiteral("<p>");
    for (int i = 0; mixed.size() < 64 * 1024; ++i)
        mixed += QString(QChar(u'a' + i % 26)) + QChar(u'\u05D0' + i % 27) + QChar(u'0' + i % 10) + QChar(u'\u0628' + i % 20);
    pages.append({"Latin, Hebrew, digits and Arabic with no spaces", upTo(mixed.toUtf8())});

    const QString words[] = {QStringLiteral("كاميرا"), QStringLiteral("المرور"), QStringLiteral("مدريد"),
                             QStringLiteral("الطريق"), QStringLiteral("صورة")};
    QString grids;
    for (int cell = 0; grids.size() < 64 * 1024; ++cell) {
        if (cell % 192 == 0)
            grids += QStringLiteral("<table>");
        if (cell % 6 == 0)
            grids += QStringLiteral("<tr>");
        const QString word = words[cell % 5] + u' ' + words[(cell + 2) % 5];
        grids += QStringLiteral("<td>") + (cell % 3 == 0 ? QStringLiteral("<b>%1</b>").arg(word) : cell % 3 == 1 ? QStringLiteral("<i>%1</i>").arg(word) : word);
    }
    pages.append({"grids of Arabic with bold and italic cells", upTo(grids.toUtf8())});

    QString manyLooks;
    const char *opens[] = {"<b>", "<i>", "<u>", "<code>", "<a href=#x>"};
    const char *closes[] = {"</b>", "</i>", "</u>", "</code>", "</a>"};
    for (int block = 0; manyLooks.size() < 64 * 1024; ++block) {
        manyLooks += block % 7 == 0 ? QStringLiteral("<h2>") : QStringLiteral("<p>");
        for (int run = 0; run < 64; ++run) {
            const int look = (run * 7 + block) % 32;
            QString open, close;
            for (int k = 0; k < 5; ++k) {
                if (look & (1 << k)) {
                    open += QLatin1String(opens[k]);
                    close.prepend(QLatin1String(closes[k]));
                }
            }
            manyLooks += open + QStringLiteral("w%1").arg(block * 64 + run) + close + u' ';
        }
        manyLooks += block % 7 == 0 ? QStringLiteral("</h2>") : QStringLiteral("</p>");
    }
    pages.append({"64 looks in every block", upTo(manyLooks.toUtf8())});
    return pages;
}

// A server's page from its rebuilt form to pixels, on the window's thread:
// set into the view's document and the view painted (the first frame), then
// laid out whole at the view's size (what Qt does over the next turns, here
// at once). The figure that matters is the worst page's; the rebuild itself
// runs on a worker and is shown apart.
void BM_ServerPageShown(benchmark::State &state)
{
    const PageCaps caps;
    QList<RebuiltPage> pages;
    (void)TextFaces::installed(); // read once a run, ahead of the first page
    double worstRebuild = 0;
    qsizetype worstRebuildPage = 0;
    QList<QByteArray> sources = costlyPages();
    for (const auto &[name, html] : hostilePages())
        sources << html;
    for (const QByteArray &html : sources) {
        QElapsedTimer rebuilding;
        rebuilding.start();
        pages << rebuildPage(QString::fromUtf8(html), caps).page;
        if (rebuilding.nsecsElapsed() / 1e6 > worstRebuild) {
            worstRebuild = rebuilding.nsecsElapsed() / 1e6;
            worstRebuildPage = pages.size() - 1;
        }
    }
    PageView view;
    view.setFont(designFont(QStringLiteral("Tahoma"), 11));
    view.resize(423, 327);
    // Every font a page may use, resolved as the program does once at start.
    view.resolveLooks();
    // As on screen: a device pixel per device pixel (QT_SCALE_FACTOR=2
    // measures the pages as drawn at scale 2).
    const qreal ratio = view.devicePixelRatioF();
    QImage backing((QSizeF(view.size()) * ratio).toSize(), QImage::Format_RGB32);
    backing.setDevicePixelRatio(ratio);
    // Each page's time is its median over the runs, so that one hiccup of a
    // shared machine does not make a page the worst; the worst single time
    // is shown beside it.
    QList<QList<double>> times(pages.size());
    QList<QList<double>> paintTimes(pages.size()); // of the times, the paint's
    QList<QList<double>> frameTimes(pages.size()); // the first frame's
    QList<QList<double>> selectedTimes(pages.size()); // a frame with all of it selected
    double worstSingle = 0;
    double worstFirst = 0;
    qsizetype worstFirstPage = 0;
    bool first = true;
    for (auto _ : state) {
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QElapsedTimer showing;
            showing.start();
            view.showRebuilt(pages[i], QUrl(QStringLiteral("http://127.0.0.1/x.jpg")));
            const qint64 filled = showing.nsecsElapsed();
            view.render(&backing);
            // What the first frame costs: the page set in and drawn, Qt
            // having laid out its top; the rest it lays out in steps later.
            const double firstFrame = showing.nsecsElapsed() / 1e6;
            paintTimes[i] << firstFrame - filled / 1e6;
            frameTimes[i] << firstFrame;
            // And all of it, as if at once.
            QAbstractTextDocumentLayout *layout = view.document()->documentLayout();
            benchmark::DoNotOptimize(layout->blockBoundingRect(view.document()->lastBlock()));
            benchmark::DoNotOptimize(layout->documentSize());
            const double ms = showing.nsecsElapsed() / 1e6;
            times[i] << ms;
            worstSingle = std::max(worstSingle, ms);
            // Ctrl+A: the whole page selected and the frame drawn again.
            QElapsedTimer selecting;
            selecting.start();
            view.selectAll();
            view.render(&backing);
            selectedTimes[i] << selecting.nsecsElapsed() / 1e6;
            QTextCursor none = view.textCursor();
            none.clearSelection();
            view.setTextCursor(none);
            // A page's first showing renders its glyphs: the one the user
            // meets when a server first sends it.
            if (first && ms > worstFirst) {
                worstFirst = ms;
                worstFirstPage = i;
            }
        }
        first = false;
    }
    const auto medianOf = [](QList<double> sorted) {
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0 : sorted[sorted.size() / 2];
    };
    double worst = 0;
    qsizetype worstPage = 0;
    double worstFrame = 0;
    double worstSelected = 0;
    qsizetype worstSelectedPage = 0;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const double median = medianOf(times[i]);
        worstFrame = std::max(worstFrame, medianOf(frameTimes[i]));
        if (medianOf(selectedTimes[i]) > worstSelected) {
            worstSelected = medianOf(selectedTimes[i]);
            worstSelectedPage = i;
        }
        if (median > worst) {
            worst = median;
            worstPage = i;
        }
        if (qEnvironmentVariableIsSet("VSU_BENCH_EACH"))
            std::printf("page %lld: %.1f ms, first frame %.1f ms, all selected %.1f ms (first showing %.1f ms, its "
                        "first frame %.1f ms, its paint %.1f ms), %lld blocks, %lld characters\n",
                        qlonglong(i), median, medianOf(frameTimes[i]), medianOf(selectedTimes[i]),
                        times[i].isEmpty() ? 0.0 : times[i].first(),
                        frameTimes[i].isEmpty() ? 0.0 : frameTimes[i].first(),
                        paintTimes[i].isEmpty() ? 0.0 : paintTimes[i].first(), qlonglong(pages[i].blocks.size()),
                        qlonglong(pages[i].characters));
    }
    state.counters["pages"] = double(pages.size());
    state.counters["worst page"] = double(worstPage);
    state.counters["worst page ms"] = worst;
    state.counters["worst single ms"] = worstSingle;
    state.counters["worst first ms"] = worstFirst;
    state.counters["worst first frame ms"] = worstFrame;
    state.counters["worst first page"] = double(worstFirstPage);
    state.counters["worst selected ms"] = worstSelected;
    state.counters["worst selected page"] = double(worstSelectedPage);
    state.counters["ratio"] = ratio;
    state.counters["worst rebuild ms"] = worstRebuild;
    state.counters["worst rebuild page"] = double(worstRebuildPage);
}
BENCHMARK(BM_ServerPageShown)->Unit(benchmark::kMillisecond)->Iterations(5);

bool waitFor(const int &count, int n)
{
    QDeadlineTimer deadline(5000);
    while (count < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return count == n;
}

// A refresh the server answers 304: request, answer, no decode, no repaint
// of the picture. CPU time per refresh, the in-process server's share included.
void BM_Refresh304(benchmark::State &state)
{
    const QByteArray jpeg = cameraJpeg(704, 576);
    test::TestServer server;
    server.setHandler("/c.jpg", [&jpeg](const test::Request &request) {
        test::Reply r;
        if (request.headers.contains("if-none-match")) {
            r.status = 304;
            r.contentType.clear();
        } else {
            r.body = jpeg;
        }
        r.headers = {{"ETag", "\"1\""}};
        return r;
    });
    WebBrowser view;
    view.resize(425, 329);
    int completes = 0;
    QObject::connect(&view, &WebBrowser::downloadComplete, [&completes] { ++completes; });
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    waitFor(completes, 1);
    for (auto _ : state) {
        server.clearRequests();
        view.refresh();
        if (!waitFor(completes, completes + 1))
            state.SkipWithError("refresh did not complete");
    }
}
BENCHMARK(BM_Refresh304)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// The longest the window's thread stays away from its event loop while one
// load runs, read as the longest gap between the ticks of a 1-ms timer: a
// camera picture (the anchor) and an endless fast body cut at the 16 MiB cap,
// each from a server on a thread of its own.
void BM_LongestTurnWhileLoading(benchmark::State &state)
{
    const bool endless = state.range(0) != 0;
    test::FloodServer server(cameraJpeg(704, 576));
    WebBrowser view(nullptr, FetchLimits{});
    view.resize(425, 329);
    view.show();
    int completes = 0;
    QObject::connect(&view, &WebBrowser::downloadComplete, [&completes] { ++completes; });
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QElapsedTimer since;
    qint64 longestNs = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestNs = std::max(longestNs, since.nsecsElapsed());
        since.start();
    });
    const QString url = server.url(QString::fromLatin1(endless ? "/sin-fin.jpg" : "/c.jpg"));
    double worstMs = 0;
    for (auto _ : state) {
        longestNs = 0;
        since.start();
        beat.start();
        view.navigate(url);
        const bool done = waitFor(completes, completes + 1);
        beat.stop();
        if (!done)
            state.SkipWithError("the load did not end");
        worstMs = std::max(worstMs, double(longestNs) / 1e6);
    }
    state.counters["longest turn ms"] = worstMs;
}
BENCHMARK(BM_LongestTurnWhileLoading)->ArgName("endless")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One clock tick: both label texts, and the repaint of the time label only.
void BM_ClockTick(benchmark::State &state)
{
    QTemporaryDir dir;
    int second = 0;
    Form1Dependencies deps;
    deps.clock = [&second] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)).addSecs(second / 2); };
    TForm1 form(test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(dir)), deps);
    form.show();
    QCoreApplication::processEvents();
    test::PaintCounter date(form.Label2);
    for (auto _ : state) {
        second += 2;
        form.Timer2Timer();
        form.Label1->repaint();
    }
    state.counters["date repaints"] = date.paints;
}
BENCHMARK(BM_ClockTick)->Unit(benchmark::kMicrosecond);

// A gauge step: one repaint per change of percentage, none for a repeat.
void BM_GaugeStep(benchmark::State &state)
{
    Gauge gauge;
    gauge.resize(425, 12);
    gauge.setFont(designFont(QStringLiteral("Verdana"), 11, true));
    gauge.setForeColor(QColor(194, 211, 228));
    gauge.show();
    QCoreApplication::processEvents();
    test::PaintCounter paints(&gauge);
    const bool repeat = state.range(0) != 0;
    int value = 50;
    for (auto _ : state) {
        if (!repeat)
            value = value == 50 ? 100 : 50;
        gauge.setProgress(value);
    }
    state.counters["repaints per step"] = benchmark::Counter(double(paints.paints) / double(state.iterations()));
}
BENCHMARK(BM_GaugeStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Prints the display path's cost as a multiple of the bare decode of the
// same bytes, from the medians of their repetitions (each repetition's CPU
// time per iteration), with the spread of each.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()].push_back(run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::string bareName = "BM_BareDecode/";
        for (const auto &[name, bareTimes] : m_times) {
            if (name.rfind(bareName, 0) != 0)
                continue;
            const std::string args = name.substr(bareName.size());
            const auto display = m_times.find("BM_DisplayPath/" + args);
            if (display == m_times.end())
                continue;
            const Spread bare = spread(bareTimes), path = spread(display->second);
            if (bare.median <= 0)
                continue;
            std::printf("display path / bare decode, %s: %.2fx (medians %.3f / %.3f ms; display min %.3f max %.3f, "
                        "bare min %.3f max %.3f; %zu repetitions)\n",
                        args.c_str(), path.median / bare.median, path.median, bare.median, path.min, path.max,
                        bare.min, bare.max, bareTimes.size());
        }
    }

private:
    struct Spread {
        double min = 0, median = 0, max = 0;
    };
    static Spread spread(std::vector<double> times)
    {
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        return {times.front(), median, times.back()};
    }
    std::map<std::string, std::vector<double>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool scaled = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    QApplication app(argc, argv);
    installFontSubstitutes();
    // The costly pages as files, for a server to send them to the real
    // program: VSU_BENCH_PAGES_TO=<folder>.
    if (const QString folder = qEnvironmentVariable("VSU_BENCH_PAGES_TO"); !folder.isEmpty()) {
        int n = 0;
        for (const auto &[name, html] : hostilePages()) {
            QFile file(QStringLiteral("%1/hostile%2.html").arg(folder).arg(++n));
            if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size())
                return 1;
            std::printf("%s: %s\n", qPrintable(file.fileName()), name.constData());
        }
        return 0;
    }
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The pages again where each window pixel is two device pixels: the
    // scale is the process's, so in a process of its own.
    const bool pagesRun = std::none_of(arguments.begin(), arguments.end(), [](const QString &argument) {
        return argument.startsWith(u"--benchmark_filter") && !argument.contains(u"ServerPage");
    });
    if (!scaled && pagesRun) {
        QProcess again;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        again.setProcessEnvironment(environment);
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList filtered;
        for (const QString &argument : arguments) {
            if (!argument.startsWith(u"--benchmark_filter"))
                filtered << argument;
        }
        again.start(QCoreApplication::applicationFilePath(),
                    filtered << QStringLiteral("--benchmark_filter=BM_ServerPageShown"));
        again.waitForFinished(-1);
        return again.exitCode();
    }
    return 0;
}
