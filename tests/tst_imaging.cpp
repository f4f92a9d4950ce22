// Pictures: the JPEG decoder on good, damaged and hostile data, decoding at
// the shown size, and the shrinking paths.
#include "imaging/Jpeg.h"
#include "imaging/PictureGeometry.h"
#include "imaging/Shrink.h"
#include "support/Fixtures.h"

#include <QtTest>

using namespace vsu;

class tst_Imaging : public QObject {
    Q_OBJECT
private slots:
    void encodeRefusesWithoutEndingTheProcess_data();
    void encodeRefusesWithoutEndingTheProcess();
    void jpegDecode_data();
    void jpegDecode();
    void jpegColours();
    void fullChromaKeepsEachPixelsColour();
    void jpegDecodesAtShownSize_data();
    void jpegDecodesAtShownSize();
    void jpegEdgesAtShownSize_data();
    void jpegEdgesAtShownSize();
    void jpegClaimingHugeSizeInTheView();
    void jpegTinyPicturesFillTheirPixels_data();
    void jpegTinyPicturesFillTheirPixels();
    void shrinkFastPathsMatchReference_data();
    void shrinkFastPathsMatchReference();
    void shrinkSamplesAtPixelCentres();
    void decodeGivenUpEnds_data();
    void decodeGivenUpEnds();
};

// Catches: a decoder that crashes, accepts damaged data, or allocates for a
// picture larger than the limits.
// Catches: libjpeg's default error handler, which prints its message and
// exits the process (the camera server encodes on every period).
void tst_Imaging::encodeRefusesWithoutEndingTheProcess_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<bool>("encodes");
    QImage wide(70000, 1, QImage::Format_RGB888); // past JPEG's 65500 a side
    wide.fill(Qt::gray);
    QImage small(16, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QTest::newRow("empty") << QImage() << false;
    QTest::newRow("too wide") << wide << false;
    QTest::newRow("ordinary") << small << true;
}

void tst_Imaging::encodeRefusesWithoutEndingTheProcess()
{
    QFETCH(QImage, image);
    QFETCH(bool, encodes);
    const QByteArray bytes = encodeJpeg(image);
    QCOMPARE(!bytes.isEmpty(), encodes);
    if (encodes)
        QCOMPARE(decodeJpeg(bytes).image.size(), image.size());
}

void tst_Imaging::jpegDecode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("maxScans");
    QTest::addColumn<int>("error");
    QTest::addColumn<QSize>("size");
    const QImage picture = test::testPicture(704, 576);
    const QByteArray baseline = test::makeJpeg(picture);
    using E = JpegError;
    QTest::newRow("baseline") << baseline << 100 << int(E::None) << QSize(704, 576);
    QTest::newRow("progressive") << test::makeJpeg(picture, {true, false, false, 90}) << 100 << int(E::None) << QSize(704, 576);
    QTest::newRow("grayscale") << test::makeJpeg(picture, {false, true, false, 90}) << 100 << int(E::None) << QSize(704, 576);
    QTest::newRow("cmyk") << test::makeJpeg(test::testPicture(64, 48), {false, false, true, 90}) << 100 << int(E::None) << QSize(64, 48);
    QTest::newRow("truncated") << baseline.left(baseline.size() / 2) << 100 << int(E::Corrupt) << QSize();
    QTest::newRow("header only") << baseline.left(200) << 100 << int(E::Corrupt) << QSize();
    QTest::newRow("corrupt data") << test::jpegWithCorruptData() << 100 << int(E::Corrupt) << QSize();
    QTest::newRow("garbage") << QByteArray(5000, 'x') << 100 << int(E::NotJpeg) << QSize();
    QTest::newRow("empty") << QByteArray() << 100 << int(E::NotJpeg) << QSize();
    QTest::newRow("magic only") << QByteArray("\xFF\xD8\xFF", 3) << 100 << int(E::Corrupt) << QSize();
    QTest::newRow("png") << test::tinyPng() << 100 << int(E::NotJpeg) << QSize();
    QTest::newRow("60000 x 60000") << test::jpegClaimingSize(60000, 60000) << 100 << int(E::TooLarge) << QSize();
    QTest::newRow("one side too long") << test::jpegClaimingSize(9000, 16) << 100 << int(E::TooLarge) << QSize();
    QTest::newRow("too many scans") << test::makeJpeg(picture, {true, false, false, 90}) << 3 << int(E::TooManyScans) << QSize();
}

