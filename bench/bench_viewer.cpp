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
#include "support/PageGrammar.h"
#include "support/TestServer.h"
#include "support/Watchers.h"
#include "viewer/ImageCanvas.h"
#include "viewer/PageView.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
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

void BM_BareDecode(benchmark::State &state)
{
    const QByteArray bytes = cameraJpeg(int(state.range(0)), int(state.range(1)));
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        bareDecode(bytes, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// Bytes in memory → decoded → scaled to fit the view → drawn once into the
// view's backing image.
void BM_DisplayPath(benchmark::State &state)
{
    const QByteArray bytes = cameraJpeg(int(state.range(0)), int(state.range(1)));
    ImageCanvas canvas;
    canvas.resize(423, 327); // the view inside its frame
    QImage backing(canvas.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        JpegResult decoded = decodeJpeg(bytes, {}, canvas.size());
        canvas.setImage(std::move(decoded.image));
        canvas.render(&backing);
        benchmark::DoNotOptimize(backing.constBits());
    }
}

// Process CPU time, so that work handed to any other thread would count too.
BENCHMARK(BM_BareDecode)->Args({704, 576})->Args({1280, 720})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DisplayPath)->Args({704, 576})->Args({1280, 720})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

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

// A server's page from its rebuilt form to pixels, on the window's thread:
// set into the view's document, laid out whole at the view's size, and the
// view painted. The figure that matters is the worst page's; the rebuild
// itself runs on a worker and is shown apart.
void BM_ServerPageShown(benchmark::State &state)
{
    const PageCaps caps;
    QList<RebuiltPage> pages;
    (void)TextFaces::installed(); // read once a run, ahead of the first page
    double worstRebuild = 0;
    qsizetype worstRebuildPage = 0;
    for (const QByteArray &html : costlyPages()) {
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
    // As on screen: a device pixel per device pixel (QT_SCALE_FACTOR=2
    // measures the pages as drawn at scale 2).
    const qreal ratio = view.devicePixelRatioF();
    QImage backing((QSizeF(view.size()) * ratio).toSize(), QImage::Format_RGB32);
    backing.setDevicePixelRatio(ratio);
    // Each page's time is its median over the runs, so that one hiccup of a
    // shared machine does not make a page the worst; the worst single time
    // is shown beside it.
    QList<QList<double>> times(pages.size());
    double worstSingle = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QElapsedTimer showing;
            showing.start();
            view.showRebuilt(pages[i], QUrl(QStringLiteral("http://127.0.0.1/x.jpg")));
            benchmark::DoNotOptimize(view.document()->documentLayout()->documentSize());
            view.render(&backing);
            const double ms = showing.nsecsElapsed() / 1e6;
            times[i] << ms;
            worstSingle = std::max(worstSingle, ms);
        }
    }
    double worst = 0;
    qsizetype worstPage = 0;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        QList<double> sorted = times[i];
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.isEmpty() ? 0 : sorted[sorted.size() / 2];
        if (median > worst) {
            worst = median;
            worstPage = i;
        }
        if (qEnvironmentVariableIsSet("VSU_BENCH_EACH"))
            std::printf("page %lld: %.1f ms, %lld blocks, %lld characters\n", qlonglong(i), median,
                        qlonglong(pages[i].blocks.size()), qlonglong(pages[i].characters));
    }
    state.counters["pages"] = double(pages.size());
    state.counters["worst page"] = double(worstPage);
    state.counters["worst page ms"] = worst;
    state.counters["worst single ms"] = worstSingle;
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

// Prints the display path's cost as a multiple of the bare decode.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char *size : {"704/576", "1280/720"}) {
            const double bare = m_times[std::string("BM_BareDecode/") + size + "/process_time"];
            const double display = m_times[std::string("BM_DisplayPath/") + size + "/process_time"];
            if (bare > 0 && display > 0)
                std::printf("display path / bare decode, %s: %.2fx (target at most 1.30x)\n", size, display / bare);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
