// The network room without a window: what a server's page is rebuilt into
// before the view lays anything out.
#include "net/Curl.h"
#include "net/FetchLimits.h"
#include "net/HttpGet.h"
#include "net/Loader.h"
#include "net/PageRebuild.h"
#include "net/Response.h"
#include "net/SystemProxy.h"
#include "support/FaultCases.h"
#include "support/Fixtures.h"
#include "support/PageGrammar.h"
#include "support/TestServer.h"
#include "viewer/FailureText.h"

#include <QtTest>

using namespace vsu;

namespace {

constexpr QChar kLineBreak(0x2028);
constexpr QChar kBreakHere(0x200B);

// The page's text as a reader meets it: one line per block, "|" for a break
// inside a block, the invisible break opportunities left out.
QString readable(const RebuiltPage &page)
{
    QStringList lines;
    for (const PageBlock &block : page.blocks) {
        QString line;
        for (const PageRun &run : block.runs)
            line += run.text;
        line.replace(kLineBreak, u'|');
        line.remove(kBreakHere);
        lines << line;
    }
    return lines.join(u'\n');
}

bool isBreak(QChar c)
{
    return c == u' ' || c == u'\t' || c == kLineBreak || c == kBreakHere;
}

// Every promise the rebuilt page makes, checked; the first one broken, in words.
QString brokenCap(const RebuiltPage &page, const PageCaps &caps)
{
    qsizetype lines = page.blocks.size();
    QHash<int, qsizetype> tableLines;
    for (const PageBlock &block : page.blocks) {
        qsizetype breaks = 0;
        for (const PageRun &run : block.runs)
            breaks += run.text.count(kLineBreak);
        lines += breaks;
        if (block.table >= 0 && (tableLines[block.table] += 1 + breaks) > caps.maxTableLines)
            return QStringLiteral("table %1 of more than %2 lines").arg(block.table).arg(caps.maxTableLines);
    }
    if (lines > caps.maxLines)
        return QStringLiteral("%1 blocks and breaks").arg(lines);
    if (page.tables.size() > caps.maxTables)
        return QStringLiteral("%1 tables").arg(page.tables.size());
    if (page.title.size() > 200)
        return QStringLiteral("a title of %1").arg(page.title.size());
    for (const PageTable &table : page.tables) {
        if (table.rows > caps.maxTableRows || table.columns > caps.maxTableColumns)
            return QStringLiteral("a table of %1 x %2").arg(table.rows).arg(table.columns);
    }
    qsizetype characters = 0;
    QHash<int, qsizetype> tableCharacters;
    QList<int> tablesSeen;
    int lastTable = -1;
    for (const PageBlock &block : page.blocks) {
        if (block.kind == PageBlock::ListItem
            && (block.level < 1 || block.level > caps.maxListDepth || block.list < 0 || block.list >= page.lists.size()))
            return QStringLiteral("a list item at depth %1 of list %2").arg(block.level).arg(block.list);
        if (block.kind != PageBlock::Heading && block.level > caps.maxListDepth)
            return QStringLiteral("an indent of %1").arg(block.level);
        if (block.table >= 0) {
            if (block.table >= page.tables.size())
                return QStringLiteral("a block in table %1").arg(block.table);
            const PageTable &table = page.tables[block.table];
            if (block.row < 0 || block.row >= table.rows || block.column < 0 || block.column >= table.columns)
                return QStringLiteral("a block in cell %1,%2 of a %3 x %4 table")
                    .arg(block.row).arg(block.column).arg(table.rows).arg(table.columns);
            if (block.table != lastTable && tablesSeen.contains(block.table))
                return QStringLiteral("table %1's blocks apart").arg(block.table);
            tablesSeen << block.table;
        }
        lastTable = block.table;
        if (block.runs.size() > caps.maxRunsPerBlock)
            return QStringLiteral("a block of %1 runs").arg(block.runs.size());
        qsizetype word = 0;
        for (const PageRun &run : block.runs) {
            characters += run.text.size();
            if (block.table >= 0 && (tableCharacters[block.table] += run.text.size()) > caps.maxTableCharacters)
                return QStringLiteral("table %1 of more than %2 characters").arg(block.table).arg(caps.maxTableCharacters);
            for (const QChar c : run.text) {
                word = isBreak(c) ? 0 : word + 1;
                if (word > caps.maxWordCharacters)
                    return QStringLiteral("a word of more than %1 characters").arg(caps.maxWordCharacters);
            }
            if (!run.href.isEmpty()) {
                const QString scheme = QUrl(run.href).scheme().toLower();
                if (!scheme.isEmpty() && scheme != u"http" && scheme != u"https" && scheme != u"mailto")
                    return QStringLiteral("a link to %1").arg(run.href);
            }
        }
    }
    if (characters != page.characters)
        return QStringLiteral("%1 characters counted as %2").arg(characters).arg(page.characters);
    if (characters > caps.maxCharacters)
        return QStringLiteral("%1 characters").arg(characters);
    return {};
}

PageCaps tightCaps()
{
    PageCaps caps;
    caps.maxCharacters = 3000;
    caps.maxLines = 12;
    caps.maxTableLines = 6;
    caps.maxRunsPerBlock = 4;
    caps.maxTableCharacters = 100;
    caps.maxWordCharacters = 6;
    caps.maxListDepth = 2;
    caps.maxTables = 1;
    caps.maxTableRows = 3;
    caps.maxTableColumns = 2;
    return caps;
}

} // namespace