void tst_Imaging::jpegDecode()
{
    QFETCH(QByteArray, data);
    QFETCH(int, maxScans);
    QFETCH(int, error);
    QFETCH(QSize, size);
    JpegLimits limits;
    limits.maxScans = maxScans;
    const JpegResult result = decodeJpeg(data, limits);
    QCOMPARE(int(result.error), error);
    if (size.isValid())
        QCOMPARE(result.image.size(), size);
    else
        QVERIFY(result.image.isNull());
    if (result.error == JpegError::TooLarge)
        QVERIFY(result.declaredSize.width() > 8192 || result.declaredSize.height() > 8192);
}

// Catches: channels swapped, grayscale or CMYK decoded to the wrong colours.
void tst_Imaging::jpegColours()
{
    const QImage picture = test::testPicture(64, 48, QColor(40, 90, 160));
    const QPoint flat(8, 2);   // base colour, between two stripes
    const QPoint block(30, 20); // the yellow block
    auto near = [](QRgb a, QColor b) {
        return qAbs(qRed(a) - b.red()) <= 10 && qAbs(qGreen(a) - b.green()) <= 10 && qAbs(qBlue(a) - b.blue()) <= 10;
    };
    const QImage rgb = decodeJpeg(test::makeJpeg(picture)).image;
    QVERIFY(near(rgb.pixel(flat), QColor(40, 90, 160)));
    QVERIFY(near(rgb.pixel(block), QColor(250, 240, 60)));
    const QImage cmyk = decodeJpeg(test::makeJpeg(picture, {false, false, true, 95})).image;
    QVERIFY(near(cmyk.pixel(flat), QColor(40, 90, 160)));
    QVERIFY(near(cmyk.pixel(block), QColor(250, 240, 60)));
    const QImage gray = decodeJpeg(test::makeJpeg(picture, {false, true, false, 95})).image;
    const QRgb g = gray.pixel(flat);
    QVERIFY(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g));
    QVERIFY(near(g, QColor(qGray(40, 90, 160), qGray(40, 90, 160), qGray(40, 90, 160))));

    // The same colours when each is shrunk as it is decoded.
    const QSize half(32, 24);
    for (const test::JpegOptions &options : {test::JpegOptions{}, test::JpegOptions{false, false, true, 95}}) {
        const QImage small = decodeJpeg(test::makeJpeg(picture, options), {}, {half}).image;
        QCOMPARE(small.size(), half);
        QVERIFY(near(small.pixel(flat / 2), QColor(40, 90, 160)));
        QVERIFY(near(small.pixel(block / 2), QColor(250, 240, 60)));
    }
}

// Catches: the full-colour option not reaching libjpeg, so that a coloured
// edge one pixel wide blurs into its neighbour (the banner's lettering).
void tst_Imaging::fullChromaKeepsEachPixelsColour()
{
    QImage stripes(16, 16, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x) {
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(0, 0, 200) : qRgb(200, 0, 0));
    }
    JpegWriteOptions options;
    options.quality = 95;
    options.fullChroma = true;
    const QImage sharp = decodeJpeg(encodeJpeg(stripes, options)).image;
    options.fullChroma = false;
    const QImage averaged = decodeJpeg(encodeJpeg(stripes, options)).image;
    for (int x : {4, 5, 10, 11}) {
        const QRgb p = sharp.pixel(x, 8);
        QVERIFY2(x % 2 ? qBlue(p) - qRed(p) > 100 : qRed(p) - qBlue(p) > 100, qPrintable(QString::number(x)));
        // Averaged over two columns, both come out purple.
        QVERIFY(qAbs(qRed(averaged.pixel(x, 8)) - qBlue(averaged.pixel(x, 8))) < 60);
    }
}

