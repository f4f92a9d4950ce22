// What a server's page becomes before the view lays it out: its bytes read
// in the right encoding, its markup through the tokenizer, its characters
// through the character rule and the fixed faces, its shapes within the caps,
// checked on the rebuilt page and on the document the view really fills.
#include "net/FetchLimits.h"
#include "page/PageEncoding.h"
#include "page/PageRebuild.h"
#include "page/PageText.h"
#include "net/Response.h"
#include "platform/Fonts.h"
#include "platform/TextFaces.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include "support/PageChecks.h"
#include "support/PageGrammar.h"
#include "viewer/PageDocument.h"

#include <QtTest>

using namespace vsu;
using test::brokenCap;
using test::brokenInDocument;
using test::readable;

namespace {

QFont viewFont()
{
    return designFont(QStringLiteral("Tahoma"), 11);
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

class tst_Page : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }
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
    void fuzzedPagesHoldTheCaps_data();
    void fuzzedPagesHoldTheCaps();
    void serverPagesRebuiltHelpPagesNot();
    void encodings_data();
    void encodings();
    void everyCodePointFromTheFaces_data();
    void everyCodePointFromTheFaces();
    void graphemesNeverSplit();
    void bidiNestingCapped();
    void looksPastTheCapAreNotLinks();
    void plainTextReply();
    void shownServerText_data();
    void shownServerText();
    void arabicJoined();
    void shapedWordsRun_data();
    void shapedWordsRun();
    void directionStretchesReadOnBelow_data();
    void directionStretchesReadOnBelow();
    void glyphsInLooksCapped_data();
    void glyphsInLooksCapped();
};

// Catches: text lost, doubled or garbled on the way through the tokenizer:
// entities, whitespace, comments, scripts and styles, broken markup.
void tst_Page::rebuiltText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("paragraphs") << "<p>Uno</p><p>Dos  y\n tres</p>" << "Uno\nDos y tres";
    QTest::newRow("entities") << "<p>a &amp; b &lt;c&gt; &aacute;&#241;&#x41; &copy;</p>" << "a & b <c> áñA ©";
    QTest::newRow("entities a reader meets") << "&rarr; &ge; &notin; &euro; &hellip;" << "→ ≥ ∉ € …";
    QTest::newRow("legacy entities without ;") << "&copy 2026 &amp co &aacutex &notit;" << "© 2026 & co áx ¬it;";
    QTest::newRow("numbers in windows-1252's range") << "&#146;&#128;&#150;&#x93;" << "’€–“";
    QTest::newRow("unknown and broken entities") << "&nope; &#; &#xZ; &#0; &#1114112;" << "&nope; &#; &#xZ; \uFFFD \uFFFD";
    QTest::newRow("comments") << "a<!-- <p>b</p> -->c<!-- never closed <p>d" << "ac";
    QTest::newRow("scripts and styles") << "<script>x<p>y</p></script >a<style>p{}</style>b<SCRIPT>" << "ab";
    QTest::newRow("script end in a string") << "<script>var s='</scr'+'ipt>';</script>z" << "z";
    QTest::newRow("title is not text") << "<title>El &amp; título</title><p>cuerpo" << "cuerpo";
    QTest::newRow("angles that are not tags") << "1 < 2 and 3 > 2 <- <3" << "1 < 2 and 3 > 2 <- <3";
    QTest::newRow("tag cut off at the end") << "antes<p class='x" << "antes";
    QTest::newRow("line breaks") << "uno<br>dos<br/><br>tres</br>" << "uno|dos||tres|";
    QTest::newRow("spaces around breaks") << "uno <br>\n  dos\n<br> tres" << "uno|dos|tres";
    QTest::newRow("structure characters") << QString::fromUtf8("a\u2029b\u2028c\uFDD0d\uFDD1e\uFFFCf\u0085g") << "a b c\uFFFDd\uFFFDe\uFFFDf g";
    QTest::newRow("structure characters in preformatted text")
        << QString::fromUtf8("<pre>a\u2029b\u2028c\u0085d</pre>") << "a|b|c|d";
    QTest::newRow("noncharacters, private use, unassigned")
        << QString::fromUtf8("a\uFFFEb\U0010FFFFc\uE000d") + QChar(0x0378) + u'e' << "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe";
    QTest::newRow("unpaired surrogates") << QStringView(u"a").toString() + QChar(0xD800) + u'b' + QChar(0xDC00) + u'c' << "a\uFFFDb\uFFFDc";
    QTest::newRow("format characters") << QString::fromUtf8("a\u2060b\uFEFFc\u00ADd") << "abc\u00ADd";
    QTest::newRow("preformatted keeps spaces") << "<pre>\n  a  b\n c</pre>d" << "  a  b| c\nd";
    QTest::newRow("textarea and xmp") << "<textarea>&lt;b&gt; x</textarea><xmp><b>y</b></xmp>" << "<b> x\n<b>y</b>";
    QTest::newRow("plaintext to the end") << "a<plaintext><p>b</p>" << "a\n<p>b</p>";
    QTest::newRow("picture words") << "<img src='x.png' alt='Cámara &amp; vía'><img src=y>" << "Cámara & vía";
    QTest::newRow("long word broken") << QString(40, u'x') << QString(40, u'x');
    QTest::newRow("controls dropped")
        << QString(QStringLiteral("Una línea de texto con dos caracteres de control: a") + QChar(1) + u'b' + QChar(0x7f) + u'c')
        << "Una línea de texto con dos caracteres de control: abc";
}

