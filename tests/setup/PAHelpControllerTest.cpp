#include "setup/PAHelpController.h"

#include "app/MainInterface.h"
#include "core/ManualDocument.h"
#include "core/SharedState.h"
#include "mainwindow/PAController.h"
#include "platform/widgets/Appearance.h"
#include "setup/PAUpdateController.h"
#include "setup/PAWebManual.h"
#include "support/EventLoop.h"
#include "support/HostileInputs.h"
#include "support/LoopbackHttpServer.h"
#include "support/widgets/AgentFixture.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QByteArray pictureBytes()
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return buffer.data();
}

// A PNG of a few KB that decodes to 3840x2160, the most pixels a picture of
// the manual may have: a page of many is small on the wire, huge decoded.
QByteArray largePictureBytes()
{
    QImage picture(3840, 2160, QImage::Format_Indexed8);
    picture.setColorTable({qRgb(200, 0, 0)});
    picture.fill(0);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return buffer.data();
}

// The bytes the pictures the document shows hold once decoded, and how many
// show.
std::pair<qint64, int> shownPictureBytes(QTextDocument* document, const QList<QUrl>& pictures)
{
    qint64 bytes = 0;
    int shown = 0;
    for (const QUrl& url : pictures) {
        const QVariant resource = document->resource(QTextDocument::ImageResource, url);
        if (ManualDocument::isBlank(resource))
            continue;
        const QPixmap pixmap = resource.value<QPixmap>();
        bytes += qint64(pixmap.width()) * pixmap.height() * 4;
        ++shown;
    }
    return {bytes, shown};
}

class PAHelpControllerTest : public AgentFixture
{
protected:
    QWidget* window() { return m_interface->manualWindow(); }
    PAWebManual& manual() { return *m_interface->webManual(); }
    QTextBrowser* view() { return window()->findChild<QTextBrowser*>(QStringLiteral("manualWebView")); }

    // The help command, to the end of its page's load; whether it was shown.
    bool openManual()
    {
        QSignalSpy loaded(&manual(), &PAWebManual::pageLoaded);
        controller().manualItem->trigger();
        if (!processEventsUntil([&] { return loaded.count() == 1; }))
            return false;
        return loaded.first().at(1).toBool();
    }
};

TEST_F(PAHelpControllerTest, TheHelpItemShowsTheBundledManualAboveOtherWindows)
{
    ASSERT_NE(window(), nullptr);
    ASSERT_NE(view(), nullptr);
    EXPECT_FALSE(window()->isVisible()) << "hidden until the first help command";
    EXPECT_TRUE(manual().manualURL.isLocalFile()) << "the tests' build names no site";
    EXPECT_TRUE(manual().manualURL.path().endsWith(QLatin1String("/helper22.html")));

    ASSERT_TRUE(openManual());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(view()->toPlainText().contains(QLatin1String("Palisor Help")));
    EXPECT_EQ(view()->document()->documentMargin(), 16) << "the window's margin around the page";

    // Closing keeps the window and its page; the next command loads it again.
    window()->close();
    view()->setPlainText(QStringLiteral("scribbled"));
    ASSERT_TRUE(openManual());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(view()->toPlainText().contains(QLatin1String("Palisor Help")));
}

