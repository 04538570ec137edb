// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/light_curve_chart.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QImage>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/axis_ticks.h"
#include "ui/save_file.h"

namespace tessivar::ui {

namespace {

const QColor observation_colour(31, 92, 153);
const QColor copy_colour(160, 190, 220);
const QColor bin_colour(200, 60, 20);
// Qt Charts stacks the plot's own items from 0 (grid, axes) to 4 (the series).
constexpr qreal overlay_z = 4;

// A marker drawn as an image at each point, in the series' own paint: a
// scatter series makes a graphics item per point, and thousands of them take
// a fifth of a second to replace.
QImage dot(const QColor& colour, qreal size) {
  const int side = static_cast<int>(std::ceil(size));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(0, 0, size, size));
  return image;
}

QString number(double x, int decimals) {
  return std::isnan(x) ? QStringLiteral("-") : QString::number(x, 'f', decimals);
}

}  // namespace

// The lines joining the bin markers and their error bars, painted as one item
// among the series: a series per line or bar would cost a graphics item and a
// legend entry each, and Qt Charts cannot break a line over a gap.
class BinOverlay : public QGraphicsItem {
 public:
  BinOverlay(QChart* chart, QAbstractSeries* series)
      : QGraphicsItem(chart), chart_(chart), series_(series) {}

  void set(std::vector<std::vector<QPointF>> lines, std::vector<ErrorBar> bars) {
    lines_ = std::move(lines);
    bars_ = std::move(bars);
    update();
  }
  const std::vector<std::vector<QPointF>>& lines() const { return lines_; }
  const std::vector<ErrorBar>& bars() const { return bars_; }
  void plotAreaChanged() {
    prepareGeometryChange();
    update();
  }

  QRectF boundingRect() const override { return chart_->plotArea(); }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (lines_.empty() && bars_.empty()) return;
    painter->save();
    painter->setClipRect(chart_->plotArea());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(bin_colour, 1.5));
    for (const auto& line : lines_) {
      QPolygonF on_screen;
      for (const QPointF& p : line) on_screen << chart_->mapToPosition(p, series_);
      painter->drawPolyline(on_screen);
    }
    painter->setPen(QPen(bin_colour, 1.2));
    const qreal cap = 3.0;
    for (const ErrorBar& b : bars_) {
      const QPointF low = chart_->mapToPosition(QPointF(b.phase, b.low), series_);
      const QPointF high = chart_->mapToPosition(QPointF(b.phase, b.high), series_);
      painter->drawLine(low, high);
      painter->drawLine(low - QPointF(cap, 0), low + QPointF(cap, 0));
      painter->drawLine(high - QPointF(cap, 0), high + QPointF(cap, 0));
    }
    painter->restore();
  }

 private:
  QChart* chart_;
  QAbstractSeries* series_;
  std::vector<std::vector<QPointF>> lines_;
  std::vector<ErrorBar> bars_;
};

