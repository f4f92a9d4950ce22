// The 75 cameras: the table itself, the picture-address rule, and the menus
// built from it, each item navigating the view to its own camera.
#include "catalogue/Catalogue.h"
#include "platform/Fonts.h"
#include "controls/Timer.h"
#include "support/Fixtures.h"
#include "support/TestServer.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QMenu>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace vsu;

namespace {

// The letter a caption files under: its initial after an "Avda. ", "Gta. "
// or "Pza. " prefix.
QChar headingLetter(const QString &caption)
{
    // "Pza. Cibeles" files under C, not P. A caption with none of these prefixes falls through to
    // its own first letter.
    for (const char *prefix : {"Avda. ", "Gta. ", "Pza. "}) {
        const QString p = QString::fromLatin1(prefix);
        // The size check keeps at(p.size()) inside the string: a caption that is nothing but a
        // prefix has no character there, and is filed by the prefix's own initial instead.
        if (caption.startsWith(p) && caption.size() > p.size())
            return caption.at(p.size()).toUpper();
    }
    return caption.isEmpty() ? QChar() : caption.at(0).toUpper();
}

} // namespace

// QTest runs each method once per row of the table filled by its namesake ending in _data, and the
// others once. The class has no fields, so no test depends on what another left behind. Expected
// values are written out by hand or worked out a second way here, so that the catalogue is not
// merely compared with itself.
class tst_Catalogue : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this once before the first test, so the substitutes are in place by the time a
    // TForm1 is built.
    void initTestCase() { installFontSubstitutes(); }
    void tableShape();
    void headingsFollowTheRule();
    void trickyEntries_data();
    void trickyEntries();
    void addressRule_data();
    void addressRule();
    void numberFromFileName_data();
    void numberFromFileName();
    void cameraFromAddress_data();
    void cameraFromAddress();
    void builtMenus();
    void everyItemNavigatesToItsCamera();
};

// Catches: the view and the camera server reading a picture's file name by
// different rules, or a rule that is not the inverse of the address rule.
void tst_Catalogue::numberFromFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number"); // -1: not a camera picture
    QTest::newRow("camera") << "Camara00028.jpg" << 28;
    // Zero is a valid number, so the reader must return an optional holding 0, distinct from an
    // empty one.
    QTest::newRow("zero") << "Camara00000.jpg" << 0;
    QTest::newRow("largest") << "Camara99999.jpg" << 99999;
    QTest::newRow("jpeg suffix") << "Camara00028.jpeg" << -1;
    QTest::newRow("other case") << "camara00028.JPG" << -1;
    // The number takes exactly five digits: this row and the next are one short and one over.
    QTest::newRow("four digits") << "Camara0028.jpg" << -1;
    QTest::newRow("six digits") << "Camara000028.jpg" << -1;
    // "+0028" is five characters long and would pass as 28 in a parser that accepts signs, so a
    // length check alone is not enough.
    QTest::newRow("sign") << "Camara+0028.jpg" << -1;
    QTest::newRow("prefix") << "xCamara00028.jpg" << -1;
    QTest::newRow("query-like") << "Camara00028.jpg?x" << -1;
    QTest::newRow("empty") << "" << -1;
}

void tst_Catalogue::numberFromFileName()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    const std::optional<unsigned> read = cameraNumberOf(name);
    // Rows use -1 for "no number", so a value must be present exactly when the expected number is
    // 0 or more.
    QCOMPARE(read.has_value(), number >= 0);
    if (read)
        QCOMPARE(int(*read), number);
    // Every catalogue camera's address reads back as its own number.
    for (const Camera &c : cameras()) {
        const QString address = imageAddress(QStringLiteral("http://h"), c.number);
        // The view starts just after the last slash, leaving "Camara00028.jpg" for camera 28. It
        // does not own its characters, which is why the address is held in a named variable.
        QCOMPARE(cameraNumberOf(QStringView(address).sliced(address.lastIndexOf(u'/') + 1)), std::optional(c.number));
    }
}