void tst_Page::rebuiltText()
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
void tst_Page::shapesKept()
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
void tst_Page::links_data()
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

void tst_Page::links()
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
void tst_Page::unreadablePages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::newRow("page with one stray control") << QString(QStringLiteral("<p>") + QString(200, u'a') + QChar(1)) << true;
    QTest::newRow("zeros") << QString(300, QChar(0)) << false;
    QTest::newRow("undecodable bytes") << QString::fromUtf8(QByteArray(400, '\xff')) << false;
    QTest::newRow("empty") << QString() << true;
}

void tst_Page::unreadablePages()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QCOMPARE(rebuildPage(text, PageCaps{}).readable, readable);
}

// Catches: any page within the size cap whose rebuilt document breaks one of
// the caps the view's cost rests on: pages generated from a grammar of
// costly constructs, with the program's caps and with tight ones that every
// page reaches.
void tst_Page::randomPagesHoldTheCaps_data()
{
    QTest::addColumn<bool>("tight");
    QTest::newRow("the program's caps") << false;
    QTest::newRow("tight caps") << true;
}

void tst_Page::randomPagesHoldTheCaps()
{
    QFETCH(bool, tight);
    const PageCaps caps = tight ? tightCaps() : PageCaps{};
    QSet<QString> reached;
    for (quint32 seed = 1; seed <= 300; ++seed) {
        const QByteArray html = test::randomPage(seed, seed % 3 == 0 ? 64 * 1024 : 4 * 1024, seed % 2 == 0);
        QVERIFY(html.size() <= 64 * 1024);
        const PageRebuildResult result = rebuildPage(QString::fromUtf8(html), caps);
        QVERIFY2(result.readable, qPrintable(QStringLiteral("seed %1").arg(seed)));
        const RebuiltPage &page = result.page;
        QString broken = brokenCap(page, caps);
        if (broken.isEmpty() && seed % 5 == 0) // the document too, for a share of the pages: layout is slow under the sanitizers
            broken = brokenInDocument(page, caps, viewFont());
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
void tst_Page::hostileShapesHoldTheCaps_data()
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
    QTest::newRow("empty cells") << (QStringLiteral("<table>") + repeated("<tr><td><td><td><td><td><td>", 32) + QStringLiteral("</table>")).repeated(40);
    QTest::newRow("paragraph separators in an item")
        << "<ul><li>" + QStringView(u"\u2029\u2028\uFDD0\uFDD1").toString().repeated(12000);
    QTest::newRow("separators in a grid") << "<table><tr><td>" + QStringView(u"x\u2029").toString().repeated(12000);
    QTest::newRow("a face change on every letter") << QStringView(u"a\u0628").toString().repeated(12000);
}

void tst_Page::hostileShapesHoldTheCaps()
{
    QFETCH(QString, html);
    for (const PageCaps &caps : {PageCaps{}, tightCaps()}) {
        const RebuiltPage page = rebuildPage(html, caps).page;
        QString broken = brokenCap(page, caps);
        if (broken.isEmpty())
            broken = brokenInDocument(page, caps, viewFont());
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
}

// Catches: a page the fuzzer found breaking a cap breaking it again (a grid's
// share of the text overrun: a place to break that ended the grid failed,
// and the letter after it went on into the grid's last cell uncounted).
// Each input is read as the fuzz target reads it, in its tight caps.
void tst_Page::fuzzedPagesHoldTheCaps_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("a break in a grid's preformatted text, shift_jis")
        << QByteArray::fromBase64(
            "w2U+PHByZT5wCgoKCjx0cj5kADx0YWJsZT4jCgpoem05MTK/v78+vy4+vy5qZWN0LlF0amVmLD6/LjItMWU+Mi0xOWplZiw+amVm"
            "ZWYsPmplZiw+LD6/LjItMWU+Mi0xOWplZiw+amVmZWYsPmplZiw+");
    QTest::newRow("a grid in preformatted text after breaks, shift_jis")
        << QByteArray::fromBase64(
            "wz48cHJlPmQKCgoKPHRyPmE8dGFibGU+IwoKdCNlPjy/v0RGv7+/LihlPj6/PnNoOWwoZT4oZU1pbmdMaTQzLb8uMi0xOWwoZT5z"
            "aDlsKGU+TWluZ0xpNDNsKGU+c2g5bChlPjlsKGU+c2g5bChlPg==");
    QTest::newRow("cells and links, windows-1252")
        << QByteArray::fromBase64(
            "09Pz09PTKHBiPnVujzwvYj48YaA+N3RhYmxlPjx0ZT4+dHI+ADxwPj5+dHI+PGR0PmE+PGR0PmE8cGI+dW6PPC9iPjxhoD48dGFi"
            "bGU+PD4BPm3gYXJyOyAmPm1hcv90YSCAICY8dGQ+ZdNTPHA8PnRyPjxkdD5hPjxkdD5yO/8tIDQmYXJyOyAmYTz/////////////"
            "//////////////////98jz4+wnVnbzwvYnI+PC9icj4NDQ0NDVoN//////////////////////8NDQ0NIA0NgCAmcg==");
    QTest::newRow("tabs in a grid's preformatted text, shift_jis")
        << QByteArray::fromBase64(
            "+cOPw7xvPC9iPjxhIGhyqGY9eHRhYmxpbme/CnRlPjxwcmU+eGQ+PHByCgoKCiYKCnA+CgoKCjw8YT48dGFibGU+IwoKdCNlPjxw"
            "cmU+eGRnTGm/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v3NoaWZ0X2ppv7+/cv8JCQk8bWUJcnNldD5JPDExPSdpIChuKmRNaW5n"
            "TGk0M2V0PSdpIChuKmRmZn8nCQkJCQkAI25y/wkJCTxtZQlyc2V0PSdpIGRNaW5nTGk0v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/"
            "vz+/v7+/v7+/v78uMi0xOWwoPixlPg==");
}

void tst_Page::fuzzedPagesHoldTheCaps()
{
    QFETCH(QByteArray, input);
    QCOMPARE(test::brokenByFuzzInput(input), QString());
}

// Catches: a server's page reaching the view as markup, or our own help
// page rebuilt (and so losing its pictures and looks).
void tst_Page::serverPagesRebuiltHelpPagesNot()
{
    const QByteArray html = "<html><body><table><tr><td colspan=99>celda</td></tr></table></body></html>";
    Response server{QUrl(QStringLiteral("http://127.0.0.1/x.jpg")), "text/html", html};
    const Interpretation fromServer = interpretResponse(server, FetchLimits{});
    QCOMPARE(fromServer.kind, Interpretation::Page);
    QVERIFY(fromServer.html.isEmpty());
    QCOMPARE(readable(fromServer.page), QStringLiteral("celda"));

    Response local{QUrl::fromLocalFile(QStringLiteral("/ayuda/InicioVsU.htm")), {}, html};
    const Interpretation fromHelp = interpretResponse(local, FetchLimits{});
    QCOMPARE(fromHelp.kind, Interpretation::Page);
    QCOMPARE(fromHelp.html, QString::fromUtf8(html));

    Response binary = server;
    binary.body = QByteArray(3000, '\0');
    const Interpretation unreadable = interpretResponse(binary, FetchLimits{});
    QCOMPARE(unreadable.kind, Interpretation::Failed);
    QCOMPARE(unreadable.error.kind, LoadFailure::UnreadablePage);
}


// Catches: a page read in the wrong encoding (every accent a replacement
// mark, or a Spanish notice refused as unreadable), a label read as the web
// does not read it, a byte-order mark ignored, a page with no label read as
// UTF-8 when its bytes are not.
void tst_Page::encodings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");
    const QByteArray spanish = "C\xe1mara fuera de servicio \x96 \x93int\xe9ntelo\x94 m\xe1s tarde \x80";
    const QString read = QStringLiteral("Cámara fuera de servicio – “inténtelo” más tarde €");
    QTest::newRow("meta windows-1252") << "<meta charset=windows-1252><p>" + spanish << QByteArray("text/html") << read;
    QTest::newRow("meta http-equiv iso-8859-1")
        << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\"><p>" + spanish
        << QByteArray("text/html") << read;
    QTest::newRow("header latin1") << "<p>" + spanish << QByteArray("text/html; charset=\"latin1\"") << read;
    QTest::newRow("header wins over meta") << "<meta charset=utf-8><p>" + spanish
                                           << QByteArray("text/html;charset=us-ascii") << read;
    QTest::newRow("utf-8 without a label") << QByteArray("<p>C\xc3\xa1mara") << QByteArray("text/html") << "Cámara";
    QTest::newRow("utf-8 mark wins") << QByteArray("\xef\xbb\xbf<p>C\xc3\xa1mara") << QByteArray("text/html; charset=windows-1252") << "Cámara";
    QTest::newRow("utf-16 mark") << QByteArray("\xff\xfe<\0p\0>\0\xe1\0", 10) << QByteArray("text/html") << "á";
    QTest::newRow("iso-8859-15") << QByteArray("<p>\xa4") << QByteArray("text/html; charset=iso-8859-15") << "€";
    QTest::newRow("unknown label reads as utf-8") << QByteArray("<p>C\xc3\xa1mara") << QByteArray("text/html; charset=x-nada") << "Cámara";
    QTest::newRow("utf-7 is not read") << QByteArray("<p>a+ADw-b") << QByteArray("text/html; charset=utf-7") << "a+ADw-b";
    // No label anywhere: UTF-8 where the bytes are, else windows-1252.
    QTest::newRow("iso-8859-1 without a label") << QByteArray("<p>C\xe1mara se\xf1" "al") << QByteArray("text/html") << "Cámara señal";
    QTest::newRow("windows-1252 without a label") << "<p>" + spanish << QByteArray("text/html") << read;
    QTest::newRow("no header at all") << QByteArray("<html><p>C\xe1mara") << QByteArray() << "Cámara";
    QTest::newRow("plain text without a label") << QByteArray("C\xe1mara se\xf1" "al") << QByteArray("text/plain") << "Cámara señal";
    QTest::newRow("unknown label, latin bytes") << QByteArray("<p>se\xf1" "al") << QByteArray("text/html; charset=x-nada") << "señal";
    QTest::newRow("utf-8 then a stray byte") << QByteArray("<p>C\xc3\xa1mara \xe1 fuera de servicio") << QByteArray("text/html")
                                             << "CÃ¡mara á fuera de servicio";
    QTest::newRow("utf-8 cut at the end") << QByteArray("<p>C\xc3\xa1mara fuera de servicio \xc3") << QByteArray("text/html")
                                         << "Cámara fuera de servicio \uFFFD";
    QTest::newRow("meta utf-8 wins over the bytes") << QByteArray("<meta charset=utf-8><p>se\xf1" "al") << QByteArray("text/html") << "se\uFFFDal";
}