class tst_Net : public QObject {
    Q_OBJECT
private slots:
    void rebuiltText_data();
    void rebuiltText();
    void shapesKept();
    void links_data();
    void links();
    void unreadablePages_data();
    void unreadablePages();
    void randomPagesHoldTheCaps_data();
    void randomPagesHoldTheCaps();
    void hostileShapesHoldTheCaps_data();
    void hostileShapesHoldTheCaps();
    void serverPagesRebuiltHelpPagesNot();

    void failureWords();
    void eachRedirectGetsItsOwnProxy();
    void secureFailureNamesTheRule_data();
    void secureFailureNamesTheRule();
    void desktopProxyInLibcurlsForm_data();
    void desktopProxyInLibcurlsForm();
    void libcurlVersion();
    void withoutLibcurl();
};

// Catches: text lost, doubled or garbled on the way through the tokenizer:
// entities, whitespace, comments, scripts and styles, broken markup.
void tst_Net::rebuiltText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("paragraphs") << "<p>Uno</p><p>Dos  y\n tres</p>" << "Uno\nDos y tres";
    QTest::newRow("entities") << "<p>a &amp; b &lt;c&gt; &aacute;&#241;&#x41; &copy</p>" << "a & b <c> áñA &copy";
    QTest::newRow("unknown and broken entities") << "&nope; &#; &#xZ; &#0; &#1114112;" << "&nope; &#; &#xZ; \uFFFD \uFFFD";
    QTest::newRow("comments") << "a<!-- <p>b</p> -->c<!-- never closed <p>d" << "ac";
    QTest::newRow("scripts and styles") << "<script>x<p>y</p></script >a<style>p{}</style>b<SCRIPT>" << "ab";
    QTest::newRow("script end in a string") << "<script>var s='</scr'+'ipt>';</script>z" << "z";
    QTest::newRow("title is not text") << "<title>El &amp; título</title><p>cuerpo" << "cuerpo";
    QTest::newRow("angles that are not tags") << "1 < 2 and 3 > 2 <- <3" << "1 < 2 and 3 > 2 <- <3";
    QTest::newRow("tag cut off at the end") << "antes<p class='x" << "antes";
    QTest::newRow("line breaks") << "uno<br>dos<br/><br>tres</br>" << "uno|dos||tres|";
    QTest::newRow("preformatted keeps spaces") << "<pre>\n  a  b\n c</pre>d" << "  a  b| c\nd";
    QTest::newRow("textarea and xmp") << "<textarea>&lt;b&gt; x</textarea><xmp><b>y</b></xmp>" << "<b> x\n<b>y</b>";
    QTest::newRow("plaintext to the end") << "a<plaintext><p>b</p>" << "a\n<p>b</p>";
    QTest::newRow("picture words") << "<img src='x.png' alt='Cámara &amp; vía'><img src=y>" << "Cámara & vía";
    QTest::newRow("long word broken") << QString(40, u'x') << QString(40, u'x');
    QTest::newRow("controls dropped")
        << QString(QStringLiteral("Una línea de texto con dos caracteres de control: a") + QChar(1) + u'b' + QChar(0x7f) + u'c')
        << "Una línea de texto con dos caracteres de control: abc";
}