// Catches: a picture named after the wrong camera, or after a camera when
// its address is not the address rule's (another folder, a number the
// catalogue does not have).
void tst_Catalogue::cameraFromAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("caption"); // empty: no camera
    QTest::newRow("the rule's") << "http://h/camaras/images/real/Camara00028.jpg" << "Pza. Cibeles";
    // Server, port and scheme play no part in the match; only the path decides.
    QTest::newRow("another server, a port") << "http://127.0.0.1:8075/camaras/images/real/Camara00001.jpg"
                                            << "Pza. Castilla (1)";
    QTest::newRow("an approach road") << "https://h/camaras/images/real/Camara00316.jpg" << "N-II Barcelona";
    // The query is not part of a URL's path, so it does no harm here, whereas the bare file name
    // "Camara00028.jpg?x" is refused in numberFromFileName.
    QTest::newRow("with a query") << "http://h/camaras/images/real/Camara00028.jpg?t=1" << "Pza. Cibeles";
    // Well formed, but 12 is the one number between 1 and 69 that the table skips.
    QTest::newRow("not in the catalogue") << "http://h/camaras/images/real/Camara00012.jpg" << "";
    QTest::newRow("another folder") << "http://h/otras/Camara00028.jpg" << "";
    // The path ends like a real one, so a plain search for the ending "camaras/images/real/" would
    // wrongly accept it.
    QTest::newRow("a folder named like it") << "http://h/xcamaras/images/real/Camara00028.jpg" << "";
    QTest::newRow("another file") << "http://h/camaras/images/real/Camara00028.png" << "";
    QTest::newRow("a local page") << "file:///ayuda/Ayuda.htm" << "";
}

void tst_Catalogue::cameraFromAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, caption);
    // The result is null when no camera matches, otherwise a pointer to the table's own entry: the
    // loop below compares it with the entry's address, so a copy would fail.
    const Camera *camera = cameraOfAddress(QUrl(address));
    // A null QString compares equal to the empty caption of the rows that expect no camera.
    QCOMPARE(camera ? QString::fromUtf8(camera->caption) : QString(), caption);
    // Every camera's own address names it.
    for (const Camera &c : cameras())
        QCOMPARE(cameraOfAddress(QUrl(imageAddress(QStringLiteral("http://h"), c.number))), &c);
}

// Catches: a lost, doubled or misfiled camera.
void tst_Catalogue::tableShape()
{
    const auto all = cameras();
    QCOMPARE(all.size(), std::size_t(75));
    QMap<CameraGroup, int> sizes;
    QSet<unsigned> numbers, city, approach;
    QSet<QString> items;
    int lastGroup = 0;
    for (const Camera &c : all) {
        ++sizes[c.group];
        // Equal neighbours are allowed but a step back is not, so each group forms one unbroken
        // run in the table.
        QVERIFY2(int(c.group) >= lastGroup, c.caption); // groups in menu order
        lastGroup = int(c.group);
        numbers.insert(c.number);
        items.insert(QString::fromLatin1(c.item));
        (c.group == CameraGroup::Accesos ? approach : city).insert(c.number);
        // Approach roads, and only they, carry no heading letter; builtMenus relies on the null
        // character to put no headings in their menu.
        QCOMPARE(c.group == CameraGroup::Accesos, c.heading == '\0');
    }
    // The five sizes add up to the total: 6 + 29 + 10 + 23 + 7 = 75.
    QCOMPARE(sizes[CameraGroup::Avenidas], 6);
    QCOMPARE(sizes[CameraGroup::Vias], 29);
    QCOMPARE(sizes[CameraGroup::Glorietas], 10);
    QCOMPARE(sizes[CameraGroup::Plazas], 23);
    QCOMPARE(sizes[CameraGroup::Accesos], 7);
    // A set drops repeats, so 75 members from 75 entries means that no number, and below no item
    // name, occurs twice.
    QCOMPARE(numbers.size(), 75);
    QCOMPARE(items.size(), 75);
    // The city cameras are 1 to 69 without 12, which makes 68, the sum of the first four groups.
    QSet<unsigned> expectedCity;
    for (unsigned n = 1; n <= 69; ++n)
        if (n != 12)
            expectedCity.insert(n);
    QCOMPARE(city, expectedCity);
    QCOMPARE(approach, (QSet<unsigned>{301, 305, 307, 308, 314, 315, 316}));
}