void tst_Page::encodings()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    Response response{QUrl(QStringLiteral("http://127.0.0.1/x.jpg")), contentType, body};
    const Interpretation result = interpretResponse(response, FetchLimits{});
    QCOMPARE(result.kind, Interpretation::Page);
    QCOMPARE(readable(result.page), text);
}

// Catches: a character of any plane that reaches the view's document as
// structure, or in a face outside the set (Qt then searches the system's
// fonts on the window's thread), or as a missing glyph; in every look.
void tst_Page::everyCodePointFromTheFaces_data()
{
    QTest::addColumn<QString>("wrap");
    QTest::newRow("plain") << "<p>%1";
    QTest::newRow("heading") << "<h1>%1";
    QTest::newRow("bold italic") << "<b><i>%1";
    QTest::newRow("fixed") << "<pre>%1";
    QTest::newRow("link") << "<a href=x>%1";
}

void tst_Page::everyCodePointFromTheFaces()
{
    QFETCH(QString, wrap);
    PageCaps caps;
    caps.maxCharacters = 1 << 20;
    caps.maxLines = 1 << 20;
    caps.maxRunsPerBlock = 1 << 20;
    // Each plane's code points in turn, a page for each slice of them.
    constexpr char32_t kSlice = 0x2000;
    for (char32_t from = 0; from < 0x110000; from += kSlice) {
        const bool sparse = from >= 0x40000 && from < 0xE0000; // planes 4 to 13 hold nothing: sampled
        QString text;
        for (char32_t c = from; c < from + kSlice; c += sparse ? 0x101 : 1) {
            if (c == u'<' || c == u'&')
                continue;
            text += c >= 0xD800 && c <= 0xDFFF ? QString(QChar(char16_t(c))) : QString::fromUcs4(&c, 1);
            if (c % 64 == 0)
                text += u' ';
        }
        const RebuiltPage page = rebuildPage(wrap.arg(text), caps).page;
        const QString broken = brokenInDocument(page, caps, viewFont());
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("U+%1: %2").arg(uint(from), 4, 16).arg(broken)));
    }
}