TEST_F(PAHelpControllerTest, TheThemeIsAppliedAtEachOpening)
{
    const QColor dark = Appearance::darkPalette().color(QPalette::Window);
    currentTheme = 1;
    ASSERT_TRUE(openManual());
    EXPECT_EQ(window()->palette().color(QPalette::Window), dark);
    EXPECT_EQ(view()->palette().color(QPalette::Base), Appearance::darkPalette().color(QPalette::Base))
        << "the page follows its window";
    EXPECT_TRUE(view()->document()->defaultStyleSheet().contains(
        Appearance::darkPalette().color(QPalette::Link).name()))
        << "and so do its links";

    currentTheme = 0;
    ASSERT_TRUE(openManual());
    EXPECT_EQ(window()->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(window()->palette().color(QPalette::WindowText),
              Appearance::lightPalette().color(QPalette::WindowText))
        << "the dark look's light text does not stay on the white window";
    EXPECT_EQ(view()->palette().color(QPalette::Text), Appearance::lightPalette().color(QPalette::Text));
}

TEST_F(PAHelpControllerTest, TheMakersPageIsFetchedAndItsLinksFollowed)
{
    LoopbackHttpServer server;
    server.setResponse(LoopbackHttpServer::response(
        200, "<h1>Online manual</h1><p><a href=\"/helper22#rules\">rules</a> <a href=\"other\">more</a></p>",
        "text/html; charset=utf-8"));
    manual().manualURL = server.url(QStringLiteral("/helper22"));
    ASSERT_TRUE(openManual());
    EXPECT_TRUE(view()->toPlainText().contains(QLatin1String("Online manual")));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, "GET");
    EXPECT_EQ(server.requests().first().path, "/helper22");

    // A link within the page only scrolls; one to another page fetches it.
    QSignalSpy loaded(&manual(), &PAWebManual::pageLoaded);
    emit view()->anchorClicked(QUrl(QStringLiteral("/helper22#rules")));
    drainEvents();
    EXPECT_EQ(server.requests().size(), 1);
    server.setResponse(LoopbackHttpServer::response(200, "second page"));
    emit view()->anchorClicked(QUrl(QStringLiteral("other")));
    ASSERT_TRUE(processEventsUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(server.requests().last().path, "/other");
    EXPECT_EQ(view()->toPlainText(), "second page");

    // A page that cannot be had says so in the window; no alert is raised.
    server.setResponse(LoopbackHttpServer::response(404, "gone"));
    EXPECT_FALSE(openManual());
    EXPECT_TRUE(view()->toPlainText().startsWith(QLatin1String("The manual could not be loaded.")));
    EXPECT_TRUE(m_alerts->shown().isEmpty());
}

// The page names pictures on its own site, on another and on this machine:
// the site's come in the background, the others are never asked for.
TEST_F(PAHelpControllerTest, OnlyTheManualsOwnSiteGivesThePagesPictures)
{
    QTemporaryDir elsewhere;
    const QString local = elsewhere.filePath(QStringLiteral("picture.png"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pictureBytes()) > 0);
    file.close();
    // Named by its bare path, a picture the site does not give must not be
    // read from the disk instead.
    const QString large = elsewhere.filePath(QStringLiteral("large.png"));
    QImage largePicture(300, 300, QImage::Format_RGB32);
    largePicture.fill(Qt::blue);
    ASSERT_TRUE(largePicture.save(large, "PNG"));
    LoopbackHttpServer site;
    LoopbackHttpServer other;
    other.setResponse(LoopbackHttpServer::response(200, pictureBytes(), "image/png"));
    site.setResponseFor("/pictures/own.png", LoopbackHttpServer::response(200, pictureBytes(), "image/png"));
    const QUrl own = site.url(QStringLiteral("/pictures/own.png"));
    const QUrl offSite = other.url(QStringLiteral("/off.png"));
    const QUrl onDisk = QUrl::fromLocalFile(local);
    site.setResponse(LoopbackHttpServer::response(
        200,
        "<p>Manual</p><img src=\"pictures/own.png\"><img src=\"" + offSite.toEncoded() + "\"><img src=\"" +
            onDisk.toEncoded() + "\"><img src=\"" + large.toUtf8() + "\"><link rel=\"stylesheet\" href=\"" +
            onDisk.toEncoded() + "\">",
        "text/html"));
    manual().manualURL = site.url(QStringLiteral("/helper22"));
    window()->resize(400, 300);
    ASSERT_TRUE(openManual());
    // Painting asks for the pictures, as the window shown does.
    (void)window()->grab();
    QTextDocument* document = view()->document();
    const auto shows = [&](const QUrl& url) {
        return !ManualDocument::isBlank(document->resource(QTextDocument::ImageResource, url));
    };
    EXPECT_TRUE(processEventsUntil([&] { return shows(own); }));
    EXPECT_FALSE(shows(onDisk));
    EXPECT_FALSE(shows(offSite));
    drainEvents();
    (void)window()->grab();
    EXPECT_LT(document->size().height(), 300) << "the picture on the disk was laid out";
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_EQ(site.requests().size(), 3) << "the page, its picture, and the site's answer for the bare path";
    EXPECT_TRUE(view()->toPlainText().contains(QLatin1String("Manual")));
}

// A page of the manual's own site with a picture of 3840x2160 shown small
// and as many small ones as a page may fetch: each is decoded once, on a
// worker, at the size it is shown, and the pictures arriving one by one are
// laid out together, not each with a layout of the whole page.
TEST_F(PAHelpControllerTest, PicturesAreDecodedOnceOffTheMainThreadAndLaidOutTogether)
{
    QImage large(3840, 2160, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    QBuffer largeBytes;
    largeBytes.open(QIODevice::WriteOnly);
    ASSERT_TRUE(large.save(&largeBytes, "PNG"));
    LoopbackHttpServer site;
    site.setResponse(LoopbackHttpServer::response(404, "not here"));
    site.setResponseFor("/large.png", LoopbackHttpServer::response(200, largeBytes.data(), "image/png"));
    QByteArray page = "<p>Manual</p><img src=\"large.png\" width=\"384\" height=\"216\">";
    QList<QUrl> pictures{site.url(QStringLiteral("/large.png"))};
    for (int i = 1; i < ManualDocument::kMostFetches; ++i) {
        const QByteArray path = "/small" + QByteArray::number(i) + ".png";
        site.setResponseFor(path, LoopbackHttpServer::response(200, pictureBytes(), "image/png"));
        page += "<img src=\"" + path.mid(1) + "\">";
        pictures.append(site.url(QString::fromLatin1(path)));
    }
    site.setResponseFor("/helper22", LoopbackHttpServer::response(200, page, "text/html"));
    manual().manualURL = site.url(QStringLiteral("/helper22"));
    window()->resize(600, 400);
    ASSERT_TRUE(openManual());
    auto* document = qobject_cast<ManualDocument*>(view()->document());
    ASSERT_NE(document, nullptr);
    int layouts = 0;
    QObject::connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, [&] { ++layouts; });
    // Painting asks for the pictures, as the window shown does.
    (void)window()->grab();
    const auto shows = [&](const QUrl& url) {
        return !ManualDocument::isBlank(document->resource(QTextDocument::ImageResource, url));
    };
    ASSERT_TRUE(
        processEventsUntil([&] { return std::all_of(pictures.begin(), pictures.end(), shows); }, 20000));
    (void)window()->grab();
    drainEvents();
    (void)window()->grab();
    EXPECT_EQ(document->picturesDecoded(), pictures.size()) << "each once, however often laid out";
    EXPECT_EQ(document->picturesDecodedOnMainThread(), 0);
    EXPECT_EQ(document->resource(QTextDocument::ImageResource, pictures.first()).value<QPixmap>().size(),
              QSize(384, 216))
        << "decoded at the size it is shown";
    EXPECT_EQ(document->resource(QTextDocument::ImageResource, pictures.last()).value<QPixmap>().size(),
              QSize(4, 4))
        << "one without a size at its own";
    EXPECT_LE(layouts, pictures.size() / 8) << "arriving pictures are laid out together";
}

// However many pictures a page names, on its site or in "data:" addresses,
// what they hold decoded stays within one bound for the page: each is
// decoded at the size the window shows it, no wider than the page, and
// those past the bound are left out as one past its own bound is.
TEST_F(PAHelpControllerTest, APagesPicturesAreBoundedInTotal)
{
    const QByteArray large = largePictureBytes();
    ASSERT_LT(large.size(), 16 * 1024) << "small on the wire";
    for (const bool inline_ : {false, true}) {
        SCOPED_TRACE(inline_ ? "data: addresses" : "the site's addresses");
        LoopbackHttpServer site;
        site.setResponse(LoopbackHttpServer::response(200, large, "image/png"));
        QByteArray page = "<p>Manual</p>";
        QList<QUrl> pictures;
        // Every address a different one, so that none is decoded once for two.
        const int count = inline_ ? 80 : ManualDocument::kMostFetches;
        for (int i = 0; i < count; ++i) {
            const QByteArray address =
                inline_ ? "data:image/png;name=p" + QByteArray::number(i) + ";base64," + large.toBase64()
                        : "/large" + QByteArray::number(i) + ".png";
            page += "<img src=\"" + address + "\">";
            pictures.append(inline_ ? QUrl::fromEncoded(address) : site.url(QString::fromLatin1(address)));
        }
        site.setResponseFor("/helper22", LoopbackHttpServer::response(200, page, "text/html"));
        manual().manualURL = site.url(QStringLiteral("/helper22"));
        const auto* before = qobject_cast<ManualDocument*>(view()->document());
        const int earlier = before ? before->picturesDecoded() : 0;
        ASSERT_TRUE(openManual());
        auto* document = qobject_cast<ManualDocument*>(view()->document());
        ASSERT_NE(document, nullptr);
        // Painting asks for the pictures, as the window shown does.
        (void)window()->grab();
        const int decodes = std::min<int>(count, ManualDocument::kMostPictures);
        // One picture of 3840x2160 after another: some 13 s in all on an idle
        // machine, several times that under the sanitizers on a busy one.
        ASSERT_TRUE(processEventsUntil(
            [&] {
                (void)window()->grab();
                return document->picturesDecoded() - earlier >= decodes;
            },
            240000));
        drainEvents();
        (void)window()->grab();
        const auto [bytes, shown] = shownPictureBytes(document, pictures);
        EXPECT_LE(bytes, ManualDocument::kMostPictureBytes);
        EXPECT_GE(shown, 8) << "as many as the bound takes show";
        EXPECT_LE(document->picturesDecoded() - earlier, ManualDocument::kMostPictures);
        EXPECT_EQ(document->picturesDecodedOnMainThread(), 0);
        // Pictures of the site arrive in any order, each on its own transfer:
        // which of them the bound takes is the order they came in.
        int blank = 0;
        for (const QUrl& url : pictures)
            blank += ManualDocument::isBlank(document->resource(QTextDocument::ImageResource, url));
        EXPECT_GE(blank, 1) << "those past the bound are left out";
        EXPECT_EQ(blank + shown, int(pictures.size()));
        const int widest = view()->viewport()->width();
        for (const QUrl& url : pictures) {
            const QVariant resource = document->resource(QTextDocument::ImageResource, url);
            if (!ManualDocument::isBlank(resource)) {
                EXPECT_LE(resource.value<QPixmap>().deviceIndependentSize().width(), widest);
            }
        }
    }
}

// A picture wider than the page, by its own size or by the size the page
// gives it, is drawn, scaled to the width the window gives the page.
TEST_F(PAHelpControllerTest, APictureWiderThanThePageIsDrawnScaledToIt)
{
    QImage wide(800, 600, QImage::Format_RGB32);
    wide.fill(QColor(200, 0, 0));
    QBuffer wideBytes;
    wideBytes.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&wideBytes, "PNG"));
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        const char* name;
        QByteArray picture;
        const char* attributes;
    } cases[] = {
        {"own", wideBytes.data(), ""},
        {"given", largePictureBytes(), " width=\"3840\" height=\"2160\""},
    };
    for (const auto& c : cases) {
        for (const auto& [theme, themeName] : {std::pair{0, "light"}, std::pair{1, "dark"}}) {
            SCOPED_TRACE(std::string(c.name) + " " + themeName);
            currentTheme = theme;
            LoopbackHttpServer site;
            site.setResponseFor("/wide.png", LoopbackHttpServer::response(200, c.picture, "image/png"));
            site.setResponseFor("/helper22",
                                LoopbackHttpServer::response(
                                    200,
                                    "<h1>A picture wider than the page</h1><p><img src=\"wide.png\"" +
                                        QByteArray(c.attributes) + "></p><p>Below the picture</p>",
                                    "text/html"));
            manual().manualURL = site.url(QStringLiteral("/helper22"));
            ASSERT_TRUE(openManual());
            ASSERT_EQ(window()->width(), 760);
            const QUrl url = site.url(QStringLiteral("/wide.png"));
            QTextDocument* document = view()->document();
            ASSERT_TRUE(processEventsUntil([&] {
                (void)window()->grab();
                return !ManualDocument::isBlank(document->resource(QTextDocument::ImageResource, url));
            }));
            // The layout that takes the picture in comes a little later.
            QTest::qWait(2 * ManualDocument::kRelayoutDelayMs);
            drainEvents();
            const QImage shot = window()->grab().toImage();
            EXPECT_TRUE(shot.save(folder + QStringLiteral("/manual-wide-picture-%1-%2.png")
                                               .arg(QLatin1String(c.name), QLatin1String(themeName))));
            const QImage page = view()->viewport()->grab().toImage();
            const QSizeF shown = document->resource(QTextDocument::ImageResource, url)
                                     .value<QPixmap>()
                                     .deviceIndependentSize();
            const int room = page.width() - 2 * int(document->documentMargin());
            EXPECT_LE(shown.width(), room) << "no wider than the page";
            EXPECT_GE(shown.width(), room - 24) << "as wide as the page";
            EXPECT_LE(document->size().width(), page.width()) << "no room taken past the page";
            // Across the middle of the picture, red from one side of the page to the other.
            int red = 0;
            const int y = int(document->documentMargin()) + 60 + int(shown.height() / 2);
            for (int x = 0; x < page.width() && y < page.height(); ++x) {
                const QColor pixel = page.pixelColor(x, y);
                red += pixel.red() > 150 && pixel.green() < 60 && pixel.blue() < 60;
            }
            EXPECT_GE(red, room - 24) << "the picture is drawn";
        }
    }
}