void tst_Net::rebuiltText()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    const PageRebuildResult result = rebuildPage(html, PageCaps{});
    QVERIFY(result.readable);
    QCOMPARE(readable(result.page), text);
    QCOMPARE(brokenCap(result.page, PageCaps{}), QString());
}

// Catches: the shapes a page may keep coming out wrong: heading levels,
// list depth and order, preformatted blocks, cells in the wrong place, a
// table inside a cell escaping it, spans honoured.
void tst_Net::shapesKept()
{
    const QString html = QStringLiteral(
        "<title> Aviso   del servidor </title><h2>Título</h2>"
        "<ol><li>uno<ul><li>dos<ul><li>tres<ul><li>cuatro</li></ul></li></ul></li></ul></li></ol>"
        "<pre>fijo</pre>"
        "<table><tr><th colspan=9999>A</th><td rowspan=50>B</td></tr>"
        "<tr><td>C<table><tr><td>D</td><td>E</td></tr></table>F</td></tr></table>después");
    const RebuiltPage page = rebuildPage(html, PageCaps{}).page;
    QCOMPARE(page.title, QStringLiteral("Aviso del servidor"));
    QCOMPARE(readable(page), QStringLiteral("Título\nuno\ndos\ntres\ncuatro\nfijo\nA\nB\nC\nD E\nF\ndespués"));
    const QList<PageBlock> &b = page.blocks;
    QCOMPARE(b[0].kind, PageBlock::Heading);
    QCOMPARE(int(b[0].level), 2);
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(b[i].kind, PageBlock::ListItem);
    QCOMPARE(int(b[1].level), 1);
    QCOMPARE(int(b[2].level), 2);
    QCOMPARE(int(b[3].level), 3);
    QCOMPARE(int(b[4].level), 3); // deeper lists join the deepest kept one
    QCOMPARE(b[4].list, b[3].list);
    QVERIFY(page.lists[b[1].list].ordered);
    QVERIFY(!page.lists[b[2].list].ordered);
    QCOMPARE(b[5].kind, PageBlock::Preformatted);
    QVERIFY(b[5].runs[0].style & PageRun::Fixed);
    QCOMPARE(page.tables.size(), 1);
    QCOMPARE(page.tables[0].rows, 2);
    QCOMPARE(page.tables[0].columns, 2);
    const QList<std::tuple<int, int, int>> cells = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < cells.size(); ++i) {
        const PageBlock &cell = b[6 + i];
        QCOMPARE(std::make_tuple(cell.table, cell.row, cell.column), cells[i]);
    }
    QVERIFY(b[6].runs[0].style & PageRun::Bold); // a header cell
    QCOMPARE(b.last().table, -1);
}