// Catches: a picture decoded at another size than it is shown (blurred by a
// second scaling in the view, or left small where each window pixel is
// several device pixels), a scale chosen for pictures that fit already, a
// halving that would show visibly less than the view has room for.
void tst_Imaging::jpegDecodesAtShownSize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("eighths");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("704x576 in the view") << QSize(704, 576) << QSize(423, 327) << 1.0 << 8 << QSize(399, 327);
    QTest::newRow("704x576 at ratio 2: enlarged") << QSize(704, 576) << QSize(423, 327) << 2.0 << 8 << QSize(798, 654);
    QTest::newRow("704x576 at ratio 1.5") << QSize(704, 576) << QSize(423, 327) << 1.5 << 8 << QSize(599, 491);
    QTest::newRow("1280x720 in the view") << QSize(1280, 720) << QSize(423, 327) << 1.0 << 4 << QSize(423, 237);
    // A half would be 640 of 846 columns: a quarter of the detail gone.
    QTest::newRow("1280x720 at ratio 2") << QSize(1280, 720) << QSize(423, 327) << 2.0 << 8 << QSize(846, 474);
    QTest::newRow("1632x1224: a quarter, 4% short") << QSize(1632, 1224) << QSize(423, 327) << 1.0 << 2 << QSize(423, 317);
    QTest::newRow("1632x1224 at ratio 2: a half, 4% short") << QSize(1632, 1224) << QSize(423, 327) << 2.0 << 4 << QSize(846, 634);
    QTest::newRow("1920x1080 in the view") << QSize(1920, 1080) << QSize(423, 327) << 1.0 << 2 << QSize(423, 237);
    QTest::newRow("fits already") << QSize(352, 288) << QSize(423, 327) << 1.0 << 8 << QSize(352, 288);
    QTest::newRow("fits already, at ratio 2") << QSize(352, 288) << QSize(423, 327) << 2.0 << 8 << QSize(704, 576);
    QTest::newRow("just too wide") << QSize(430, 100) << QSize(423, 327) << 1.0 << 8 << QSize(423, 98);
    QTest::newRow("a thread of a picture") << QSize(1000, 3) << QSize(423, 327) << 1.0 << 4 << QSize(423, 1);
    QTest::newRow("odd sizes at ratio 3") << QSize(37, 23) << QSize(423, 327) << 3.0 << 8 << QSize(111, 69);
    QTest::newRow("one pixel") << QSize(1, 1) << QSize(423, 327) << 1.0 << 8 << QSize(1, 1);
    QTest::newRow("one pixel at ratio 2") << QSize(1, 1) << QSize(423, 327) << 2.0 << 8 << QSize(2, 2);
    QTest::newRow("no area") << QSize(1280, 720) << QSize() << 2.0 << 8 << QSize(1280, 720);
    QTest::newRow("huge") << QSize(8000, 6000) << QSize(423, 327) << 1.0 << 1 << QSize(423, 317);
    // No halving keeps its one row's two device rows: decoded whole.
    QTest::newRow("huge and thin") << QSize(8192, 1) << QSize(423, 327) << 2.0 << 8 << QSize(846, 2);
}

void tst_Imaging::jpegDecodesAtShownSize()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, area);
    QFETCH(qreal, ratio);
    QFETCH(int, eighths);
    QFETCH(QSize, shown);
    QCOMPARE(shownPixels(picture, {area, ratio}), shown);
    QCOMPARE(jpegScaleEighths(picture, shown), eighths);
    if (picture.width() > 2000)
        return;
    const JpegResult result = decodeJpeg(test::makeJpeg(test::testPicture(picture.width(), picture.height())), {}, {area, ratio});
    QVERIFY(result.ok());
    QCOMPARE(result.declaredSize, picture);
    QCOMPARE(result.image.size(), shown);
}

// Catches: a resize while decoding that shifts the picture, drops or smears
// its edge rows and columns, writes past the last row or column at odd sizes
// (the sanitizer's build), or reads rows it has already let go of when
// libjpeg hands over several at once. Each quarter of the picture has its
// own colour, so every corner of what is shown must keep its quarter's.
void tst_Imaging::jpegEdgesAtShownSize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("704x576: shrunk") << QSize(704, 576) << 1.0;
    QTest::newRow("704x576: enlarged") << QSize(704, 576) << 2.0;
    QTest::newRow("1280x720: halved, then shrunk") << QSize(1280, 720) << 1.0;
    QTest::newRow("1632x1224: halved, then enlarged") << QSize(1632, 1224) << 2.0;
    QTest::newRow("odd, enlarged unevenly") << QSize(333, 111) << 1.5;
    QTest::newRow("odd, shrunk unevenly") << QSize(853, 655) << 1.25;
    QTest::newRow("odd, tripled") << QSize(41, 17) << 3.0;
    QTest::newRow("odd, a column over") << QSize(424, 45) << 1.0;
}

