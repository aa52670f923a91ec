#pragma once

#include <QObject>

// Tells the windows that the pictures of apps may draw otherwise than they
// did: a picture decoded away from the main thread is ready, or the
// desktop's entries, which name the apps' pictures, have been read. Whatever
// made a pixmap of an app's picture makes it again. Main thread only.
class AppPictures : public QObject
{
    Q_OBJECT

public:
    static AppPictures& shared();

signals:
    void changed();
};
