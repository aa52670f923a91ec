#pragma once

#include <QIcon>
#include <QSize>

class QLabel;

// An app's picture shown in a label, as a pixmap of `size`: made again each
// time the apps' pictures change (AppPictures), so a picture still being
// decoded, or named by desktop entries not yet read, shows once it can, for
// as long as the label shows it and nothing else.
class AppPictureLabel
{
public:
    static void show(QLabel* label, const QIcon& picture, const QSize& size);
};