// Catches: a long word broken inside a character (a surrogate pair, an
// emoji sequence, a letter and its marks), drawn as broken halves.
void tst_Page::graphemesNeverSplit()
{
    const QString emoji = QStringView(u"a").toString() + QString::fromUtf8("\U0001F44D\U0001F3FD").repeated(20);
    const QString marks = QString::fromUtf8("e\u0301\u0323").repeated(40);
    for (const QString &word : {emoji, marks}) {
        const RebuiltPage page = rebuildPage(word, PageCaps{}).page;
        QCOMPARE(brokenCap(page, PageCaps{}), QString());
        const QString text = page.blocks.value(0).runs.value(0).text;
        for (qsizetype i = 0; i < text.size(); ++i)
            QVERIFY(!text[i].isSurrogate() || (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) || text[i - 1].isHighSurrogate());
    }
    // Emoji no face has: one replacement mark each, the letter kept.
    QCOMPARE(readable(rebuildPage(emoji, PageCaps{}).page), QStringLiteral("a") + QString(20, QChar(kReplacementMark)));
    // A letter and its marks stay one: no break opportunity between them.
    QCOMPARE(readable(rebuildPage(marks, PageCaps{}).page), marks);
    const QString drawn = rebuildPage(marks, PageCaps{}).page.blocks[0].runs[0].text;
    QVERIFY(drawn.contains(QChar(kBreakHere)));
    QVERIFY(!drawn.contains(QStringView(u"e").toString() + QChar(kBreakHere)));
}