// Catches: a link that could reach a local file or run something when
// clicked, or a good link lost.
void tst_Net::links_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("kept");
    QTest::newRow("http") << "http://example.org/a?b=1&amp;c=2" << "http://example.org/a?b=1&c=2";
    QTest::newRow("https upper case") << "HTTPS://example.org/" << "HTTPS://example.org/";
    QTest::newRow("mail") << "mailto:alguien@example.org" << "mailto:alguien@example.org";
    QTest::newRow("relative") << "otra.html" << "otra.html";
    QTest::newRow("fragment") << "#arriba" << "#arriba";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("script") << " javascript:alert(1)" << "";
    QTest::newRow("data") << "data:text/html,x" << "";
    QTest::newRow("windows share") << "\\\\servidor\\x" << "";
    QTest::newRow("ftp") << "ftp://example.org/" << "";
}

void tst_Net::links()
{
    QFETCH(QString, href);
    QFETCH(QString, kept);
    const RebuiltPage page = rebuildPage(QStringLiteral("<p>a <a href=\"%1\">enlace</a> b</p>").arg(href), PageCaps{}).page;
    QCOMPARE(readable(page), QStringLiteral("a enlace b"));
    const QList<PageRun> &runs = page.blocks[0].runs;
    QCOMPARE(runs.size(), kept.isEmpty() ? 1 : 3);
    if (!kept.isEmpty()) {
        QCOMPARE(runs[1].text, QStringLiteral("enlace"));
        QCOMPARE(runs[1].href, kept);
        QVERIFY(runs[2].href.isEmpty());
    }
}

// Catches: binary data shown as a page of garbage, or a real page with a
// stray control refused.
void tst_Net::unreadablePages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::newRow("page with one stray control") << QString(QStringLiteral("<p>") + QString(200, u'a') + QChar(1)) << true;
    QTest::newRow("zeros") << QString(300, QChar(0)) << false;
    QTest::newRow("undecodable bytes") << QString::fromUtf8(QByteArray(400, '\xff')) << false;
    QTest::newRow("empty") << QString() << true;
}

void tst_Net::unreadablePages()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QCOMPARE(rebuildPage(text, PageCaps{}).readable, readable);
}

// Catches: any page within the size cap whose rebuilt document breaks one of
// the caps the view's cost rests on: pages generated from a grammar of
// costly constructs, with the program's caps and with tight ones that every
// page reaches.
void tst_Net::randomPagesHoldTheCaps_data()
{
    QTest::addColumn<bool>("tight");
    QTest::newRow("the program's caps") << false;
    QTest::newRow("tight caps") << true;
}

void tst_Net::randomPagesHoldTheCaps()
{
    QFETCH(bool, tight);
    const PageCaps caps = tight ? tightCaps() : PageCaps{};
    QSet<QString> reached;
    for (quint32 seed = 1; seed <= 300; ++seed) {
        const QByteArray html = test::randomPage(seed, seed % 3 == 0 ? 64 * 1024 : 4 * 1024);
        QVERIFY(html.size() <= 64 * 1024);
        const PageRebuildResult result = rebuildPage(QString::fromUtf8(html), caps);
        QVERIFY2(result.readable, qPrintable(QStringLiteral("seed %1").arg(seed)));
        const RebuiltPage &page = result.page;
        const QString broken = brokenCap(page, caps);
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(broken)));
        if (page.cut)
            reached << QStringLiteral("characters");
        qsizetype lines = page.blocks.size();
        for (const PageBlock &block : page.blocks) {
            for (const PageRun &run : block.runs)
                lines += run.text.count(kLineBreak);
        }
        if (lines == caps.maxLines)
            reached << QStringLiteral("lines");
        if (page.tables.size() == caps.maxTables)
            reached << QStringLiteral("tables");
        for (const PageTable &table : page.tables) {
            if (table.rows == caps.maxTableRows)
                reached << QStringLiteral("rows");
            if (table.columns == caps.maxTableColumns)
                reached << QStringLiteral("columns");
        }
        for (const PageBlock &block : page.blocks) {
            if (block.kind == PageBlock::ListItem && block.level == caps.maxListDepth)
                reached << QStringLiteral("list depth");
        }
    }
    if (tight) { // every cap was really put to the test
        QStringList all = reached.values();
        all.sort();
        QCOMPARE(all.join(u','), QStringLiteral("characters,columns,lines,list depth,rows,tables"));
    }
}