// Pages that would hold the main thread for seconds to minutes while they
// are laid out say so in the window instead; pages as rich as a manual's
// show.
TEST_F(PAHelpControllerTest, APageTooCostlyToLayOutIsNotLaidOut)
{
    const auto repeated = [](const QByteArray& part, int times) {
        QByteArray whole;
        for (int i = 0; i < times; ++i)
            whole += part;
        return whole;
    };
    const qint64 largest = ManualDocument::kLargestPage;
    const struct
    {
        const char* name;
        QByteArray page;
        const char* type;
        bool shown;
    } cases[] = {
        {"tables 20 deep", repeated("<table><tr><td>x", 20) + "y" + repeated("</td></tr></table>", 20),
         "text/html", false},
        {"a word of 1 MB", "<p>" + QByteArray(largest - 8, 'x') + "</p>", "text/html", false},
        {"a line of 1 MB", QByteArray(largest - 8, 'x'), "text/plain", false},
        {"80,000 nested blocks", repeated("<div>", 80000) + "x" + repeated("</div>", 80000), "text/html",
         false},
        {"80,000 nested words in bold", repeated("<b>", 80000) + "x", "text/html", false},
        {"a paragraph of 500 KB", "<p>" + repeated("word ", 100000) + "</p>", "text/html", false},
        {"a list of 5,000 items", "<ol>" + repeated("<li>item", 5000) + "</ol>", "text/html", false},
        {"a table of 10,000 rows", "<table>" + repeated("<tr><td>row", 10000) + "</table>", "text/html",
         false},
        {"tables 4 deep", repeated("<table><tr><td>x", 4) + "y" + repeated("</td></tr></table>", 4),
         "text/html", true},
        {"a word of 1,000 letters", "<p>" + QByteArray(1000, 'x') + "</p>", "text/html", true},
        {"blocks 20 deep", repeated("<div>", 20) + "x" + repeated("</div>", 20), "text/html", true},
        {"a list of 500 items without their ends", "<ul>" + repeated("<li>item<p>more", 500) + "</ul>",
         "text/html", true},
        {"a table of 200 rows", "<table>" + repeated("<tr><td>a<td>b", 200) + "</table>", "text/html", true},
        {"200 KB of paragraphs", repeated("<p>" + repeated("word ", 200) + "</p>", 200), "text/html", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.setResponse(LoopbackHttpServer::response(200, c.page, c.type));
        manual().manualURL = server.url(QStringLiteral("/helper22"));
        EXPECT_EQ(openManual(), c.shown);
        (void)window()->grab();
        EXPECT_EQ(view()->toPlainText().startsWith(QLatin1String("The manual could not be loaded.")),
                  !c.shown)
            << qPrintable(view()->toPlainText().left(200));
        if (&c == &cases[0]) {
            const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
            ASSERT_TRUE(QDir().mkpath(folder));
            EXPECT_TRUE(window()->grab().save(folder + QStringLiteral("/manual-page-too-costly.png")));
        }
    }
}

// A page over the bound, told or found as it comes, is not shown, and one
// that never ends is not waited for.
TEST_F(PAHelpControllerTest, APageOverTheBoundIsNotShown)
{
    const qint64 largest = ManualDocument::kLargestPage;
    const QByteArray head = "<p>Manual</p>";
    const struct
    {
        const char* name;
        QByteArray response;
        bool unending;
        bool shown;
    } cases[] = {
        {"as large as a page may be",
         LoopbackHttpServer::response(200, head + QByteArray(largest - head.size(), ' '), "text/html"), false,
         true},
        {"a byte larger", LoopbackHttpServer::response(200, head + QByteArray(largest, ' '), "text/html"),
         false, false},
        {"larger, with no length told",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + head +
             QByteArray(largest, ' '),
         false, false},
        {"never ending", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + head, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        if (c.unending)
            server.setUnendingResponse(c.response);
        else
            server.setResponse(c.response);
        manual().manualURL = server.url(QStringLiteral("/helper22"));
        EXPECT_EQ(openManual(), c.shown);
        EXPECT_EQ(view()->toPlainText().startsWith(QLatin1String("Manual")), c.shown);
        if (!c.shown) {
            EXPECT_TRUE(view()->toPlainText().contains(QLatin1String("larger than")))
                << qPrintable(view()->toPlainText());
        }
    }
}

// The bundled manual's page names each kind of file a user could put in its
// folder, files beside the folder and a link out of it. Only the regular
// files of the folder within the bound are read; the help command ends, as
// "nobody" and under a time limit, whatever lies there.
TEST_F(PAHelpControllerTest, TheBundledManualReadsOnlyRegularFilesOfItsFolder)
{
    using HostileInputs::FileKind;
    const QString folder = homePath(QStringLiteral("manual"));
    const QString outside = homePath(QStringLiteral("outside.png"));
    const QByteArray picture = pictureBytes();
    const qint64 largest = ManualDocument::kLargestResource;
    QByteArray page = "<p>Bundled</p><link rel=\"stylesheet\" href=\"fifo.css\">"
                      "<img src=\"../outside.png\"><img src=\"escape.png\">";
    for (const auto& planted : HostileInputs::plantedKinds()) {
        if (planted.kind == FileKind::OverLongLine)
            continue; // lines mean nothing to a picture
        ASSERT_TRUE(
            HostileInputs::plantFile(folder + u'/' + QLatin1String(planted.name) + QStringLiteral(".png"),
                                     planted.kind, picture, largest, largest))
            << planted.name;
        page += "<img src=\"" + QByteArray(planted.name) + ".png\">";
    }
    ASSERT_TRUE(
        HostileInputs::plantFile(folder + QStringLiteral("/fifo.css"), FileKind::Fifo, {}, largest, largest));
    ASSERT_TRUE(HostileInputs::plantFile(outside, FileKind::Regular, picture, largest, largest));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/escape.png")));
    ASSERT_TRUE(HostileInputs::plantFile(folder + QStringLiteral("/helper22.html"), FileKind::Regular, page,
                                         largest, largest));
    for (const QString& path : {homePath({}), folder})
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther | QFile::ExeOther);
    manual().manualURL = QUrl::fromLocalFile(folder + QStringLiteral("/helper22.html"));
    EXPECT_EXIT(
        HostileInputs::runAsNobodyWithin(
            30,
            [&] {
                int mismatches = 0;
                if (!openManual() || !view()->toPlainText().contains(QLatin1String("Bundled"))) {
                    std::fprintf(stderr, "the page was not shown\n");
                    ++mismatches;
                }
                (void)window()->grab();
                QTextDocument* document = view()->document();
                QList<std::pair<QString, bool>> expected;
                for (const auto& planted : HostileInputs::plantedKinds()) {
                    if (planted.kind != FileKind::OverLongLine)
                        expected.append(
                            {QLatin1String(planted.name) + QStringLiteral(".png"), planted.textRead});
                }
                expected.append({QStringLiteral("../outside.png"), false});
                expected.append({QStringLiteral("escape.png"), false});
                const auto shows = [&](const QString& name) {
                    const QUrl url = QUrl::fromLocalFile(folder + u'/' + name);
                    return !ManualDocument::isBlank(document->resource(QTextDocument::ImageResource, url));
                };
                // The pictures read are decoded on a worker and come a little later.
                (void)processEventsUntil([&] {
                    return std::all_of(expected.begin(), expected.end(),
                                       [&](const auto& e) { return !e.second || shows(e.first); });
                });
                drainEvents();
                for (const auto& [name, read] : expected) {
                    if (shows(name) != read) {
                        std::fprintf(stderr, "%s: %s\n", qPrintable(name), read ? "not read" : "read");
                        ++mismatches;
                    }
                }
                return mismatches;
            }),
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PAHelpControllerTest, TheUpdateItemAsksForAToldCheck)
{
    QSignalSpy started(m_interface->updateController(), &PAUpdateController::checkStarted);
    controller().checkUpdatesItem->trigger();
    ASSERT_EQ(started.count(), 1);
    EXPECT_TRUE(started.first().first().toBool()) << "a check the user asked for";
    EXPECT_TRUE(processEventsUntil([&] { return !m_alerts->shown().isEmpty(); }));
}

// Pictures of the manual window, light and dark, for a reviewer to look at.
TEST_F(PAHelpControllerTest, ScreenshotsOfTheManualWindow)
{
    const QString folder = QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [theme, name] : {std::pair{0, "light"}, std::pair{1, "dark"}}) {
        currentTheme = theme;
        ASSERT_TRUE(openManual());
        EXPECT_TRUE(
            window()->grab().save(folder + QStringLiteral("/manual-window-%1.png").arg(QLatin1String(name))));
    }
}

} // namespace
