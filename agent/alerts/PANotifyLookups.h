#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class PAWorkQueues;
class QLabel;

namespace Ui {
class PANotifyWindowController;
}

// The description sentence of an alert: the text and the runs shown bold.
struct AttributedDescription
{
    QString text;
    // (start, length) in `text`.
    QList<QPair<int, int>> boldRuns;
    // Rich text for a label; every character of `text` is escaped.
    QString toHtml() const;
};

// What the connection alert looks up while it shows: the host name and the
// port's service, the address's class or country with its flag, the user's
// picture, the code signature and whois. Each look-up runs off the main
// thread; its result is shown only while the alert is still up, unanswered,
// for the request it was started for. Made with the alert's window; main
// thread only.
class PANotifyLookups : public QObject
{
    Q_OBJECT

public:
    // The pictures and the signature go into `form`'s labels; `answered` is
    // the alert's, set once the request has its answer.
    PANotifyLookups(Ui::PANotifyWindowController& form, PAWorkQueues& queues, const bool& answered,
                    QObject* parent = nullptr);

    // The request whose results are shown from now on.
    void showFor(const QString& tag);

    // Host name and the port's service, on mostraQueue.
    void lookUpPortService(const QString& address, const QString& port);
    // Address class or country with its flag, on findFlagQueue; nothing
    // while the country table is empty.
    void matchFlag(const QString& address);
    void setImageForUserWithUID(const QString& uid);
    void clickGetSignatureInfo(const QString& path);
    // The signing tool's reports, on the pool of blocking look-ups.
    void getSignatureInfo(const QString& path);
    // The icon of the app at `path`, once the path work is done off the main
    // thread.
    void showIcon(QLabel* target, const QString& path);

    // Writes the whois record of `address` to standard output; the program
    // runs on the pool of blocking look-ups. The record comes from a remote
    // server: a record is a few kilobytes and comes within seconds, so what
    // is past these bounds is no record, and the program is ended.
    static void clickWhois(PAWorkQueues& queues, const QString& address);
    static constexpr qint64 kLargestWhoisRecord = qint64(256) << 10;
    static constexpr int kWhoisMilliseconds = 20000;

    static AttributedDescription describe(const QString& proc, const QString& prot, const QString& addr,
                                          const QString& port, const QString& user, const QString& nation);
    // `image` clipped to the oval of `width` by `height`.
    static QImage oval(const QImage& image, double width, double height);

signals:
    // `address` and `port` are the sentence's texts: the host name, or the
    // address while there is none, and the port with its service.
    void hostNameFound(const QString& host, const QString& address, const QString& port);
    void nationFound(const QString& nation);

private:
    // A look-up's way back: it holds the look-ups weakly and the request it
    // was started for. Made on the main thread, used from any.
    class ShowingRequest
    {
    public:
        void onMain(std::function<void(PANotifyLookups&)> apply) const;

    private:
        friend class PANotifyLookups;
        QPointer<PANotifyLookups> lookups;
        QString tag;
    };
    ShowingRequest m_showingRequest();
    void m_showFlag(const QImage& image);

    Ui::PANotifyWindowController& ui;
    PAWorkQueues& m_queues;
    const bool& m_answered;
    QString m_tag;
};
