/*
 * Runs the alert's background look-ups and puts their results on the alert's form. Each look-up
 * captures a ShowingRequest on the main thread (a weak pointer plus the current tag), runs on one
 * of the work queues, and hands its result back through onMain. onMain drops the result if the
 * object is gone, the alert is answered, or showFor has moved on to another tag. Host and nation
 * results leave as signals; flags, user pictures and signature lights are set on the form
 * directly. describe and toHtml build the sentence with its bold runs, and oval clips pictures to
 * an ellipse.
 */
#include "alerts/PANotifyLookups.h"

#include "core/PAApplication.h"
#include "core/PAWorkQueues.h"
#include "core/SharedState.h"
#include "core/TLMatchIP.h"
#include "daemonlink/PAAlertLookups.h"
#include "platform/CodeSigning.h"
#include "platform/CommandRunner.h"
#include "platform/ConcurrentQueue.h"
#include "platform/HostNames.h"
#include "platform/Identities.h"
#include "platform/MainQueue.h"
#include "platform/Resources.h"
#include "platform/Workspace.h"
#include "platform/widgets/AppPictureLabel.h"
#include "ui_PANotifyWindowController.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <arpa/inet.h>
#include <cstdio>
#include <limits>
#include <vector>

PANotifyLookups::PANotifyLookups(Ui::PANotifyWindowController& form, PAWorkQueues& queues,
                                 const bool& answered, QObject* parent)
    : QObject(parent)
    , ui(form)
    , m_queues(queues)
    , m_answered(answered)
{
}

void PANotifyLookups::showFor(const QString& tag)
{
    // Must be called before a request's look-ups start, because m_showingRequest copies m_tag at
    // the moment each look-up begins.
    m_tag = tag;
}

// Called on the main thread as a look-up starts; the copy it returns is what the worker carries,
// so the worker never touches m_tag itself.
PANotifyLookups::ShowingRequest PANotifyLookups::m_showingRequest()
{
    ShowingRequest request;
    request.lookups = this;
    request.tag = m_tag;
    return request;
}

void PANotifyLookups::ShowingRequest::onMain(std::function<void(PANotifyLookups&)> apply) const
{
    // A result that comes after the answer belongs to a window that is gone
    // from the screen, or to an alert that is gone altogether.
    MainQueue::async([lookups = lookups, tag = tag, apply = std::move(apply)] {
        // All three checks run on the main thread. A result for an older tag is dropped even when
        // the same window now shows a newer request.
        if (lookups && !lookups->m_answered && lookups->m_tag == tag)
            apply(*lookups);
    });
}

void PANotifyLookups::lookUpPortService(const QString& address, const QString& port)
{
    // What the look-up needs is copied by the caller, on the main thread; the
    // worker never reads the alert.
    m_queues.mostraQueue().async([request = m_showingRequest(), address, port] {
        // Takes the first name of the address, or an empty string when there is none; in that case
        // hostNameFound gets the address itself as the sentence's text.
        const QString host = HostNames::shared().namesOfAddress(address).value(0);
        const QString service = PAAlertLookups::serviceTextForPort(port);
        request.onMain([host, address, port, service](PANotifyLookups& lookups) {
            emit lookups.hostNameFound(host, host.isEmpty() ? address : host,
                                       PAAlertLookups::portText(port, service));
        });
    });
}

namespace {

// A picture file at its own size; SVG flags are drawn at the size they give.
QImage imageAtOwnSize(const QString& path)
{
    // Checked by extension, case-insensitively. An SVG that is invalid or has no size yields a
    // null image, and any other file is left to QImage, which is null when the file cannot be
    // read.
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        const QSize size = renderer.defaultSize();
        if (!renderer.isValid() || size.isEmpty())
            return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    return QImage(path);
}

QImage ovalFlag(const QString& path)
{
    const QImage flag = imageAtOwnSize(path);
    // The oval uses the image's own size, so the clip is the ellipse inscribed in the whole
    // picture.
    return PANotifyLookups::oval(flag, flag.width(), flag.height());
}

} // namespace

void PANotifyLookups::m_showFlag(const QImage& image)
{
    // The flag's place is wider than high; a picture keeps its proportions
    // in it.
    const QSize place = ui.nationFlag->size() * 2;
    QImage fitted(place, QImage::Format_ARGB32_Premultiplied);
    fitted.fill(Qt::transparent);
    // A null image leaves the canvas fully transparent, which clears any flag shown before.
    if (!image.isNull()) {
        const QImage scaled = image.scaled(place, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&fitted);
        painter.drawImage((place.width() - scaled.width()) / 2, (place.height() - scaled.height()) / 2,
                          scaled);
    }
    ui.nationFlag->setPixmap(QPixmap::fromImage(fitted));
}

