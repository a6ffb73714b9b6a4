/*
 * Turns a window placement into its text setting and back, and works out where a window opens.
 * PlaceWindow and PlaceBeside work on plain rectangles, taking the screen areas as arguments
 * rather than asking for them.
 */
#include "windowplacement.h"

#include <QStringList>
#include <algorithm>

QString WindowPlacementText(const TWindowPlacement& placement)
{
    const QRect& r = placement.geometry;
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(placement.maximized ? 1 : 0);
}

std::optional<TWindowPlacement> ParseWindowPlacement(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Too few or too many commas refuse the text, and so does an empty one, which splits into one
    // part.
    if (parts.size() != 5)
        return std::nullopt;
    int values[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Width and height must be positive and the flag 0 or 1; x and y may be negative, for screens
    // left of or above the primary one. "10,20,0,5,0" is refused.
    if (values[2] <= 0 || values[3] <= 0 || (values[4] != 0 && values[4] != 1))
        return std::nullopt;
    return TWindowPlacement{QRect(values[0], values[1], values[2], values[3]), values[4] == 1};
}

std::optional<QRect> PlaceBeside(const QRect& other, QSize size, const QRect& screen)
{
    if (size.height() > screen.height())
        return std::nullopt;
    // The lowest top that still fits is bottom() + 1 - height: with a screen from 0 to 1079 and a
    // height of 400, a window beside one whose top is 900 moves up to 680. The check above keeps
    // that bound no lower than the screen's top.
    const int top = std::clamp(other.top(), screen.top(), screen.bottom() + 1 - size.height());
    // Right side first; on the left, other.left() - width puts the new window's right edge just
    // next to the other one.
    for (const int left : {other.right() + 1, other.left() - size.width()}) {
        const QRect place(QPoint(left, top), size);
        if (screen.contains(place))
            return place;
    }
    return std::nullopt;
}

QRect PlaceWindow(const std::optional<QRect>& stored, const QList<QRect>& screens, QSize firstStart)
{
    // With no screens to check against, the stored geometry is used as it is, or the first-start
    // size at the origin.
    if (screens.isEmpty())
        return stored.value_or(QRect(QPoint(0, 0), firstStart));
    if (stored) {
        for (const QRect& screen : screens) {
            // The stored rectangle must lie wholly within one screen; one that straddles two is
            // placed again on the primary screen.
            if (screen.contains(*stored))
                return *stored;
        }
    }
    const QRect& primary = screens.front();
    // A window from a screen that is gone comes back on this one, as large as it was where it
    // fits.
    QSize size =
        stored && primary.width() >= stored->width() && primary.height() >= stored->height()
            ? stored->size()
            : firstStart.boundedTo(primary.size());
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(primary.center());
    return placed;
}