// Catches: an entry filed under the wrong letter, or headings out of order.
void tst_Catalogue::headingsFollowTheRule()
{
    QMap<CameraGroup, QString> letters;
    for (const Camera &c : cameras()) {
        if (c.group == CameraGroup::Accesos)
            continue;
        QCOMPARE(QChar(QLatin1Char(c.heading)), headingLetter(QString::fromUtf8(c.caption)));
        QString &seen = letters[c.group];
        // A letter is added only when it differs from the last one, so captions under B, B, C give
        // "BC". Entries out of order, such as A, B, A, give "ABA" and no longer match the heading
        // names.
        if (seen.isEmpty() || seen.back() != QLatin1Char(c.heading))
            seen += QLatin1Char(c.heading);
    }
    // One heading name per letter run, in the same order.
    for (CameraGroup g : {CameraGroup::Avenidas, CameraGroup::Vias, CameraGroup::Glorietas, CameraGroup::Plazas}) {
        const auto names = headingItems(g);
        // The sizes are compared first because a failed QCOMPARE leaves the test, which keeps the
        // index below within the letters.
        QCOMPARE(qsizetype(names.size()), letters[g].size());
        for (std::size_t i = 0; i < names.size(); ++i)
            QCOMPARE(QChar(QLatin1Char(names[i][0])), letters[g].at(qsizetype(i)));
    }
    QCOMPARE(letters[CameraGroup::Vias], QStringLiteral("ABCGMOPRSTV"));
}

void tst_Catalogue::trickyEntries_data()
{
    // The item is the menu action's object name. It cannot be worked out from the caption, since
    // letters may be missing: "Torre España" is "orreEspaa1".
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<unsigned>("number");
    QTest::newRow("O´Donell") << "ODonell1" << QStringLiteral("O´Donell") << 41u;
    QTest::newRow("Torre España") << "orreEspaa1" << QStringLiteral("Torre España") << 42u;
    QTest::newRow("Torre de Control (1)") << "orredeControl11" << QStringLiteral("Torre de Control (1)") << 53u;
    QTest::newRow("Torre de Control (2)") << "orredeControl21" << QStringLiteral("Torre de Control (2)") << 54u;
    QTest::newRow("Pza. Castilla (1)") << "PzaCastilla11" << QStringLiteral("Pza. Castilla (1)") << 1u;
    QTest::newRow("Pza. Castilla (2)") << "PzaCastilla21" << QStringLiteral("Pza. Castilla (2)") << 2u;
    QTest::newRow("Yagüe") << "BravoMurilloGeneralYage1" << QStringLiteral("Bravo Murillo/General Yagüe") << 63u;
    QTest::newRow("Dr. Marañón") << "PzaDrMaran1" << QStringLiteral("Pza. Dr. Marañón") << 13u;
    QTest::newRow("M-500") << "M5001" << QStringLiteral("M-500") << 314u;
}

// Catches: a caption mangled on its way (accents, the acute of O´Donell) or
// numbers swapped between twin cameras.
void tst_Catalogue::trickyEntries()
{
    QFETCH(QString, item);
    QFETCH(QString, caption);
    QFETCH(unsigned, number);
    const auto all = cameras();
    const auto it = std::find_if(all.begin(), all.end(), [&](const Camera &c) { return item == QLatin1String(c.item); });
    // Must come before the iterator is read: an unknown item gives end(), which may not be
    // dereferenced.
    QVERIFY(it != all.end());
    QCOMPARE(QString::fromUtf8(it->caption), caption);
    QCOMPARE(it->number, number);
}

void tst_Catalogue::addressRule_data()
{
    // The column is unsigned, so the rows need the u suffix: QTest requires the type of each value
    // to match its column.
    QTest::addColumn<unsigned>("number");
    QTest::addColumn<QString>("address");
    // The number is padded with zeros to five digits: 28 becomes 00028 and 314 becomes 00314.
    QTest::newRow("28") << 28u << "http://camaras.example.net/camaras/images/real/Camara00028.jpg";
    QTest::newRow("314") << 314u << "http://camaras.example.net/camaras/images/real/Camara00314.jpg";
    QTest::newRow("1") << 1u << "http://camaras.example.net/camaras/images/real/Camara00001.jpg";
}

// Catches: padding or path wrong in the picture address.
void tst_Catalogue::addressRule()
{
    QFETCH(unsigned, number);
    QFETCH(QString, address);
    QCOMPARE(imageAddress(QStringLiteral("http://camaras.example.net"), number), address);
}