void PANotifyLookups::matchFlag(const QString& address)
{
    // Whether there are zones at all is asked here, off the main thread: the
    // zones may still be loading, and the answer waits for them.
    m_queues.findFlagQueue().async([request = m_showingRequest(), address] {
        using PAAlertLookups::AddressClass;
        const PACountrySource& countries = PACountrySource::shared();
        // Returning here sends no result, so the flag and the nation text stay as they were.
        if (!countries.hasZones())
            return;
        const AddressClass found = PAAlertLookups::classifyRemoteAddress(address, TLMatchIP(), countries);
        // A labelled class of address (not a country) shows a system image and its label instead
        // of a flag file.
        if (found.kind == AddressClass::Label) {
            request.onMain([found](PANotifyLookups& lookups) {
                lookups.m_showFlag(Resources::systemImage(found.image).pixmap(64, 64).toImage());
                emit lookups.nationFound(found.label);
            });
            return;
        }
        // Only the Country kind looks for a flag; every other kind falls through to the "terra"
        // picture and "Unknown location".
        QString flagPath;
        QString nation = QStringLiteral("Unknown location");
        if (found.kind == AddressClass::Country) {
            flagPath = countries.flagImagePath(found.code);
            nation = PAAlertLookups::nationOfCountry(found.code, countries);
        }
        // This also covers a country that has no flag image of its own.
        if (flagPath.isEmpty())
            flagPath = Resources::imagePath(QStringLiteral("terra"));
        request.onMain([flagPath, nation](PANotifyLookups& lookups) {
            lookups.m_showFlag(ovalFlag(flagPath));
            emit lookups.nationFound(nation);
        });
    });
}

void PANotifyLookups::setImageForUserWithUID(const QString& uid)
{
    bool ok = false;
    // "501" is looked up by name, while "-1", "abc" or a value above uid_t's range give no name;
    // the uid text is still passed on to userPictureFor.
    const qint64 number = uid.toLongLong(&ok, 10);
    const std::optional<QString> name =
        ok && number >= 0 && number <= static_cast<qint64>(std::numeric_limits<uid_t>::max())
            ? Identities::userName(static_cast<uid_t>(number))
            : std::nullopt;
    // A copy of the shared list, so the indices the callback receives stay valid while it reads
    // them.
    const QList<Identity> identities = systemUsersList;
    QHash<qsizetype, QImage> pictures;
    const PAAlertLookups::UserPicture picture =
        PAAlertLookups::userPictureFor(uid, name, identities, [&identities, &pictures](qsizetype i) {
            const QImage image = identities.at(i).image();
            pictures.insert(i, image);
            return image.width() > 0 && image.height() > 0;
        });
    QImage shown;
    switch (picture.kind) {
    // Leaves whatever picture the label already shows.
    case PAAlertLookups::UserPicture::Unchanged:
        return;
    case PAAlertLookups::UserPicture::Computer:
        shown = Resources::systemImage(QStringLiteral("NSComputer")).pixmap(96, 96).toImage();
        break;
    case PAAlertLookups::UserPicture::Guest:
        shown = Resources::image(QStringLiteral("guestusericon")).pixmap(96, 96).toImage();
        break;
    case PAAlertLookups::UserPicture::Account: {
        const QImage image = pictures.value(picture.identity);
        shown = oval(image, image.width(), image.height());
        break;
    }
    }
    // The picture is worked out synchronously here; only the setPixmap goes through onMain, so it
    // is still dropped if the alert is answered first.
    m_showingRequest().onMain(
        [shown](PANotifyLookups& lookups) { lookups.ui.userPicture->setPixmap(QPixmap::fromImage(shown)); });
}

void PANotifyLookups::clickGetSignatureInfo(const QString& path)
{
    // Both controls are hidden before the look-up, so this window can start it only once from the
    // button.
    ui.getSignatureButton->hide();
    ui.signatureinfoString->hide();
    getSignatureInfo(path);
}

void PANotifyLookups::getSignatureInfo(const QString& path)
{
    m_queues.lookUps().async([request = m_showingRequest(), path] {
        const PAAlertLookups::SignatureValidity validity =
            PAAlertLookups::signatureValidity(CodeSigning::shared().verify(path));
        // The lights are only ever switched on: each window starts dark.
        request.onMain([validity](PANotifyLookups& lookups) {
            lookups.ui.processSignatureValidity->setText(validity.text);
            if (validity.missing)
                lookups.ui.ledNoSignature->show();
            if (validity.invalid)
                lookups.ui.ledInvalidSignature->show();
        });
        // Without a signature there is no author to describe, and only the first result is sent
        // back.
        if (validity.missing)
            return;
        const std::optional<PAAlertLookups::SignatureAuthor> author =
            PAAlertLookups::signatureAuthor(CodeSigning::shared().describe(path));
        // An unparsable description sends nothing back, and the author text keeps its previous
        // contents.
        if (!author)
            return;
        request.onMain([author = *author](PANotifyLookups& lookups) {
            lookups.ui.processSignatureAuthor->setText(author.text);
            if (author.apple)
                lookups.ui.ledAppleSignature->show();
        });
    });
}

