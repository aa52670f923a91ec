/*
 * Keeps one watcher as a direct child of each label, found again by its object name, which holds
 * the icon and size last asked for. show() reuses or makes that watcher, stores both and draws. On
 * each change of the shared pictures, the watcher redraws only while the label still holds the
 * pixmap it set.
 */
#include "platform/widgets/AppPictureLabel.h"

#include "platform/AppPictures.h"

#include <QLabel>
#include <QPixmap>

namespace {

const QString kWatchName = QStringLiteral("appPictureWatch");

// What one label shows, kept with it; it goes with the label.
class AppPictureWatch : public QObject
{
public:
    explicit AppPictureWatch(QLabel* label)
        : QObject(label)
        , m_label(label)
    {
        setObjectName(kWatchName);
        connect(&AppPictures::shared(), &AppPictures::changed, this, [this] {
            // Something else shown there since is left alone.
            if (m_label->pixmap().cacheKey() == m_shown)
                draw();
        });
    }

    void draw()
    {
        const QPixmap drawn = picture.pixmap(size);
        m_label->setPixmap(drawn);
        // Read back from the label, so the change handler compares with what the label itself
        // reports.
        m_shown = m_label->pixmap().cacheKey();
    }

    QIcon picture;
    QSize size;

private:
    QLabel* const m_label;
    qint64 m_shown = 0;
};

} // namespace

void AppPictureLabel::show(QLabel* label, const QIcon& picture, const QSize& size)
{
    // The cast assumes no other direct child carries this name.
    auto* watch =
        static_cast<AppPictureWatch*>(label->findChild<QObject*>(kWatchName, Qt::FindDirectChildrenOnly));
    if (!watch)
        watch = new AppPictureWatch(label);
    watch->picture = picture;
    watch->size = size;
    watch->draw();
}