// Catches: direction controls nested without end (Qt keeps a stack of them
// for every line) or a closer that outlives its opener.
void tst_Page::bidiNestingCapped()
{
    const QString html = QString::fromUtf8("\u202E").repeated(500) + QStringLiteral("abc") + QString::fromUtf8("\u202C").repeated(600) + QString::fromUtf8("\u2067x");
    const RebuiltPage page = rebuildPage(html, PageCaps{}).page;
    const QString text = page.blocks[0].runs[0].text;
    QCOMPARE(text.count(u'\u202E'), kMaxBidiDepth);
    QCOMPARE(text.count(u'\u202C'), kMaxBidiDepth);
    QCOMPARE(text.count(u'\u2067'), 1);
}

// Catches: past the cap on changes of look, the plain text after the last
// link taken into that link (clicking one word opens another's address).
void tst_Page::looksPastTheCapAreNotLinks()
{
    QString html = QStringLiteral("<p>");
    for (int i = 0; i < 40; ++i)
        html += QStringLiteral("<a href=\"http://example.org/%1\">enlace%1</a> ").arg(i);
    const RebuiltPage page = rebuildPage(html, PageCaps{}).page;
    QCOMPARE(brokenCap(page, PageCaps{}), QString());
    for (const PageRun &run : page.blocks[0].runs) {
        const QRegularExpression word(QStringLiteral("enlace(\\d+)"));
        for (auto match = word.globalMatch(run.text); match.hasNext();) {
            const QString number = match.next().captured(1);
            if (!run.href.isEmpty())
                QCOMPARE(run.href, QStringLiteral("http://example.org/") + number);
        }
    }
    QVERIFY(page.blocks[0].runs.last().href.isEmpty());
    QVERIFY(readable(page).contains(QStringLiteral("enlace39")));
}