void tst_Imaging::jpegEdgesAtShownSize()
{
    QFETCH(QSize, picture);
    QFETCH(qreal, ratio);
    const QColor quarters[2][2] = {{QColor(220, 30, 30), QColor(30, 30, 220)}, {QColor(30, 200, 30), QColor(240, 230, 40)}};
    QImage source(picture, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            source.setPixelColor(x, y, quarters[2 * y >= picture.height()][2 * x >= picture.width()]);
    }
    const ShowArea area{QSize(423, 327), ratio};
    const QByteArray jpeg = test::makeJpeg(source, {false, false, false, 95});
    const JpegResult result = decodeJpeg(jpeg, {}, area);
    QVERIFY(result.ok());
    const QImage &shown = result.image;
    QCOMPARE(shown.size(), shownPixels(picture, area));
    // Resized as the rows come, exactly as the whole decoded picture is.
    if (jpegScaleEighths(picture, shown.size()) == 8)
        QVERIFY(shown == shrinkImage(decodeJpeg(jpeg).image, shown.size()));
    auto near = [](QRgb a, QColor b) {
        return qAbs(qRed(a) - b.red()) <= 24 && qAbs(qGreen(a) - b.green()) <= 24 && qAbs(qBlue(a) - b.blue()) <= 24;
    };
    const int right = shown.width() - 1, bottom = shown.height() - 1;
    const QPoint corners[2][2] = {{QPoint(0, 0), QPoint(right, 0)}, {QPoint(0, bottom), QPoint(right, bottom)}};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            const QPoint at = corners[row][column];
            QVERIFY2(near(shown.pixel(at), quarters[row][column]),
                     qPrintable(QStringLiteral("(%1, %2) is %3").arg(at.x()).arg(at.y()).arg(shown.pixel(at), 8, 16)));
        }
    }
    // Not shifted: three eighths across is still the left side, five
    // eighths the right.
    if (shown.width() >= 16) {
        QVERIFY(near(shown.pixel(shown.width() * 3 / 8, shown.height() / 4), quarters[0][0]));
        QVERIFY(near(shown.pixel(shown.width() * 5 / 8, shown.height() / 4), quarters[0][1]));
    }
}

// Catches: a header claiming a picture as large as the limits allow making
// the decoder allocate for it, when it is to be shown in the view (it fails
// on the missing data, having asked only for the view's pixels).
void tst_Imaging::jpegClaimingHugeSizeInTheView()
{
    const JpegResult result = decodeJpeg(test::jpegClaimingSize(8000, 5000), {}, {QSize(423, 327), 2.0});
    QCOMPARE(result.error, JpegError::Corrupt);
    QCOMPARE(result.declaredSize, QSize(8000, 5000));
    QVERIFY(result.image.isNull());
}

// Catches: a picture of one pixel, or a sliver, lost or left unwritten when
// it is resized while decoded: every device pixel it covers gets its colour.
void tst_Imaging::jpegTinyPicturesFillTheirPixels_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1x1") << QSize(1, 1) << 1.0;
    QTest::newRow("1x1 at ratio 2") << QSize(1, 1) << 2.0;
    QTest::newRow("1x1 at ratio 1.25") << QSize(1, 1) << 1.25;
    QTest::newRow("2x1 at ratio 3") << QSize(2, 1) << 3.0;
    QTest::newRow("1x700: a sliver shrunk") << QSize(1, 700) << 1.0;
    QTest::newRow("5x3 at ratio 2") << QSize(5, 3) << 2.0;
}

void tst_Imaging::jpegTinyPicturesFillTheirPixels()
{
    QFETCH(QSize, picture);
    QFETCH(qreal, ratio);
    QImage flat(picture, QImage::Format_RGB32);
    flat.fill(QColor(100, 150, 200));
    const ShowArea area{QSize(423, 327), ratio};
    const JpegResult result = decodeJpeg(test::makeJpeg(flat, {false, false, false, 95}), {}, area);
    QVERIFY(result.ok());
    QCOMPARE(result.image.size(), shownPixels(picture, area));
    for (int y = 0; y < result.image.height(); ++y) {
        for (int x = 0; x < result.image.width(); ++x) {
            const QRgb p = result.image.pixel(x, y);
            QVERIFY2(qAbs(qRed(p) - 100) <= 6 && qAbs(qGreen(p) - 150) <= 6 && qAbs(qBlue(p) - 200) <= 6,
                     qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(p, 8, 16)));
        }
    }
}

