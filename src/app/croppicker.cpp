/*
 * Shows a thumbnail scaled to fit the widget, keeping its proportions, with the square that
 * PreviewCropRect gives drawn over it. The square's middle is kept as fractions of the image's
 * width and height, so it does not depend on the widget's size. A click moves the square and emits
 * centreChosen at once. The arrow keys only move it, and Enter or Space emit the choice. An image
 * that does not exceed PreviewCropSide in either side ignores both mouse and keys.
 */
#include "croppicker.h"

#include "i18n/translation.h"
#include "previewcrop.h"
#include "widgetkit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CropPicker::CropPicker(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cropPicker"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(TranslateText("Part to enlarge"));
}

QSize CropPicker::sizeHint() const
{
    return QSize(scaleDimension(200), scaleDimension(200));
}

void CropPicker::setImage(const QImage& thumbnail, QSize imageSize, QPointF centre)
{
    thumbnail_ = thumbnail;
    imageSize_ = imageSize;
    centre_ = centre;
    // The fractions are turned into image pixels and passed through placeAt. For a 1000×800 image,
    // (0.5, 0.5) becomes (500, 400), and the stored centre is then the middle of the square built
    // there. Without a valid size, `centre` is stored as given.
    if (imageSize_.isValid())
        placeAt(QPointF(centre.x() * imageSize_.width(), centre.y() * imageSize_.height()));
    update();
}

bool CropPicker::offersChoice() const
{
    return imageSize_.width() > PreviewCropSide || imageSize_.height() > PreviewCropSide;
}

QRectF CropPicker::imageRect() const
{
    if (thumbnail_.isNull() || !imageSize_.isValid())
        return {};
    // For example, a 400×200 image in a 200×200 widget shows as 200×100 with its top left at (0,
    // 50).
    const QSizeF shown = QSizeF(imageSize_).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

QRectF CropPicker::frameRect() const
{
    const QRectF shown = imageRect();
    if (shown.isEmpty())
        return {};
    const QPoint middle(qRound(centre_.x() * imageSize_.width()),
                        qRound(centre_.y() * imageSize_.height()));
    const QRect crop = PreviewCropRect(imageSize_, middle);
    // One factor serves both axes because KeepAspectRatio keeps the proportions. In the example
    // above it is 200 / 400 = 0.5.
    const double scale = shown.width() / imageSize_.width();
    return QRectF(shown.left() + crop.x() * scale, shown.top() + crop.y() * scale,
                  crop.width() * scale, crop.height() * scale);
}

void CropPicker::placeAt(QPointF point)
{
    const QRect crop = PreviewCropRect(imageSize_, point.toPoint());
    const QPointF middle = QRectF(crop).center();
    // The square's middle is stored, not the point asked for, so the frame that is drawn and the
    // centre that is reported always agree.
    centre_ = QPointF(middle.x() / imageSize_.width(), middle.y() / imageSize_.height());
    update();
}

void CropPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    const QRectF shown = imageRect();
    if (shown.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(shown, thumbnail_);
    const QRectF frame = frameRect();
    // Light and dark lines, so the square shows on any picture.
    painter.setPen(QPen(Qt::black, 3));
    painter.drawRect(frame);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(frame);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DotLine));
        // Inset by one pixel so the two-pixel dotted pen stays inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void CropPicker::mousePressEvent(QMouseEvent* event)
{
    const QRectF shown = imageRect();
    if (event->button() != Qt::LeftButton || shown.isEmpty() || !offersChoice())
        return;
    // This is the inverse of frameRect's factor. If 400 image pixels show as 200, a click 150
    // pixels from the left goes to image x 300.
    const double scale = imageSize_.width() / shown.width();
    placeAt((event->position() - shown.topLeft()) * scale);
    emit centreChosen(centre_);
}

void CropPicker::keyPressEvent(QKeyEvent* event)
{
    // Keys this widget does not use go to QWidget so they can reach the parent.
    if (!imageSize_.isValid() || !offersChoice()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A quarter of the square per press; the square itself with Shift.
    const double step = PreviewCropSide / (event->modifiers() & Qt::ShiftModifier ? 1.0 : 4.0);
    QPointF middle(centre_.x() * imageSize_.width(), centre_.y() * imageSize_.height());
    switch (event->key()) {
    case Qt::Key_Left:
        middle.rx() -= step;
        break;
    case Qt::Key_Right:
        middle.rx() += step;
        break;
    case Qt::Key_Up:
        middle.ry() -= step;
        break;
    case Qt::Key_Down:
        middle.ry() += step;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit centreChosen(centre_);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Arrow moves emit nothing; only a click, Enter or Space report a choice.
    placeAt(middle);
}
