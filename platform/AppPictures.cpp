/*
 * The one shared instance, made on first use and kept until exit.
 */
#include "platform/AppPictures.h"

AppPictures& AppPictures::shared()
{
    static AppPictures pictures;
    return pictures;
}