// Catches: the fast shrinking paths drifting from the plain arithmetic
// (channels swapped, a column or row off by one, the last pixels of a row
// left unwritten, reads past the row), at sizes that fill their vector
// widths exactly, leave remainders, or have a single row or column.
void tst_Imaging::shrinkFastPathsMatchReference_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("camera into the view") << QSize(704, 576) << QSize(399, 327);
    QTest::newRow("half-decoded wide camera") << QSize(640, 360) << QSize(423, 238);
    QTest::newRow("odd sizes") << QSize(37, 23) << QSize(29, 13);
    QTest::newRow("just under half") << QSize(101, 51) << QSize(51, 26);
    QTest::newRow("a third: wider steps than the fast path takes") << QSize(300, 30) << QSize(100, 10);
    QTest::newRow("same size") << QSize(33, 17) << QSize(33, 17);
    QTest::newRow("one column") << QSize(1, 9) << QSize(1, 5);
    QTest::newRow("one row") << QSize(9, 1) << QSize(5, 1);
    QTest::newRow("one pixel") << QSize(7, 7) << QSize(1, 1);
    QTest::newRow("three columns") << QSize(5, 4) << QSize(3, 3);
    // Enlarged, as the view does for a small picture at a device pixel ratio above 1.
    QTest::newRow("doubled") << QSize(368, 276) << QSize(736, 552);
    QTest::newRow("enlarged unevenly") << QSize(37, 23) << QSize(101, 64);
    QTest::newRow("wider, shorter") << QSize(40, 40) << QSize(97, 21);
    QTest::newRow("one pixel, enlarged") << QSize(1, 1) << QSize(9, 5);
}

void tst_Imaging::shrinkFastPathsMatchReference()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QImage noise(from, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < from.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < from.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = seed | 0xff000000u;
        }
    }
    const QImage expected = shrinkImageReference(noise, to);
    QCOMPARE(expected.size(), to);
    for (ShrinkInstructions set : {ShrinkInstructions::Plain, ShrinkInstructions::Sse2, ShrinkInstructions::Avx2}) {
        if (!canRun(set))
            continue;
        const QImage shrunk = shrinkImage(noise, to, set);
        QVERIFY2(shrunk == expected, qPrintable(QStringLiteral("instructions %1").arg(int(set))));
    }
}

// Catches: samples taken half a pixel off (the picture shifted), a channel
// weighed with another's weight, the rows and columns mixed up. Red rises by
// one per column and green per row, so a shrunk pixel's red and green say
// where it sampled; blue is flat and must stay so.
void tst_Imaging::shrinkSamplesAtPixelCentres()
{
    QImage ramp(256, 200, QImage::Format_RGB32);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixel(x, y, qRgb(x, y, 77));
    const QSize to(150, 130);
    const QImage shrunk = shrinkImage(ramp, to);
    // Each sample is its position rounded; on average, the position itself.
    double drift = 0;
    for (int y = 0; y < to.height(); ++y) {
        for (int x = 0; x < to.width(); ++x) {
            const double sx = (x + 0.5) * 256 / to.width() - 0.5;
            const double sy = (y + 0.5) * 200 / to.height() - 0.5;
            const QRgb c = shrunk.pixel(x, y);
            drift += (qRed(c) - sx) + (qGreen(c) - sy);
            if (qAbs(qRed(c) - sx) > 0.55 || qAbs(qGreen(c) - sy) > 0.55 || qBlue(c) != 77)
                QFAIL(qPrintable(QStringLiteral("(%1, %2) sampled (%3, %4, %5), expected about (%6, %7, 77)")
                                     .arg(x).arg(y).arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(sx).arg(sy)));
        }
    }
    QVERIFY2(qAbs(drift / (2.0 * to.width() * to.height())) < 0.05, qPrintable(QString::number(drift)));
}

// Catches: a decode nobody wants any more that runs to its end anyway,
// keeping the worker from the picture that is wanted: the flag must reach
// libjpeg in baseline and progressive pictures alike.
void tst_Imaging::decodeGivenUpEnds_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::newRow("baseline") << false;
    QTest::newRow("progressive") << true;
}

void tst_Imaging::decodeGivenUpEnds()
{
    QFETCH(bool, progressive);
    const QByteArray jpeg = test::makeJpeg(test::testPicture(640, 480), {progressive, false, false, 85});
    std::atomic<bool> cancelled(true);
    JpegLimits limits;
    limits.cancelled = &cancelled;
    const JpegResult given = decodeJpeg(jpeg, limits, {QSize(320, 240)});
    QCOMPARE(given.error, JpegError::Cancelled);
    QVERIFY(given.image.isNull());
    cancelled = false;
    QVERIFY(decodeJpeg(jpeg, limits, {QSize(320, 240)}).ok());
}

QTEST_MAIN(tst_Imaging)
#include "tst_imaging.moc"