// Catches: a server's plain-text answer refused as "not a picture" instead
// of being shown, or shown without its lines, or past the caps.
void tst_Page::plainTextReply()
{
    const QByteArray body = "Servicio no disponible\r\n\r\nVuelva a intentarlo\tm\xe1s tarde.\n" + QByteArray(70000 / 2, 'x');
    Response response{QUrl(QStringLiteral("http://127.0.0.1/x.jpg")), "text/plain; charset=iso-8859-1", body.left(3000)};
    const Interpretation result = interpretResponse(response, FetchLimits{});
    QCOMPARE(result.kind, Interpretation::Page);
    QCOMPARE(result.page.blocks.size(), 1);
    QCOMPARE(result.page.blocks[0].kind, PageBlock::Preformatted);
    QVERIFY(result.page.blocks[0].runs[0].style & PageRun::Fixed);
    QVERIFY(readable(result.page).startsWith(QStringLiteral("Servicio no disponible||Vuelva a intentarlo     más tarde.|")));
    QCOMPARE(brokenInDocument(result.page, PageCaps{}, viewFont()), QString());
    response.body = body.repeated(2);
    QCOMPARE(interpretResponse(response, FetchLimits{}).error.kind, LoadFailure::TooLargeBody);
}

// Catches: a server's string shown in a label or tooltip (a host, libcurl's
// words, a title) carrying structure, controls or endless length, its last
// character included.
void tst_Page::shownServerText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "servidor.example" << "servidor.example";
    QTest::newRow("spaces and breaks") << "  a\n\tb\u2028\u2029c  " << "a b c";
    QTest::newRow("controls and markers") << QStringView(u"a\u0001\uFDD0\uFFFC\u202Eb").toString() << "a\uFFFD\uFFFDb";
    QTest::newRow("cut") << QString(300, u'x') << QString(199, u'x') + u'…';
    QTest::newRow("just fits") << QString(200, u'x') << QString(200, u'x');
    QTest::newRow("script no face has") << QStringView(u"\u0915\u0916").toString() << QStringView(u"\uFFFD\uFFFD").toString();
    // The last place is no exception to the rule.
    const QString x199(199, u'x');
    QTest::newRow("override last") << x199 + QChar(0x202E) << x199;
    QTest::newRow("object marker last") << x199 + QChar(0xFFFC) << x199 + QChar(kReplacementMark);
    QTest::newRow("bell last") << x199 + QChar(0x0007) << x199;
    QTest::newRow("lone surrogate last") << x199 + QChar(0xD800) << x199 + QChar(kReplacementMark);
    QTest::newRow("line separator last") << x199 + QChar(0x2028) << x199;
    QTest::newRow("script no face has last") << x199 + QChar(0x0915) << x199 + QChar(kReplacementMark);
    QTest::newRow("accented letter last") << x199 + QChar(0x00E9) << x199 + QChar(0x00E9);
    QTest::newRow("one more than fits") << x199 + u'y' + u'z' << x199 + u'…';
    QTest::newRow("dropped characters are not cut") << x199 + QString(50, QChar(0x2060)) + u'y' << x199 + u'y';
    QTest::newRow("spaces at the end are not cut") << x199 + u'y' + QString(50, u' ') << x199 + u'y';
}

void tst_Page::shownServerText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(vsu::shownServerText(text, 200), shown);
    // A page's title is shown by the same rule.
    QCOMPARE(rebuildPage(QStringLiteral("<title>%1</title><p>x").arg(text), PageCaps{}).page.title, shown);
}