// The view is given its chart at once: one made without makes its own, which
// setChart() would then let go of without deleting it.
LightCurveChart::LightCurveChart(QWidget* parent)
    : QChartView(new QChart, parent),
      chart_(chart()),
      phaseAxis_(new QValueAxis),
      magnitudeAxis_(new QValueAxis),
      observations_(new QLineSeries),
      copies_(new QLineSeries),
      binMarkers_(new QScatterSeries) {
  setRenderHint(QPainter::Antialiasing);
  setRubberBand(QChartView::RectangleRubberBand);

  phaseAxis_->setTitleText(tr("phase"));
  round_ticks(phaseAxis_, 0.0, 1.0, 10);  // an interval before dynamic ticks, never 0
  phaseAxis_->setTickType(QValueAxis::TicksDynamic);
  magnitudeAxis_->setTitleText(tr("magnitude"));
  round_ticks(magnitudeAxis_, 0.0, 1.0, 5);
  magnitudeAxis_->setTickType(QValueAxis::TicksDynamic);
  magnitudeAxis_->setReverse(true);  // bright, the smaller magnitude, at the top
  chart_->addAxis(phaseAxis_, Qt::AlignBottom);
  chart_->addAxis(magnitudeAxis_, Qt::AlignLeft);

  const auto style = [this](QScatterSeries* s, const QString& name, const QColor& colour,
                            qreal size) {
    s->setName(name);
    s->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    s->setMarkerSize(size);
    s->setColor(colour);
    s->setBorderColor(colour);
    chart_->addSeries(s);
    s->attachAxis(phaseAxis_);
    s->attachAxis(magnitudeAxis_);
  };
  const auto points = [this](QLineSeries* s, const QString& name, const QColor& colour) {
    s->setName(name);
    s->setPen(QPen(colour, 0, Qt::NoPen));  // the points alone, no line between them
    s->setColor(colour);
    s->setPointsVisible(true);
    s->setMarkerSize(5.0);
    s->setLightMarker(dot(colour, 5.0));
    chart_->addSeries(s);
    s->attachAxis(phaseAxis_);
    s->attachAxis(magnitudeAxis_);
  };
  points(observations_, tr("observations"), observation_colour);
  points(copies_, tr("copies at phase + 1"), copy_colour);
  // Made between the points and the markers, at the series' stacking level,
  // so it is drawn over the points and under the markers.
  overlay_ = new BinOverlay(chart_, observations_);
  overlay_->setZValue(overlay_z);
  style(binMarkers_, tr("bin magnitudes"), bin_colour, 8.0);
  binMarkers_->setBorderColor(Qt::white);

  connect(chart_, &QChart::plotAreaChanged, this, [this] { overlay_->plotAreaChanged(); });
  connect(phaseAxis_, &QValueAxis::rangeChanged, this, [this](double min, double max) {
    round_ticks(phaseAxis_, min, max, 10);
    overlay_->update();
  });
  connect(magnitudeAxis_, &QValueAxis::rangeChanged, this, [this](double min, double max) {
    round_ticks(magnitudeAxis_, min, max, 5);
    overlay_->update();
  });
  connect(binMarkers_, &QScatterSeries::hovered, this, &LightCurveChart::showBinToolTip);

  chart_->legend()->setAlignment(Qt::AlignBottom);
  clear();
}

LightCurveChart::~LightCurveChart() = default;

void LightCurveChart::clear() {
  chart_->zoomReset();
  chart_->setTitle(QString());
  observations_->clear();
  copies_->clear();
  binMarkers_->clear();
  bins_.clear();
  overlay_->set({}, {});
  phaseAxis_->setRange(0.0, 1.0);
  magnitudeAxis_->setRange(0.0, 1.0);
}

void LightCurveChart::setLightCurve(const LightCurve& curve) {
  clear();
  chart_->setTitle(curve.title);

  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  const auto widen = [&](double m) {
    if (!std::isfinite(m)) return;
    lo = std::min(lo, m);
    hi = std::max(hi, m);
  };

  QList<QPointF> points(curve.observations.begin(), curve.observations.end());
  for (const QPointF& p : points) widen(p.y());
  observations_->replace(points);
  points = QList<QPointF>(curve.copies.begin(), curve.copies.end());
  for (const QPointF& p : points) widen(p.y());
  copies_->replace(points);

  QList<QPointF> markers;
  std::vector<ErrorBar> bars;
  std::vector<std::vector<QPointF>> lines;
  std::vector<QPointF> run;
  const auto end_run = [&] {
    if (!run.empty()) lines.push_back(std::move(run));
    run.clear();
  };
  for (const LightCurveBin& b : curve.bins) {
    if (b.count == 0 || std::isnan(b.magnitude)) {
      end_run();
      continue;
    }
    const QPointF at(b.phase, b.magnitude);
    markers.append(at);
    run.push_back(at);
    bins_.push_back(b);
    widen(b.magnitude);
    if (b.count >= 2 && std::isfinite(b.std_error)) {
      bars.push_back({b.phase, b.magnitude - b.std_error, b.magnitude + b.std_error});
      widen(b.magnitude - b.std_error);
      widen(b.magnitude + b.std_error);
    }
  }
  end_run();
  binMarkers_->replace(markers);
  overlay_->set(std::move(lines), std::move(bars));

  const double phase_end = std::max(1.0, curve.range_end);
  phaseAxis_->setRange(0.0, phase_end);
  if (lo <= hi) {
    const double pad = std::max(0.05 * (hi - lo), 0.01);
    magnitudeAxis_->setRange(lo - pad, hi + pad);
  }
}

