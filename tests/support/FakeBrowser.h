#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Takes the web addresses ("http", "https") that QDesktopServices would open
// in the user's browser: they are recorded, nothing is opened.
class FakeBrowser : public QObject
{
    Q_OBJECT

public:
    FakeBrowser();
    ~FakeBrowser() override;

    const QList<QUrl>& openedUrls() const { return m_openedUrls; }

public slots:
    void openUrl(const QUrl& url);

private:
    QList<QUrl> m_openedUrls;
};