// Catches: a construct built to defeat one cap (rows, cells, depth, words,
// breaks, runs) that slips through it.
void tst_Net::hostileShapesHoldTheCaps_data()
{
    QTest::addColumn<QString>("html");
    auto repeated = [](const char *piece, int times) { return QString::fromLatin1(piece).repeated(times); };
    QTest::newRow("cells spanning thousands") << repeated("<td colspan=20480 width=99999>c</td>", 1500);
    QTest::newRow("ten thousand rows") << "<table>" + repeated("<tr><td>x</td></tr>", 3000);
    QTest::newRow("tables in tables") << repeated("<table><tr><td>x", 3000);
    QTest::newRow("table after table") << repeated("<table><tr><td>x</td></tr></table>", 1500);
    QTest::newRow("lists in lists") << repeated("<ul><li>x", 8000);
    QTest::newRow("paragraphs") << repeated("<p>a", 16000);
    QTest::newRow("breaks") << repeated("<br>", 12000);
    QTest::newRow("styles on every letter") << repeated("<b>a</b><i>b</i><a href=x>c</a>", 2000);
    QTest::newRow("one long word") << QString(64000, u'w');
    QTest::newRow("long preformatted line") << "<pre>" + QString(64000, u'p');
    QTest::newRow("unclosed quote") << "<p title='" + QString(64000, u'>');
    QTest::newRow("unended comment") << "<!--" + repeated("<table>", 9000);
    QTest::newRow("headings in cells") << "<table>" + repeated("<tr><td><h1>x<td><pre>y<li>z", 2000);
}