const std::vector<ErrorBar>& LightCurveChart::errorBars() const { return overlay_->bars(); }

const std::vector<std::vector<QPointF>>& LightCurveChart::binLines() const {
  return overlay_->lines();
}

QString LightCurveChart::binToolTip(double phase) const {
  if (bins_.empty()) return {};
  const auto nearest = std::min_element(bins_.begin(), bins_.end(), [phase](auto& a, auto& b) {
    return std::abs(a.phase - phase) < std::abs(b.phase - phase);
  });
  return tr("phase %1\nmagnitude %2\ncount %3\nstandard error %4")
      .arg(number(nearest->phase, 2), number(nearest->magnitude, 4))
      .arg(nearest->count)
      .arg(number(nearest->std_error, 4));
}

void LightCurveChart::showBinToolTip(const QPointF& point, bool state) {
  if (state) {
    QToolTip::showText(QCursor::pos(), binToolTip(point.x()), this);
  } else {
    QToolTip::hideText();
  }
}

void LightCurveChart::mouseDoubleClickEvent(QMouseEvent* event) {
  chart_->zoomReset();
  event->accept();
}

void LightCurveChart::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    chart_->zoomReset();
    event->accept();
    return;
  }
  QChartView::keyPressEvent(event);
}

bool LightCurveChart::isImageFormat(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("png") || suffix == QLatin1String("svg") ||
         suffix == QLatin1String("pdf");
}

std::optional<QByteArray> LightCurveChart::imageData(const QString& format) const {
  const QString suffix = format.toLower();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  auto* self = const_cast<LightCurveChart*>(this);  // rendering changes nothing shown
  const QSize size = this->size();
  const QRectF target(QPointF(0, 0), QSizeF(size));
  bool drawn = true;
  if (suffix == QLatin1String("png")) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      self->render(&painter, target, rect());
    }
    drawn = image.save(&buffer, "PNG");
  } else if (suffix == QLatin1String("svg")) {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setResolution(96);  // so the drawing is W x H CSS pixels
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(chart_->title());
    QPainter painter;
    drawn = painter.begin(&svg);
    if (drawn) {
      self->render(&painter, target, rect());
      drawn = painter.end();
    }
  } else if (suffix == QLatin1String("pdf")) {
    // One point per pixel, so the page is exactly the requested size.
    QPdfWriter pdf(&buffer);
    pdf.setResolution(72);
    pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setTitle(chart_->title());
    QPainter painter;
    drawn = painter.begin(&pdf);
    if (drawn) {
      self->render(&painter, target, rect());
      drawn = painter.end();
    }
  } else {
    drawn = false;
  }
  if (!drawn) return std::nullopt;
  return bytes;
}

QString LightCurveChart::writeImage(const QString& path) const {
  if (!isImageFormat(path)) {
    return tr("cannot tell the image format of \"%1\": name it .png, .svg or .pdf").arg(path);
  }
  // Drawn whole in memory first, so that only a complete image is ever written.
  const std::optional<QByteArray> bytes = imageData(QFileInfo(path).suffix());
  if (!bytes) return tr("cannot write \"%1\": %2").arg(path, tr("the image could not be drawn"));
  return save_file(path, *bytes);
}

}  // namespace tessivar::ui