// Catches: a server's Arabic drawn letter by letter, unjoined (the window's
// own setting, glyph by glyph, taken for a page's text), or Latin text
// shaped when it needs no shaping (a third of the page's cost).
void tst_Page::arabicJoined()
{
    const auto glyphsOf = [](const QString &html) {
        const RebuiltPage page = rebuildPage(html, PageCaps{}).page;
        QTextDocument doc;
        doc.setDefaultFont(viewFont());
        fillDocument(&doc, page, Qt::blue);
        doc.setTextWidth(423);
        (void)doc.documentLayout()->documentSize();
        QTextLayout layout(doc.begin().text(), doc.defaultFont());
        layout.setFormats(doc.begin().textFormats());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<quint32> glyphs;
        for (const QGlyphRun &run : layout.glyphRuns())
            glyphs << run.glyphIndexes();
        return std::make_pair(page.blocks[0].runs[0].shaped, glyphs);
    };
    const auto [alone, isolated] = glyphsOf(QStringLiteral("\u0628"));
    const auto [joined, word] = glyphsOf(QStringLiteral("\u0628\u0628\u0628"));
    QVERIFY(joined);
    QCOMPARE(word.size(), 3);
    QVERIFY2(word[0] != isolated[0] && word[1] != isolated[0], "the letters are drawn in their isolated form");
    QVERIFY(!glyphsOf(QStringLiteral("Cámara")).first);
}

// Catches: a paragraph of a shaped script split into a run per word and a
// run per space, so that past about 32 words the block's looks are used up
// and the rest reads on in a face whose italic lacks the script: every later
// letter a replacement mark although the view's face has it. Past the looks
// the text must still take its face grapheme by grapheme.
void tst_Page::shapedWordsRun_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("maxRuns");
    const QStringList words = {QStringLiteral("الطريق"), QStringLiteral("مغلق"), QStringLiteral("بسبب"),
                               QStringLiteral("الأعمال"), QStringLiteral("حتى"), QStringLiteral("الساعة")};
    QStringList paragraph;
    for (int i = 0; i < 100; ++i)
        paragraph << words[i % words.size()];
    const QString arabic = paragraph.join(u' ');
    QTest::newRow("100 words in italic") << "<p><i>" + arabic + "</i>" << 1;
    QTest::newRow("100 words, plain") << "<p>" + arabic << 1;
    QTest::newRow("100 words in bold italic") << "<p><b><i>" + arabic << 1;
    QString looks;
    for (int i = 0; i < 80; ++i)
        looks += QStringLiteral("<b>n%1</b> <a href=\"#%1\">e</a> ").arg(i);
    QTest::newRow("100 words in italic past the looks") << "<p>" + looks + "<i>" + arabic << 64 + 1;
    QTest::newRow("Latin and Arabic words past the looks") << "<p>" + looks + "<i>" + arabic + " camara " + arabic << 64 + 1;
}

void tst_Page::shapedWordsRun()
{
    QFETCH(QString, html);
    QFETCH(int, maxRuns);
    const RebuiltPage page = rebuildPage(html, PageCaps{}).page;
    QCOMPARE(brokenCap(page, PageCaps{}), QString());
    QCOMPARE(brokenInDocument(page, PageCaps{}, viewFont()), QString());
    QCOMPARE(page.blocks.size(), 1);
    QVERIFY2(page.blocks[0].runs.size() <= maxRuns, qPrintable(QString::number(page.blocks[0].runs.size())));
    QVERIFY(!readable(page).contains(QChar(kReplacementMark)));
    QCOMPARE(readable(page).count(QStringLiteral("الأعمال")), html.count(QStringLiteral("الأعمال")));
    for (const PageRun &run : page.blocks[0].runs) {
        if (run.text.contains(QStringLiteral("الطريق")))
            QVERIFY(run.shaped);
    }
}

// Catches: a block whose direction or script changes at every character
// handed to Qt whole (each change an item Qt shapes and draws apart, and at
// scale 2 selecting it re-clips per item: 200 ms a frame), or, past the
// block's stretches, its text lost or reordered rather than read on below.
void tst_Page::directionStretchesReadOnBelow_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");  // as written, its spaces aside
    QString words, mixed, digits;
    for (int i = 0; i < 300; ++i) {
        words += QString(QChar(u'a' + i % 26)) + u' ' + QChar(u'\u05D0' + i % 27) + u' ';
        mixed += QString(QChar(u'a' + i % 26)) + QChar(u'\u05D0' + i % 27) + QChar(u'0' + i % 10) + QChar(u'\u0628' + i % 16);
        digits += QStringLiteral("\u05E9\u05E2\u05D4 %1 ").arg(i);
    }
    QTest::newRow("Latin and Hebrew words of one letter") << "<p>" + words << words;
    QTest::newRow("Latin, Hebrew, digits and Arabic with no spaces") << "<p>" + mixed << mixed;
    QTest::newRow("Hebrew and numbers, in a heading") << "<h2>" + digits << digits;
    QTest::newRow("in a grid's cell") << "<table><tr><td>" + words.left(400) << words.left(400);
}