namespace {

bool isAddress(const QString& text)
{
    // Characters outside Latin-1 become '?', so such text fails both parses. The buffer is sized
    // for IPv6, which is also large enough for IPv4.
    const QByteArray bytes = text.toLatin1();
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, bytes.constData(), address) == 1 ||
           inet_pton(AF_INET6, bytes.constData(), address) == 1;
}

} // namespace

void PANotifyLookups::clickWhois(PAWorkQueues& queues, const QString& address)
{
    // The method is static, so the caller's queues are passed in explicitly.
    queues.lookUps().async([address] {
        // The address is one argument of the program, never shell text; and
        // only an address, so it cannot pass itself off as an option.
        const QString result =
            isAddress(address)
                ? CommandRunner::shared().runChecked(QStringLiteral("/usr/bin/whois"), {address},
                                                     {kLargestWhoisRecord, kWhoisMilliseconds})
                : QStringLiteral("ERROR");
        // A non-address yields the text "ERROR", which is cleaned like any record, ended with a
        // newline, written as UTF-8 and flushed at once.
        const QByteArray text = (PAAlertLookups::cleanWhoisOutput(result) + QLatin1Char('\n')).toUtf8();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        std::fflush(stdout);
    });
}

void PANotifyLookups::showIcon(QLabel* target, const QString& path)
{
    // Only the path work runs off the main thread; the icon is made on it.
    QPointer<QLabel> label(target);
    QPointer<PANotifyLookups> self(this);
    m_queues.work().async([label, self, path] {
        // A path inside an app bundle's Contents folder is mapped by bundlePathOf, so the icon is
        // the bundle's; any other path is used as it is.
        const QString bundle =
            path.contains(QLatin1String(".app/Contents/")) ? PAApplication::bundlePathOf(path) : path;
        MainQueue::async([label, self, bundle] {
            // Nothing is shown if the label was deleted, the look-ups object is gone, or the alert
            // has been answered.
            if (!label || !self || self->m_answered)
                return;
            AppPictureLabel::show(label, Workspace::iconForApplication(bundle), QSize(64, 64));
        });
    });
}

AttributedDescription PANotifyLookups::describe(const QString& proc, const QString& prot, const QString& addr,
                                                const QString& port, const QString& user,
                                                const QString& nation)
{
    const QString nationPart = nation.isEmpty() ? QString() : nation + QStringLiteral(" at");
    AttributedDescription description;
    description.text = user + QStringLiteral(" using ") + proc + QStringLiteral(" is trying a ") + prot +
                       QStringLiteral(" connection to ") + nationPart + QLatin1Char(' ') + addr +
                       QStringLiteral(" on port ") + port + QLatin1Char('.');
    // Bolds only the first place where the value appears. skip drops a prefix: for "port 443"
    // found at k the run is (k+5, 3), so only the digits are bold. An empty port gives "port ",
    // whose size 5 is not above skip, so nothing is added.
    const auto bold = [&description](const QString& value, int skip = 0) {
        if (value.size() <= skip)
            return;
        // A value that also appears earlier in the sentence is made bold where it first appears,
        // which may not be its own place.
        const int at = static_cast<int>(description.text.indexOf(value));
        if (at >= 0)
            description.boldRuns.append({at + skip, static_cast<int>(value.size()) - skip});
    };
    bold(prot);
    bold(addr);
    bold(QStringLiteral("port ") + port, 5);
    bold(user);
    bold(proc);
    bold(nation);
    return description;
}

QString AttributedDescription::toHtml() const
{
    // Runs that overlap merge into one, and any part of a run past the end of the text is ignored.
    std::vector<bool> isBold(static_cast<size_t>(text.size()), false);
    for (const auto& [start, length] : boldRuns)
        for (int i = start; i < start + length && i < text.size(); ++i)
            isBold[static_cast<size_t>(i)] = true;
    QString html;
    int i = 0;
    // Neighbouring characters with the same boldness form one run, and each run is escaped before
    // being wrapped.
    while (i < text.size()) {
        int end = i;
        while (end < text.size() && isBold[static_cast<size_t>(end)] == isBold[static_cast<size_t>(i)])
            ++end;
        const QString run = text.mid(i, end - i).toHtmlEscaped();
        if (isBold[static_cast<size_t>(i)])
            html += QStringLiteral("<span style=\"font-weight:600; font-size:12px\">%1</span>").arg(run);
        else
            html += run;
        i = end;
    }
    // Two blanks in a row are kept as the sentence has them.
    html.replace(QStringLiteral("  "), QStringLiteral("&nbsp; "));
    return html;
}

QImage PANotifyLookups::oval(const QImage& image, double width, double height)
{
    // The canvas is the image's size whatever width and height are given; everything outside the
    // oval stays transparent.
    QImage rounded(image.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath oval;
    oval.setFillRule(Qt::OddEvenFill);
    // Radii of half the width and height turn the rounded rectangle into an ellipse; for example
    // 96x96 gives a circle of radius 48.
    oval.addRoundedRect(QRectF(0, 0, width, height), width * 0.5, height * 0.5);
    painter.setClipPath(oval);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QPointF(0, 0), image);
    return rounded;
}
