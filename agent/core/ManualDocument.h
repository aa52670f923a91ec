#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>

class ConcurrentQueue;
class QNetworkAccessManager;
class QNetworkReply;

// The manual window's document. The page names pictures and style sheets;
// they are taken only from the manual's own place (its web site, or the
// folder the bundled page lies in), each within a bound, and one from the
// web is fetched in the background: the page shows at once and takes the
// picture when it has come. Nothing the page names is ever waited for on
// the main thread, and no file of this machine outside the bundled manual's
// folder is ever read for it. A picture is decoded once, on a worker, at the
// size the page shows it; the text layout only ever gets a ready pixmap, and
// pictures that arrive close together are laid out in one pass.
class ManualDocument : public QTextDocument
{
    Q_OBJECT

public:
    // The largest page and the largest picture or style sheet that is read:
    // far above any page of the manual, far below what would hold the
    // window for long or fill the memory.
    static constexpr qint64 kLargestPage = 1024 * 1024;
    static constexpr qint64 kLargestResource = 2 * 1024 * 1024;
    // A page naming more resources than this gets the first ones only.
    static constexpr int kMostFetches = 64;
    // A picture whose size, once decoded, would pass this many pixels is
    // not shown.
    static constexpr qint64 kMostPixels = 3840 * 2160;
    // What the pictures of one page may hold once decoded, all together,
    // and how many of them are decoded ("data:" ones too); those past
    // either are left out.
    static constexpr qint64 kMostPictureBytes = 64 * 1024 * 1024;
    static constexpr int kMostPictures = 64;
    // Pictures of a page decoded at the same time: one, so that the page
    // holds one worker of the shared pool and one whole picture at most.
    static constexpr int kDecodesAtOnce = 1;
    // Pictures that become ready within this long of each other are laid
    // out together: a page of many pictures is laid out a few times, not
    // once for each.
    static constexpr int kRelayoutDelayMs = 100;

    // `pictures` decodes the page's pictures off the main thread.
    explicit ManualDocument(ConcurrentQueue& pictures, QObject* parent = nullptr);
    ~ManualDocument() override;

    // The manual's own page, whose place the resources must come from.
    void setManual(const QUrl& manual) { m_manual = manual; }
    // What fetches the resources of a page from the web; none: they stay
    // away.
    void setNetwork(QNetworkAccessManager* network);

    // Shows `html` as the page at `url` (whose place relative names are of),
    // forgetting the resources of the page before and dropping those still
    // coming.
    void showPage(const QUrl& url, const QString& html);
    // Forgets the page's resources and drops those still coming, before the
    // document is given something else to show.
    void forgetPage();

    // Whether a page or resource at `url` (resolved already) belongs to the
    // manual whose own page is `manual`: on its web site (same scheme, host
    // and port), or, for a bundled manual, a file in its folder or below.
    // Decided on the address alone.
    static bool admits(const QUrl& manual, const QUrl& url);
    // The file at `url` when it is in the bundled manual's folder as the
    // file system has it (links resolved), else empty.
    static QString localFileOf(const QUrl& manual, const QUrl& url);
    // What the pictures of one page may still take once decoded, shared by
    // the workers that decode them; `dropped` once the page is gone, when
    // what is still queued for it is not decoded at all.
    struct PictureBudget
    {
        std::atomic<qint64> bytesLeft{kMostPictureBytes};
        std::atomic<bool> dropped{false};
    };
    // The picture in `bytes`, decoded at `shown` (a side that is 0 follows
    // the picture's proportions; both 0: its own size) and no wider than
    // `widest` (0: any width), when that is within the bounds and what it
    // takes is left in `budget` (none: no budget), which it is taken from;
    // null otherwise. Slow for a large picture: never called on the main
    // thread.
    static QImage decodePicture(const QByteArray& bytes, const QSize& shown, int widest = 0,
                                PictureBudget* budget = nullptr);
    // What a picture that is refused, failed or still on its way shows: one
    // transparent pixel.
    static QPixmap blankPicture();
    // Whether `resource`, as the document gives it, shows no picture.
    static bool isBlank(const QVariant& resource);

    // The resources fetched or being fetched for this page.
    int fetchesStarted() const { return m_fetches; }
    // Pictures decoded so far, and how many of them on the main thread.
    int picturesDecoded() const;
    int picturesDecodedOnMainThread() const;
    // Layout passes that took pictures in.
    int pictureLayouts() const { return m_pictureLayouts; }

signals:
    // A resource of the page has come from the web (shown or refused).
    void resourceArrived(const QUrl& url);
    // A layout pass has taken the pictures ready so far.
    void picturesLaidOut();

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    struct DecodeCounts;

    // The resource as the manual's rules give it; null where it gives none.
    // A picture's bytes go to be decoded, and it shows blank until then.
    QVariant m_resource(int type, const QUrl& name);
    void m_fetch(int type, const QUrl& url);
    void m_decode(const QUrl& url, const QByteArray& bytes);
    void m_decodeNext();
    void m_decodeOnWorker(const QUrl& url, const QByteArray& bytes);
    void m_decoded(const QUrl& url, const QImage& picture, qreal ratio);
    // The size the page shows the picture at `url` in: its width and height
    // as the page gives them, 0 where it gives none.
    QSize m_shownSize(const QUrl& url);
    // The width the page gives a picture: the text's, inside the margins;
    // 0 while the document is shown nowhere.
    int m_pageWidth() const;
    // Pictures the page makes wider than itself are made as wide as it,
    // their height in proportion.
    void m_fitPicturesToPage();

    QUrl m_manual;
    QPointer<QNetworkAccessManager> m_network;
    QString m_html;
    // Each page's resources by address; a null value was refused.
    QHash<QUrl, QVariant> m_loaded;
    QSet<QUrl> m_pending;
    QSet<QUrl> m_decoding;
    ConcurrentQueue& m_pictures;
    std::shared_ptr<DecodeCounts> m_counts;
    std::shared_ptr<PictureBudget> m_budget;
    // Pictures of this page sent to be decoded.
    int m_pictureCount = 0;
    // Pictures waiting for their turn to be decoded, and how many are being
    // decoded.
    QList<std::pair<QUrl, QByteArray>> m_waiting;
    int m_decodingNow = 0;
    QHash<QUrl, QSize> m_shownSizes;
    bool m_shownSizesRead = false;
    QTimer m_relayout;
    int m_pictureLayouts = 0;
    QList<QPointer<QNetworkReply>> m_replies;
    int m_fetches = 0;
    // Counts pages, so that what was asked for an earlier one is dropped.
    quint64 m_generation = 0;
};