void tst_Net::hostileShapesHoldTheCaps()
{
    QFETCH(QString, html);
    for (const PageCaps &caps : {PageCaps{}, tightCaps()}) {
        const RebuiltPage page = rebuildPage(html, caps).page;
        const QString broken = brokenCap(page, caps);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
}

// Catches: a server's page reaching the view as markup, or our own help
// page rebuilt (and so losing its pictures and looks).
void tst_Net::serverPagesRebuiltHelpPagesNot()
{
    const QByteArray html = "<html><body><table><tr><td colspan=99>celda</td></tr></table></body></html>";
    Response server{QUrl(QStringLiteral("http://127.0.0.1/x.jpg")), 200, "text/html", html, {}};
    const Interpretation fromServer = interpretResponse(server, FetchLimits{});
    QCOMPARE(fromServer.kind, Interpretation::Page);
    QVERIFY(fromServer.html.isEmpty());
    QCOMPARE(readable(fromServer.page), QStringLiteral("celda"));

    Response local{QUrl::fromLocalFile(QStringLiteral("/ayuda/InicioVsU.htm")), 0, {}, html, {}};
    const Interpretation fromHelp = interpretResponse(local, FetchLimits{});
    QCOMPARE(fromHelp.kind, Interpretation::Page);
    QCOMPARE(fromHelp.html, QString::fromUtf8(html));

    Response binary = server;
    binary.body = QByteArray(3000, '\0');
    const Interpretation unreadable = interpretResponse(binary, FetchLimits{});
    QCOMPARE(unreadable.kind, Interpretation::Failed);
    QCOMPARE(unreadable.error.kind, LoadFailure::UnreadablePage);
}

// Catches: words that blame the wrong party: the server for what its proxy
// did, the first server for what the one it redirected to did, a redirect
// for an answer that was not HTTP, the server for a proxy lookup that never
// ended; and a compressed body waited for to its end.
void tst_Net::failureWords()
{
    using test::Reply;
    test::TestServer first;
    test::TestServer second;
    const QString refusing = QStringLiteral("127.0.0.1:%1").arg(test::closedPort());
    const QString secondName = QStringLiteral("127.0.0.1:%1").arg(QUrl(second.base()).port());
    const QString firstName = QStringLiteral("127.0.0.1:%1").arg(QUrl(first.base()).port());
    const QByteArray behindProxy = "http://127.0.0.1:9/c.jpg"; // never reached: the proxy answers
    auto reply = [](int status, Reply::Mode mode = Reply::Mode::Normal) {
        Reply r;
        r.status = status;
        r.body = QByteArray(5000, 'x');
        r.mode = mode;
        return r;
    };
    Reply compressed = reply(200, Reply::Mode::StallMidBody);
    compressed.headers = {{"Content-Encoding", "gzip"}};

    struct Case {
        const char *name;
        QByteArray path;         // on the first server
        Reply answer;
        QString address;
        QByteArray proxy;        // libcurl's form; "never" for a lookup that never answers
        QString words;
    };
    const QList<Case> cases = {
        {"proxy asks for credentials", behindProxy, reply(407), QString::fromLatin1(behindProxy), first.base().toLatin1(),
         QStringLiteral("Error de red con el proxy «%1» (el proxy pide una identificación).").arg(firstName)},
        {"proxy never answers", behindProxy, reply(200, Reply::Mode::StallBeforeHeaders), QString::fromLatin1(behindProxy),
         first.base().toLatin1(), QStringLiteral("El proxy «%1» no ha respondido a tiempo.").arg(firstName)},
        {"proxy answers junk", behindProxy, reply(200, Reply::Mode::Garbage), QString::fromLatin1(behindProxy),
         first.base().toLatin1(), QStringLiteral("Error de red con el proxy «%1» (la respuesta no es HTTP).").arg(firstName)},
        {"proxy refuses", {}, Reply{}, QString::fromLatin1(behindProxy), "http://" + refusing.toLatin1(),
         QStringLiteral("El proxy «%1» ha rechazado la conexión.").arg(refusing)},
        {"redirect to a server that refuses", "/c.jpg", test::redirectTo("http://" + refusing.toLatin1() + "/x.jpg"),
         first.url(QStringLiteral("/c.jpg")), {}, QStringLiteral("El servidor «%1» ha rechazado la conexión.").arg(refusing)},
        {"redirect then not HTTP", "/c.jpg", test::redirectTo(second.url(QStringLiteral("/x.jpg")).toLatin1()),
         first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("Error de red con el servidor «%1» (la respuesta no es HTTP).").arg(secondName)},
        {"compressed body", "/c.jpg", compressed, first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("El servidor ha enviado datos comprimidos en lugar de una imagen JPEG.")},
        {"proxy lookup never ends", {}, Reply{}, first.url(QStringLiteral("/c.jpg")), "never",
         QStringLiteral("No se ha podido leer a tiempo la configuración del proxy del escritorio.")},
    };
    second.setReply("/x.jpg", reply(200, Reply::Mode::Garbage));
    for (const Case &c : cases) {
        if (!c.path.isEmpty())
            first.setReply(c.path, c.answer);
        FetchLimits limits = test::quickLimits();
        limits.inactivityMs = 400;
        limits.proxyLookupMs = 300;
        const QByteArray proxy = c.proxy;
        Loader loader(limits, nullptr, [proxy](const QUrl &, QObject *, std::function<void(QByteArray)> answer) {
            if (proxy != "never")
                answer(proxy);
        });
        QSignalSpy finished(&loader, &Loader::finished);
        LoadRequest request;
        request.url = QUrl(c.address);
        loader.load(request);
        QVERIFY2(finished.wait(3000), c.name);
        const LoadResult result = finished.at(0).at(0).value<LoadResult>();
        QCOMPARE(result.what.kind, Interpretation::Failed);
        QVERIFY2(failureText(result.what.error, request.url) == c.words,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), failureText(result.what.error, request.url))));
    }
}

