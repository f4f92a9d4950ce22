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

// Bytes in memory → decoded → scaled to fit the view → drawn once into the
// view's backing image, at the view's own device pixel ratio
// (QT_SCALE_FACTOR=2 measures it as drawn at scale 2).
void BM_DisplayPath(benchmark::State &state)
{
    const QByteArray bytes = benchJpeg(state);
    ImageCanvas canvas;
    canvas.resize(423, 327); // the view inside its frame
    const qreal ratio = canvas.devicePixelRatioF();
    const QSize devicePixels = (QSizeF(canvas.size()) * ratio).toSize();
    QImage backing(devicePixels, QImage::Format_RGB32);
    backing.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        JpegResult decoded = decodeJpeg(bytes, {}, devicePixels);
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
    QApplication app(argc, argv);
    installFontSubstitutes();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
