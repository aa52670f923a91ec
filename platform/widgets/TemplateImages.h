#pragma once

#include <QIcon>
#include <QPalette>

// Looks of a template image (one shape in one colour, drawn where needed
// in the colour of what is around it), at any size asked for.
class TemplateImages
{
public:
    // `image` drawn at `opacity`: a button that appears disabled, still
    // there and still taking clicks.
    static QIcon faded(const QIcon& image, qreal opacity);
    // `image` in the colour `role` has in `palette`, in each mode's group
    // (the disabled colour for the disabled mode), so that it reads on that
    // palette's buttons as their titles do.
    static QIcon tinted(const QIcon& image, const QPalette& palette, QPalette::ColorRole role);
};