// Catches: a redirect to another host sent through the first address's proxy
// (a desktop rule that routes hosts differently not applied to it), or the
// redirect's own limits lost now that the loader follows redirects itself.
void tst_Net::eachRedirectGetsItsOwnProxy()
{
    test::TestServer first;
    test::TestServer second;
    second.setReply("/x.jpg", test::jpegReply(test::makeJpeg(test::testPicture(64, 48))));
    first.setReply("/c.jpg", test::redirectTo(second.url(QStringLiteral("/x.jpg")).toLatin1()));
    first.setReply("/loop.jpg", test::redirectTo("/loop.jpg"));
    first.setReply("/down.jpg", test::redirectTo("http://127.0.0.1:1/x.jpg"));
    QList<QUrl> asked;
    Loader loader(test::quickLimits(), nullptr, [&asked](const QUrl &url, QObject *, std::function<void(QByteArray)> answer) {
        asked << url;
        answer({});
    });
    QSignalSpy finished(&loader, &Loader::finished);
    const auto load = [&](const QUrl &url) {
        LoadRequest request;
        request.url = url;
        loader.load(request);
        if (!finished.wait(3000))
            return LoadResult{};
        return finished.takeFirst().at(0).value<LoadResult>();
    };

    const LoadResult redirected = load(QUrl(first.url(QStringLiteral("/c.jpg"))));
    QCOMPARE(redirected.what.kind, Interpretation::Image);
    QCOMPARE(asked, (QList<QUrl>{QUrl(first.url(QStringLiteral("/c.jpg"))), QUrl(second.url(QStringLiteral("/x.jpg")))}));

    asked.clear();
    const LoadResult loop = load(QUrl(first.url(QStringLiteral("/loop.jpg"))));
    QCOMPARE(loop.what.error.kind, LoadFailure::TooManyRedirects);
    QCOMPARE(first.count("/loop.jpg"), test::quickLimits().maxRedirects + 1);

    // Where a redirect may lead.
    const struct {
        const char *from;
        const char *to;
        bool follows;
    } rules[] = {
        {"http://a.example/c.jpg", "http://b.example/x.jpg", true},
        {"http://a.example/c.jpg", "https://b.example/x.jpg", true},
        {"https://a.example/c.jpg", "https://b.example/x.jpg", true},
        {"https://a.example/c.jpg", "http://a.example/c.jpg", false},
        {"HTTPS://a.example/c.jpg", "HTTP://b.example/x.jpg", false},
        {"http://a.example/c.jpg", "file:///etc/hostname", false},
        {"http://a.example/c.jpg", "ftp://a.example/c.jpg", false},
        {"http://a.example/c.jpg", "http:///sin-servidor", false},
    };
    for (const auto &rule : rules)
        QVERIFY2(mayFollow(QUrl(QLatin1String(rule.from)), QUrl(QLatin1String(rule.to))) == rule.follows, rule.to);
}

// Catches: every failed secure connection read as the same vague words.
void tst_Net::secureFailureNamesTheRule_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<long>("verify");
    QTest::addColumn<QString>("words");
    const int peer = CURLE_PEER_FAILED_VERIFICATION;
    QTest::newRow("expired") << peer << 10L << "el certificado del servidor ha caducado";
    QTest::newRow("not yet valid") << peer << 9L << "el certificado del servidor aún no es válido";
    QTest::newRow("self-signed") << peer << 18L << "el certificado del servidor no es de una autoridad de confianza";
    QTest::newRow("unknown issuer") << peer << 20L << "el certificado del servidor no es de una autoridad de confianza";
    QTest::newRow("another name, by OpenSSL") << peer << 62L << "el certificado del servidor es de otro nombre";
    QTest::newRow("another name, by libcurl") << peer << 0L << "el certificado del servidor es de otro nombre";
    QTest::newRow("handshake failed") << int(CURLE_SSL_CONNECT_ERROR) << 0L << "no se ha podido establecer una conexión segura";
    QTest::newRow("weak key") << peer << 66L << "no se ha podido establecer una conexión segura";
}

