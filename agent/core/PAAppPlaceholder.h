#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// One app that is not managed yet, as a list of apps to add shows it: its
// name and icon, and the rule the user picks for it. What the rule's tag
// means is up to the list that shows the row. Main thread only (the icon
// comes from the file manager). Every setter emits changed(), so the row
// drawn for a placeholder follows it.
class PAAppPlaceholder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName WRITE setAppName NOTIFY changed)
    Q_PROPERTY(QString appPath READ appPath WRITE setAppPath NOTIFY changed)
    Q_PROPERTY(QIcon appImage READ appImage WRITE setAppImage NOTIFY changed)
    Q_PROPERTY(qint64 appRule READ appRule WRITE setAppRule NOTIFY changed)
    Q_PROPERTY(bool showAsk READ showAsk WRITE setShowAsk NOTIFY changed)

public:
    using List = std::vector<std::shared_ptr<PAAppPlaceholder>>;

    // `name` and `image` are taken and not used: the row's name comes from
    // `path` (its last component, less ".app") and its icon from the file
    // there. showAsk is whether alerts are on now.
    PAAppPlaceholder(const QString& name, const QString& path, const QIcon& image, qint64 rule,
                     QObject* parent = nullptr);

    const QString& appName() const { return m_appName; }
    void setAppName(const QString& value);
    const QString& appPath() const { return m_appPath; }
    void setAppPath(const QString& value);
    const QIcon& appImage() const { return m_appImage; }
    void setAppImage(const QIcon& value);
    qint64 appRule() const { return m_appRule; }
    void setAppRule(qint64 value);
    bool showAsk() const { return m_showAsk; }
    void setShowAsk(bool value);

    // The text after the last "/" of `path` (final "/"s aside), less a
    // final ".app".
    static QString nameOfPath(const QString& path);

signals:
    void changed();

private:
    QString m_appName;
    QString m_appPath;
    QIcon m_appImage;
    qint64 m_appRule = 0;
    bool m_showAsk = false;
};