void tst_Page::directionStretchesReadOnBelow()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    for (PageCaps caps : {PageCaps{}, tightCaps()}) {
        caps.maxDirectionRunsPerBlock = std::min<qsizetype>(caps.maxDirectionRunsPerBlock, 8);
        const RebuiltPage page = rebuildPage(html, caps).page;
        QCOMPARE(brokenCap(page, caps), QString());
        QCOMPARE(brokenInDocument(page, caps, viewFont()), QString());
        QVERIFY(page.blocks.size() > 2);
        QString shown = readable(page);
        shown.remove(u'\n').remove(u' ').remove(u'|');
        text.remove(u' ');
        QVERIFY(shown.size() > 40);
        qsizetype differ = 0;
        while (differ < shown.size() && shown[differ] == text[differ])
            ++differ;
        QCOMPARE(shown.mid(differ, 8), text.mid(differ, std::min<qsizetype>(8, shown.size() - differ)));
    }
}

// Catches: a page of thousands of different glyphs (every letter of every
// face, in every look) rendered on the window's thread at its first paint;
// or the cap counting characters rather than glyphs in their looks (the same
// letter in a heading and in body text is two glyphs; again, none).
void tst_Page::glyphsInLooksCapped_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<qsizetype>("maxGlyphs");
    QTest::addColumn<bool>("cut");
    QString letters;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        letters += QChar(c);
    const QString upper = letters.toUpper();
    QTest::newRow("52 letters, 40 glyphs") << "<p>" + letters + upper << qsizetype(40) << true;
    QTest::newRow("26 letters again and again") << "<p>" + (letters + u' ').repeated(100) << qsizetype(40) << false;
    QTest::newRow("26 letters in two looks") << "<h1>" + letters + "</h1><p>" + letters << qsizetype(40) << true;
    QTest::newRow("26 letters, bold and not") << "<p><b>" + letters + "</b> " + letters << qsizetype(60) << false;
    // Every Latin, Greek and Cyrillic letter the faces have, plain and bold.
    QString everyLetter;
    const TextFaces &faces = TextFaces::installed();
    for (const auto &[from, to] : {std::pair{0x100, 0x24F}, {0x370, 0x3FF}, {0x400, 0x4FF}, {0x1E00, 0x1EFF}}) {
        for (char32_t c = from; c <= char32_t(to); ++c) {
            const bool letter = QChar::category(c) >= QChar::Letter_Uppercase && QChar::category(c) <= QChar::Letter_Other;
            if (letter && (faces.covers(TextFace::View, c) || faces.covers(TextFace::Broad, c)))
                everyLetter += QString::fromUcs4(&c, 1);
        }
    }
    QTest::newRow("every letter of three scripts, plain and bold")
        << "<p>" + everyLetter + "<b>" + everyLetter << PageCaps{}.maxGlyphs << true;
}

void tst_Page::glyphsInLooksCapped()
{
    QFETCH(QString, html);
    QFETCH(qsizetype, maxGlyphs);
    QFETCH(bool, cut);
    PageCaps caps;
    caps.maxGlyphs = maxGlyphs;
    const RebuiltPage page = rebuildPage(html, caps).page;
    QCOMPARE(brokenCap(page, caps), QString());
    QCOMPARE(page.cut, cut);
    QVERIFY(page.characters > 0);
    // What is kept is the page's beginning.
    QString shown = readable(page);
    shown.remove(u'\n').remove(kBreakHere);
    QString text = html;
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    QCOMPARE(shown, text.left(shown.size()));
    if (cut) {
        caps.maxGlyphs = maxGlyphs + 26;
        QVERIFY(rebuildPage(html, caps).page.characters > page.characters);
    }
}

QTEST_MAIN(tst_Page)
#include "tst_page.moc"