// Catches: menus out of table order, headings enabled or misplaced, camera
// items disabled.
void tst_Catalogue::builtMenus()
{
    // Declared before the form so that it is destroyed after it, and the help pages outlast the
    // window that uses them.
    QTemporaryDir dir;
    TForm1 form(test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(dir)), {test::quickLimits()});
    const QList<QPair<const char *, CameraGroup>> menus{{"Avenidas1", CameraGroup::Avenidas},
                                                        {"Calles1", CameraGroup::Vias},
                                                        {"Glorietas1", CameraGroup::Glorietas},
                                                        {"Plazas1", CameraGroup::Plazas},
                                                        {"Accesos1", CameraGroup::Accesos}};
    for (const auto &[name, group] : menus) {
        const QMenu *menu = form.findChild<QMenu *>(QString::fromLatin1(name));
        QVERIFY(menu);
        QStringList expected;
        const auto headings = headingItems(group);
        // Index of the next unused heading name. It moves on once per letter run, and
        // headingsFollowTheRule checks that there is one name for each run.
        std::size_t next = 0;
        char letter = 0;
        for (const Camera &c : cameras()) {
            if (c.group != group)
                continue;
            // A heading precedes the first camera of each letter run. The letter starts at 0 for
            // every menu, so the first camera with a heading always opens one.
            if (c.heading && c.heading != letter) {
                letter = c.heading;
                expected << QStringLiteral("%1=%2 (off)").arg(QLatin1String(headings[next++])).arg(QLatin1Char(letter));
            }
            expected << QStringLiteral("%1=%2").arg(QLatin1String(c.item), QString::fromUtf8(c.caption));
        }
        QStringList actual;
        for (const QAction *a : menu->actions())
            actual << a->objectName() + u'=' + a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        // Comparing whole lists catches a missing, extra or misplaced entry as well as a wrong
        // name, text or enabled state.
        QCOMPARE(actual, expected);
    }
    QCOMPARE(form.findChild<QAction *>(QStringLiteral("A1"))->text(), QStringLiteral("A"));
    QCOMPARE(form.findChild<QAction *>(QStringLiteral("V1"))->text(), QStringLiteral("V"));
}

// Catches: an item wired to another camera's address, or a click that
// changes anything besides the view.
void tst_Catalogue::everyItemNavigatesToItsCamera()
{
    test::TestServer server;
    // All the cameras share one small picture; they are told apart by the path requested, not by
    // what is shown.
    const QByteArray jpeg = test::makeJpeg(test::testPicture(32, 24));
    for (const Camera &c : cameras()) {
        test::Reply r;
        r.body = jpeg;
        server.setReply("/camaras/images/real/Camara" + cameraNumberText(c.number).toLatin1() + ".jpg", r);
    }
    QTemporaryDir dir;
    TForm1 form(test::testSettings(server.base(), test::installHelpPages(dir)), {test::quickLimits()});
    // The spy is attached and the clicks begin only once Timer1 is on, so completions signalled
    // before that are not counted.
    QTRY_VERIFY(form.Timer1->enabled());
    QSignalSpy completes(form.WebBrowser1, &WebBrowser::downloadComplete);
    for (const Camera &c : cameras()) {
        QAction *item = form.findChild<QAction *>(QString::fromLatin1(c.item));
        QVERIFY(item);
        const QString text = item->text();
        const int before = completes.count();
        item->trigger();
        // Loading is asynchronous, so this runs the event loop until the count rises by one.
        // Finishing each download before the next click also ensures that the server's last
        // request belongs to this camera.
        QTRY_COMPARE(completes.count(), before + 1);
        // The padding is written out here instead of calling cameraNumberText, which named the
        // replies above, so a mistake in that function cannot hide itself.
        const QString path = QStringLiteral("/camaras/images/real/Camara%1.jpg").arg(c.number, 5, 10, QLatin1Char('0'));
        QCOMPARE(QString::fromLatin1(server.requests().back().path), path);
        QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
        QCOMPARE(item->text(), text);
        QVERIFY(!item->isChecked());
        QCOMPARE(form.windowTitle(), TForm1::caption());
    }
    // One request per click and no more: neither start-up nor a timer has asked this server for
    // anything else.
    QCOMPARE(server.requests().size(), 75);
    // The camera already shown: a new download.
    form.findChild<QAction *>(QStringLiteral("NVExtremadura1"))->trigger();
    // Waits, because the request reaches the server only after the click has returned.
    QTRY_COMPARE(server.requests().size(), 76);
}

QTEST_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
