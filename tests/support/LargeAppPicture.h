#pragma once

#include <QColor>
#include <QString>

// A program that exists (the test's own executable) whose desktop entry
// under `root` (the test's PALISOR_ROOT) gives it the picture `name`, `side`
// by `side` pixels of one colour, with the entries read anew. Returns the
// program's path; "" when it could not be laid out.
QString programWithPicture(const QString& root, const QString& name, int side, const QColor& colour);