void tst_Net::secureFailureNamesTheRule()
{
    QFETCH(int, code);
    QFETCH(long, verify);
    QFETCH(QString, words);
    LoadError error;
    error.kind = LoadFailure::Network;
    error.breakage = secureBreakage(CURLcode(code), verify);
    QCOMPARE(failureText(error, QUrl(QStringLiteral("https://camaras.example.net/c.jpg"))),
             QStringLiteral("Error de red con el servidor «camaras.example.net» (%1).").arg(words));
}

// Catches: the desktop's proxy lost or mistranslated on its way to libcurl
// (a SOCKS proxy whose names would be looked up here, a direct connection
// read as a proxy).
void tst_Net::desktopProxyInLibcurlsForm_data()
{
    QTest::addColumn<QByteArrayList>("answer");
    QTest::addColumn<QByteArray>("proxy");
    QTest::newRow("direct") << QByteArrayList{"direct://"} << QByteArray();
    QTest::newRow("http") << QByteArrayList{"http://proxy.example:3128"} << QByteArray("http://proxy.example:3128");
    QTest::newRow("with credentials") << QByteArrayList{"http://ana:s%40l@proxy.example:8080/"}
                                      << QByteArray("http://ana:s%40l@proxy.example:8080");
    QTest::newRow("socks") << QByteArrayList{"socks://s.example:1080"} << QByteArray("socks5h://s.example:1080");
    QTest::newRow("socks4") << QByteArrayList{"socks4://s.example:1080"} << QByteArray("socks4a://s.example:1080");
    QTest::newRow("unusable first") << QByteArrayList{"ftp://f.example:21", "http://p.example:80"}
                                    << QByteArray("http://p.example:80");
    QTest::newRow("proxy then direct") << QByteArrayList{"http://p.example:80", "direct://"} << QByteArray("http://p.example:80");
    QTest::newRow("nothing") << QByteArrayList{} << QByteArray();
}

void tst_Net::desktopProxyInLibcurlsForm()
{
    QFETCH(QByteArrayList, answer);
    QFETCH(QByteArray, proxy);
    QCOMPARE(curlProxyFor(answer), proxy);
}

// Catches: a libcurl older than the options every download sets taken as usable.
void tst_Net::libcurlVersion()
{
    QVERIFY(!isUsableCurlVersion(0x074a00)); // 7.74
    QVERIFY(!isUsableCurlVersion(0x075600)); // 7.86
    QVERIFY(isUsableCurlVersion(0x075700));  // 7.87
    QVERIFY(isUsableCurlVersion(0x080b00));  // 8.11
}

// Catches: a crash, or a silent nothing, where libcurl is missing or broken.
// Run by CTest against a folder whose libcurl.so.4 is a stand-in without
// libcurl's functions.
void tst_Net::withoutLibcurl()
{
    if (qEnvironmentVariableIsEmpty("VSU_FAKE_LIBCURL"))
        QSKIP("run with a stand-in libcurl (CTest: tst_net_without_libcurl)");
    QVERIFY(curl() == nullptr);
    test::TestServer server;
    Loader loader(test::quickLimits(), nullptr, [](const QUrl &, QObject *, std::function<void(QByteArray)> answer) {
        answer({});
    });
    QSignalSpy finished(&loader, &Loader::finished);
    for (int i = 0; i < 2; ++i) { // and again: nothing is left broken
        LoadRequest request;
        request.url = QUrl(server.url(QStringLiteral("/c.jpg")));
        loader.load(request);
        QVERIFY(finished.wait(3000));
        const LoadResult result = finished.takeFirst().at(0).value<LoadResult>();
        QCOMPARE(result.what.error.kind, LoadFailure::NoNetworkLibrary);
        QCOMPARE(failureText(result.what.error, request.url),
                 QStringLiteral("No se puede descargar nada: falta la biblioteca de red libcurl (7.87 o posterior) o no funciona."));
    }
    QCOMPARE(server.count("/c.jpg"), 0);
}

QTEST_GUILESS_MAIN(tst_Net)
#include "tst_net.moc"
