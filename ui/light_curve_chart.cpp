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
#include <QRubberBand>
#include <QSvgGenerator>
#include <QToolTip>
#include <QtCharts/QLegendMarker>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/axis_ticks.h"
#include "ui/save_file.h"

namespace tessivar::ui {

namespace {

// Shows a light curve on a Qt Charts view, lets the user zoom, inspect and select points, and
// renders the same picture to image bytes. Each change of curve or view setting is stored and
// followed by a full rebuild from the stored curve. Points go into chart series, while joining
// lines, error bars, limits and hollow points go into one overlay item that maps them through the
// same axes. The rebuild also records which observation and file line lie behind each drawn point;
// tool tips and selection depend on those tables matching what is on screen.
const QColor observation_colour(31, 92, 153);
const QColor copy_colour(160, 190, 220);
const QColor bin_colour(200, 60, 20);
const QColor model_colour(40, 40, 40);
// Qt Charts stacks the plot's own items from 0 (grid, axes) to 4 (the series).
constexpr qreal overlay_z = 4;

// A marker drawn as an image at each point, in the series' own paint: a
// scatter series makes a graphics item per point, and thousands of them take
// a fifth of a second to replace.
QImage dot(const QColor& colour, qreal size) {
  // Rounded up so that a fractional size is not cut off: a dot of 4.2 gets an image 5 pixels wide.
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

// A tone halfway to white, for what is shown but not measured.
QColor lighter(const QColor& c) {
  // Averages each channel with 255, so (31, 92, 153) becomes (143, 173, 204).
  return QColor((c.red() + 255) / 2, (c.green() + 255) / 2, (c.blue() + 255) / 2);
}

// The phases at which a point at phase x is drawn in a view of two cycles.
std::vector<double> cycle_copies(double x, const CycleView& view) {
  // With one cycle the phase is left as it is, so a copy at 1.03 is not folded back to 0.03.
  if (view.cycles < 2) return {x};
  const double first = x - std::floor(x);  // in [0, 1)
  std::vector<double> at;
  // The view is two cycles long and open at its upper end, so a phase shows twice. From -0.5,
  // phase 0.7 is drawn at -0.3 and 0.7, as 1.7 lies outside; from 0 it is drawn at 0.7 and 1.7. A
  // NaN fails both comparisons and is not drawn.
  for (double shift : {-1.0, 0.0, 1.0}) {
    const double p = first + shift;
    if (p >= view.start && p < view.start + 2.0) at.push_back(p);
  }
  return at;
}

QString number(double x, int decimals) {
  return std::isnan(x) ? QStringLiteral("-") : QString::number(x, 'f', decimals);
}

}  // namespace

double time_axis_offset(const LightCurve& curve) {
  // Starting with the ends crossed marks "no finite time seen", which the test below turns into an
  // offset of 0.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  const auto widen = [&](const std::vector<QPointF>& points) {
    for (const QPointF& p : points) {
      if (!std::isfinite(p.x())) continue;
      lo = std::min(lo, p.x());
      hi = std::max(hi, p.x());
    }
  };
  widen(curve.observations);
  widen(curve.upper_limits);
  for (const LightCurveBand& b : curve.bands) {
    widen(b.observations);
    widen(b.upper_limits);
  }
  // Labels of six digits or more before the point (Julian dates) are cut
  // to "2456..." on a chart of ordinary width; counted from a round time a
  // power of ten wider than the span, they keep four or five.
  if (!(lo <= hi) || lo < 1e5 || hi >= 1e9) return 0.0;
  // Times from 2456001.2 to 2456038.7 span 37.5, which gives a unit of 100 and an offset of
  // 2456000, so the axis runs from about 1 to 39. The floor of 1.0 keeps a single time from taking
  // the logarithm of zero, and the 1e-9 keeps a span of exactly 100 from being rounded up to 1000.
  const double unit = std::pow(10.0, std::ceil(std::log10(std::max(hi - lo, 1.0)) - 1e-9));
  return std::floor(lo / unit) * unit;
}

QColor band_colour(std::size_t index) {
  // Okabe and Ito's colours, dark enough on white, yellow left out.
  static const QColor colours[] = {QColor(0, 114, 178), QColor(0, 158, 115),   QColor(230, 159, 0),
                                   QColor(213, 94, 0),  QColor(204, 121, 167), QColor(86, 180, 233),
                                   QColor(0, 0, 0)};
  // Wraps after the seven colours: the eighth band is drawn in the first one's colour again.
  return colours[index % std::size(colours)];
}

// What the overlay paints in one colour: lines, error bars, fainter-than carets.
struct OverlayLayer {
  // The kind decides how carets are painted, as hollow circles for excluded and as downward arrows
  // otherwise, and makes the error bars of bins thinner than their lines. It also lets the chart
  // pick out layers when asked for its points' bars, limits or excluded points.
  enum Kind { points, limits, bins, excluded } kind;
  QColor colour;
  qreal width = 1.5;
  std::vector<std::vector<QPointF>> lines;
  std::vector<ErrorBar> bars;
  std::vector<QPointF> carets;  // with kind excluded: the hollow points
};

// The lines joining the bin markers, the error bars and the upper limits,
// painted as one item among the series: a series per line or bar would cost a
// graphics item and a legend entry each, and Qt Charts cannot break a line
// over a gap.
class BinOverlay : public QGraphicsItem {
 public:
  // The chart is the parent item, so it deletes the overlay with itself. The series is needed for
  // its axes, through which values are mapped to positions; it must stay in the chart as long as
  // the overlay does.
  BinOverlay(QChart* chart, QAbstractSeries* series)
      : QGraphicsItem(chart), chart_(chart), series_(series) {}

  void set(std::vector<OverlayLayer> layers) {
    layers_ = std::move(layers);
    update();
  }
  const std::vector<OverlayLayer>& layers() const { return layers_; }
  void plotAreaChanged() {
    // The bounding rectangle is the chart's plot area, so the scene has to be told when that moves
    // or it would go on repainting the old region.
    prepareGeometryChange();
    update();
  }
  // Series whose points this item paints as vector dots for the time of a
  // vector image: their own markers are images, which SVG and PDF would
  // embed one a point.
  void setVectorPoints(std::vector<QXYSeries*> series) {
    vectorPoints_ = std::move(series);
    update();
  }

  QRectF boundingRect() const override { return chart_->plotArea(); }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (layers_.empty() && vectorPoints_.empty()) return;
    painter->save();
    // Zoomed in, many points map to positions outside the plot area; the clip keeps them off the
    // axes and the title.
    painter->setClipRect(chart_->plotArea());
    painter->setRenderHint(QPainter::Antialiasing);
    // The dots go first, so lines, bars and hollow points lie over them as they do over the image
    // markers on screen.
    for (const QXYSeries* s : vectorPoints_) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(s->color());
      const qreal r = s->markerSize() / 2.0;
      for (const QPointF& p : s->points())
        painter->drawEllipse(chart_->mapToPosition(p, series_), r, r);
    }
    painter->setBrush(Qt::NoBrush);
    const qreal cap = 3.0;
    for (const OverlayLayer& layer : layers_) {
      painter->setPen(QPen(layer.colour, layer.width));
      for (const auto& line : layer.lines) {
        // Values are mapped at each paint rather than stored as positions, so a zoom or a resize
        // needs a repaint and no rebuild.
        QPolygonF on_screen;
        for (const QPointF& p : line) on_screen << chart_->mapToPosition(p, series_);
        painter->drawPolyline(on_screen);
      }
      painter->setPen(QPen(layer.colour, layer.kind == OverlayLayer::bins ? 1.2 : layer.width));
      for (const ErrorBar& b : layer.bars) {
        const QPointF low = chart_->mapToPosition(QPointF(b.phase, b.low), series_);
        const QPointF high = chart_->mapToPosition(QPointF(b.phase, b.high), series_);
        painter->drawLine(low, high);
        // The caps reach 3 units to each side whatever the zoom, because they are added after the
        // mapping.
        painter->drawLine(low - QPointF(cap, 0), low + QPointF(cap, 0));
        painter->drawLine(high - QPointF(cap, 0), high + QPointF(cap, 0));
      }
      if (layer.kind == OverlayLayer::excluded) {
        painter->setPen(QPen(layer.colour, 1.2));
        painter->setBrush(Qt::NoBrush);
        for (const QPointF& c : layer.carets)
          painter->drawEllipse(chart_->mapToPosition(c, series_), 3.0, 3.0);
        // The hollow circles were made from the same list, so the arrow loop below must not run
        // for this layer.
        continue;
      }
      // A downward caret with its tip at the limit: fainter than this.
      for (const QPointF& c : layer.carets) {
        const QPointF tip = chart_->mapToPosition(c, series_);
        // Positions grow downwards, so the negative height puts the arms and the shaft above the
        // tip, on the bright side of the limit.
        const QPointF arm(5.0, -8.0);
        painter->drawPolyline(QPolygonF{tip + QPointF(-arm.x(), arm.y()), tip, tip + arm});
        painter->drawLine(tip, tip + QPointF(0, -9.0));
      }
    }
    painter->restore();
  }

 private:
  QChart* chart_;
  QAbstractSeries* series_;
  std::vector<OverlayLayer> layers_;
  std::vector<QXYSeries*> vectorPoints_;
};

// For the time of a vector rendering, the points of every series drawn with
// image markers are painted by the overlay as ellipses instead.
class VectorPoints {
 public:
  // Switches the image markers off for as long as the object lives and hands those series to the
  // overlay.
  VectorPoints(BinOverlay* overlay, const std::vector<QXYSeries*>& series) : overlay_(overlay) {
    for (QXYSeries* s : series) {
      // A series without an image marker, or with its points hidden, is left alone, so the
      // destructor turns on just what was turned off here.
      if (s->lightMarker().isNull() || !s->pointsVisible()) continue;
      swapped_.push_back({s, s->lightMarker()});
      // Both are switched off; with either left on, the series would still paint points of its own
      // beneath the ellipses.
      s->setLightMarker(QImage());
      s->setPointsVisible(false);
    }
    std::vector<QXYSeries*> painted;
    for (const auto& [s, marker] : swapped_) painted.push_back(s);
    overlay_->setVectorPoints(std::move(painted));
  }
  ~VectorPoints() {
    // The overlay stops painting the dots before the series get their markers back, so none is
    // drawn twice.
    overlay_->setVectorPoints({});
    for (const auto& [s, marker] : swapped_) {
      s->setLightMarker(marker);
      s->setPointsVisible(true);
    }
  }
  // A copy would restore the same series a second time, and too early for the object still in use.
  VectorPoints(const VectorPoints&) = delete;
  VectorPoints& operator=(const VectorPoints&) = delete;

 private:
  BinOverlay* overlay_;
  std::vector<std::pair<QXYSeries*, QImage>> swapped_;
};

// The view is given its chart at once: one made without makes its own, which
// setChart() would then let go of without deleting it.
LightCurveChart::LightCurveChart(QWidget* parent)
    : QChartView(new QChart, parent),
      chart_(chart()),
      phaseAxis_(new QValueAxis),
      magnitudeAxis_(new QValueAxis),
      binMarkers_(new QScatterSeries),
      model_(new QLineSeries) {
  setRenderHint(QPainter::Antialiasing);
  // A plain drag zooms to the rectangle. The mouse handlers below keep a drag with Shift for
  // selecting points instead.
  setRubberBand(QChartView::RectangleRubberBand);

  phaseAxis_->setTitleText(tr("phase"));
  round_ticks(phaseAxis_, 0.0, 1.0, 10);  // an interval before dynamic ticks, never 0
  phaseAxis_->setTickType(QValueAxis::TicksDynamic);
  magnitudeAxis_->setTitleText(tr("magnitude"));
  round_ticks(magnitudeAxis_, 0.0, 1.0, 5);
  magnitudeAxis_->setTickType(QValueAxis::TicksDynamic);
  magnitudeAxis_->setReverse(true);  // bright, the smaller magnitude, at the top
  // The axes join the chart before any series does, since a series can be attached only to axes
  // its chart already has.
  chart_->addAxis(phaseAxis_, Qt::AlignBottom);
  chart_->addAxis(magnitudeAxis_, Qt::AlignLeft);

  const auto style = [this](QScatterSeries* s, const QString& name, const QColor& colour,
                            qreal size) {
    s->setName(name);
    s->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    s->setMarkerSize(size);
    s->setColor(colour);
    s->setBorderColor(colour);
    // The series has to be in the chart before its axes can be attached.
    chart_->addSeries(s);
    s->attachAxis(phaseAxis_);
    s->attachAxis(magnitudeAxis_);
  };
  observations_ = addPoints(tr("observations"), observation_colour);
  copies_ = addPoints(tr("copies at phase + 1"), copy_colour);
  // Made between the points and the markers, at the series' stacking level,
  // so it is drawn over the points and under the markers.
  overlay_ = new BinOverlay(chart_, observations_);
  overlay_->setZValue(overlay_z);
  style(binMarkers_, tr("bin magnitudes"), bin_colour, 8.0);
  // Replaces the border colour set by the helper, so that markers stand out from the points
  // beneath them.
  binMarkers_->setBorderColor(Qt::white);
  model_->setName(tr("model"));
  model_->setPen(QPen(model_colour, 2.0));
  chart_->addSeries(model_);
  model_->attachAxis(phaseAxis_);
  model_->attachAxis(magnitudeAxis_);

  connect(chart_, &QChart::plotAreaChanged, this, [this] {
    // The number of magnitude labels depends on the height of the plot area, so a resize has to
    // lay the ticks again even though the range is unchanged.
    round_ticks(magnitudeAxis_, magnitudeAxis_->min(), magnitudeAxis_->max(), magnitudeTicks());
    overlay_->plotAreaChanged();
  });
  // Zooming changes the range without a rebuild, so the tick step is fitted here and the overlay,
  // which maps through this axis, is repainted.
  connect(phaseAxis_, &QValueAxis::rangeChanged, this, [this](double min, double max) {
    round_ticks(phaseAxis_, min, max, phaseTicks_);
    overlay_->update();
  });
  connect(magnitudeAxis_, &QValueAxis::rangeChanged, this, [this](double min, double max) {
    round_ticks(magnitudeAxis_, min, max, magnitudeTicks());
    overlay_->update();
  });
  connect(binMarkers_, &QScatterSeries::hovered, this, &LightCurveChart::showBinToolTip);
  // Series 0 stands for the single curve here; in a banded view the index is the band's, connected
  // in rebuild.
  connect(observations_, &QLineSeries::hovered, this,
          [this](const QPointF& at, bool state) { showObservationToolTip(0, at, state); });

  chart_->legend()->setAlignment(Qt::AlignBottom);
  // Has to come last, as the rebuild it starts uses the axes, series and overlay made above.
  clear();
}

LightCurveChart::~LightCurveChart() = default;

void LightCurveChart::clear() {
  curve_ = LightCurve();
  rebuild();
}

void LightCurveChart::setLightCurve(const LightCurve& curve) {
  // Keeps a copy, so the caller may change or drop its own curve afterwards.
  curve_ = curve;
  rebuild();
}

void LightCurveChart::setCycleView(CycleView view) {
  // Any request is brought to one of three views: one cycle from 0, two from 0 or two from -0.5.
  // For example 3 cycles from -0.2 becomes 2 from -0.5, and one cycle ignores its start.
  view.cycles = view.cycles >= 2 ? 2 : 1;
  view.start = view.cycles == 2 && view.start < 0.0 ? -0.5 : 0.0;
  cycles_ = view;
  rebuild();
}

void LightCurveChart::setPointErrorsShown(bool shown) {
  pointErrors_ = shown;
  rebuild();
}

// The chart owns the returned series until rebuild removes it. The colour is set apart from the
// pen, which draws nothing, because the overlay reads it for vector images.
QLineSeries* LightCurveChart::addPoints(const QString& name, const QColor& colour) {
  auto* s = new QLineSeries;
  s->setName(name);
  s->setPen(QPen(colour, 0, Qt::NoPen));  // the points alone, no line between them
  s->setColor(colour);
  s->setPointsVisible(true);
  s->setMarkerSize(5.0);
  s->setLightMarker(dot(colour, 5.0));
  chart_->addSeries(s);
  s->attachAxis(phaseAxis_);
  s->attachAxis(magnitudeAxis_);
  return s;
}

void LightCurveChart::rebuild() {
  // The zoom is undone before new ranges are set; resetting it afterwards would bring back those
  // of the previous curve.
  chart_->zoomReset();
  for (QLineSeries* s : bandSeries_) {
    // Removing a series hands its ownership back, so it is deleted here. Its hover connection,
    // which holds a band index of the old curve, goes with it.
    chart_->removeSeries(s);
    delete s;
  }
  bandSeries_.clear();
  // These tables describe the points now being replaced. They are emptied together and filled
  // again below, in step with what is drawn.
  bins_.clear();
  drawnFrom_.clear();
  selectable_.clear();
  chart_->setTitle(curve_.title);

  const bool timed = !curve_.time_title.isEmpty();
  // Against time there is one cycle: the times themselves.
  const CycleView view = timed ? CycleView{} : cycles_;
  const bool two = view.cycles == 2;
  // Subtracted from every time drawn, whether point, limit, hollow point or trend. The curve keeps
  // the full times, which tool tips show.
  timeOffset_ = timed ? time_axis_offset(curve_) : 0.0;
  QString time_title = curve_.time_title;
  if (timeOffset_ != 0.0)
    time_title += QStringLiteral(" %1 %2").arg(QChar(0x2212)).arg(timeOffset_, 0, 'f', 0);
  phaseAxis_->setTitleText(timed ? time_title : tr("phase"));
  phaseTicks_ = timed ? 5 : 10;  // times take five or more digits a label

  // Crossed ends mean nothing finite was drawn, and the axes then fall back to 0 to 1.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  double x_lo = lo;
  double x_hi = -lo;
  const auto widen = [&](double m) {
    if (!std::isfinite(m)) return;
    lo = std::min(lo, m);
    hi = std::max(hi, m);
  };
  const auto widen_x = [&](double x) {
    if (!std::isfinite(x)) return;
    x_lo = std::min(x_lo, x);
    x_hi = std::max(x_hi, x);
  };

  // Every point at each phase the view shows it, with its error bar.
  struct Drawn {
    QList<QPointF> points;
    // Runs parallel to points: entry k is the index of the observation behind drawn point k. With
    // two cycles each index appears once for each place the observation is drawn.
    std::vector<std::size_t> from;
    std::vector<ErrorBar> bars;
    std::vector<QPointF> carets;
  };
  const auto draw_points = [&](const std::vector<QPointF>& points,
                               const std::vector<double>& errors,
                               const std::vector<QPointF>& limits, double offset) {
    Drawn d;
    d.points.reserve(static_cast<qsizetype>(points.size()));
    for (std::size_t j = 0; j < points.size(); ++j) {
      const double m = points[j].y() + offset;
      // The list of errors may be empty or short; a missing entry counts as no error.
      const double e = j < errors.size() ? errors[j] : NAN;
      for (const double x : timed ? std::vector<double>{points[j].x() - timeOffset_}
                                  : cycle_copies(points[j].x(), view)) {
        d.points.append(QPointF(x, m));
        d.from.push_back(j);
        widen(m);
        widen_x(x);
        // Bars widen the magnitude range only while they are shown, so switching them off can also
        // tighten the axis.
        if (pointErrors_ && std::isfinite(e) && e > 0.0) {
          d.bars.push_back({x, m - e, m + e});
          widen(m - e);
          widen(m + e);
        }
      }
    }
    for (const QPointF& l : limits) {
      for (const double x :
           timed ? std::vector<double>{l.x() - timeOffset_} : cycle_copies(l.x(), view)) {
        d.carets.emplace_back(x, l.y() + offset);
        widen(l.y() + offset);
        widen_x(x);
      }
    }
    return d;
  };
  // The bins in the order drawn, empty ones kept so the line breaks over them;
  // with two cycles the bins of one cycle (the one at phase 1 repeats phase 0).
  const auto bins_shown = [&](const std::vector<LightCurveBin>& bins, double offset) {
    std::vector<LightCurveBin> shown;
    if (!two) {
      shown = bins;
    } else {
      // Shifting whole cycles one after another keeps the bins in rising phase, which the joining
      // line needs. Ten bins from 0.0 to 0.9 in a view from -0.5 give -0.5 to -0.1, 0.0 to 0.9 and
      // 1.0 to 1.4, twenty in all.
      for (const double shift : {-1.0, 0.0, 1.0}) {
        for (LightCurveBin b : bins) {
          // The margin treats a phase a rounding error short of 1 as the repeat of phase 0, which
          // would otherwise be drawn twice.
          if (!(b.phase < 1.0 - 1e-9)) continue;
          b.phase += shift;
          if (b.phase >= view.start - 1e-9 && b.phase < view.start + 2.0 - 1e-9) shown.push_back(b);
        }
      }
    }
    for (LightCurveBin& b : shown) b.magnitude += offset;
    return shown;
  };
  const auto bin_layer = [&](const std::vector<LightCurveBin>& bins, const QColor& colour,
                             QList<QPointF>* markers) {
    OverlayLayer layer{OverlayLayer::bins, colour, 1.5, {}, {}, {}};
    std::vector<QPointF> run;
    // Closes the line being gathered. The explicit clear matters because a vector that has been
    // moved from may hold anything.
    const auto end_run = [&] {
      if (!run.empty()) layer.lines.push_back(std::move(run));
      run.clear();
    };
    for (const LightCurveBin& b : bins) {
      // An empty bin breaks the line instead of being bridged: two filled bins, an empty one and a
      // filled one give a line of two points and another of a single point.
      if (b.count == 0 || std::isnan(b.magnitude)) {
        end_run();
        continue;
      }
      const QPointF at(b.phase, b.magnitude);
      // Null for a banded view, which has no bin markers and so no bin tool tips. Otherwise bins_
      // gains an entry with every marker, already shifted to the phase where it is drawn.
      if (markers != nullptr) {
        markers->append(at);
        bins_.push_back(b);
      }
      run.push_back(at);
      widen(b.magnitude);
      // A single observation has no spread to estimate an error from, so its bin gets a marker and
      // no bar.
      if (b.count >= 2 && std::isfinite(b.std_error)) {
        layer.bars.push_back({b.phase, b.magnitude - b.std_error, b.magnitude + b.std_error});
        widen(b.magnitude - b.std_error);
        widen(b.magnitude + b.std_error);
      }
    }
    // The last line has no empty bin after it to close it.
    end_run();
    return layer;
  };

  // The points left out, hollow, where every cycle shows them; and every
  // point with a line, for a selection to find.
  const auto excluded_layer = [&](const std::vector<QPointF>& points, const std::vector<long>& rows,
                                  const QColor& colour, double offset) {
    OverlayLayer layer{OverlayLayer::excluded, colour, 1.2, {}, {}, {}};
    for (std::size_t j = 0; j < points.size(); ++j) {
      const double m = points[j].y() + offset;
      for (const double x : timed ? std::vector<double>{points[j].x() - timeOffset_}
                                  : cycle_copies(points[j].x(), view)) {
        layer.carets.emplace_back(x, m);
        // Hollow points can be selected like the others, at each place they are drawn. One without
        // a known line is left out, since a selection is reported as line numbers.
        if (j < rows.size()) selectable_.emplace_back(QPointF(x, m), rows[j]);
        widen(m);
        widen_x(x);
      }
    }
    return layer;
  };
  const auto note_selectable = [&](const QList<QPointF>& drawn,
                                   const std::vector<std::size_t>& from,
                                   const std::vector<long>& rows) {
    for (qsizetype k = 0; k < drawn.size(); ++k) {
      const std::size_t j = from[static_cast<std::size_t>(k)];
      if (j < rows.size()) selectable_.emplace_back(drawn[k], rows[j]);
    }
  };

  std::vector<OverlayLayer> layers;
  const bool banded = !curve_.bands.empty();
  QList<QPointF> markers;
  if (!banded) {
    const Drawn d = draw_points(curve_.observations, curve_.errors, curve_.upper_limits, 0.0);
    observations_->replace(d.points);
    drawnFrom_.push_back(d.from);
    note_selectable(d.points, d.from, curve_.rows);
    if (!curve_.excluded.empty())
      layers.push_back(
          excluded_layer(curve_.excluded, curve_.excluded_rows, observation_colour, 0.0));
    // Two cycles draw every observation in both: the copies are among them.
    const Drawn c = two || timed ? Drawn{} : draw_points(curve_.copies, {}, {}, 0.0);
    copies_->replace(c.points);
    layers.push_back({OverlayLayer::points, lighter(observation_colour), 1.0, {}, d.bars, {}});
    layers.push_back({OverlayLayer::limits, lighter(observation_colour), 1.6, {}, {}, d.carets});
    if (!timed) layers.push_back(bin_layer(bins_shown(curve_.bins, 0.0), bin_colour, &markers));
  } else {
    // The single curve's series are emptied but stay in the chart: the overlay and the mouse
    // handlers map positions through observations_ in this view too.
    observations_->clear();
    copies_->clear();
    for (std::size_t i = 0; i < curve_.bands.size(); ++i) {
      const LightCurveBand& band = curve_.bands[i];
      const QColor colour = band_colour(i);
      QString name = band.name;
      // The legend tells how far a band was moved: an offset of 0.5 adds "+ 0.5" to its name.
      if (band.offset != 0.0)
        name += QStringLiteral(" %1 %2")
                    .arg(band.offset < 0 ? QChar(0x2212) : QChar('+'))
                    .arg(std::abs(band.offset));
      const Drawn d = draw_points(band.observations, band.errors, band.upper_limits, band.offset);
      QLineSeries* s = addPoints(name, colour);
      s->replace(d.points);
      // Pushed once per band, in the same order as bandSeries_, so one index finds the series, its
      // drawn points and its band.
      drawnFrom_.push_back(d.from);
      note_selectable(d.points, d.from, band.rows);
      if (!band.excluded.empty())
        layers.push_back(excluded_layer(band.excluded, band.excluded_rows, colour, band.offset));
      connect(s, &QLineSeries::hovered, this,
              [this, i](const QPointF& at, bool state) { showObservationToolTip(i, at, state); });
      bandSeries_.push_back(s);
      layers.push_back({OverlayLayer::points, lighter(colour), 1.0, {}, d.bars, {}});
      layers.push_back({OverlayLayer::limits, lighter(colour), 1.6, {}, {}, d.carets});
      if (!timed) {
        OverlayLayer bins = bin_layer(bins_shown(band.bins, band.offset), colour, nullptr);
        // The bars have already widened the magnitude range by now, so the axis still leaves room
        // for them.
        bins.bars.clear();  // one band's bars would hide another's points
        layers.push_back(std::move(bins));
      }
    }
  }
  // In a banded view the list is empty, which clears the markers of the curve shown before.
  binMarkers_->replace(markers);

  // The model does not widen either axis: the data set the ranges, and a model reaching past them
  // is cut at the edge.
  QList<QPointF> model;
  if (!timed) {
    for (const QPointF& p : curve_.model) {
      for (const double x : cycle_copies(p.x(), view)) model.append(QPointF(x, p.y()));
    }
  } else {
    // A detrending's trend, on the points' time axis.
    for (const QPointF& p : curve_.model) model.append(QPointF(p.x() - timeOffset_, p.y()));
  }
  // Stable: a step curve's two points at one phase keep their order.
  std::stable_sort(model.begin(), model.end(),
                   [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
  model_->setName(!curve_.model_name.isEmpty() ? curve_.model_name
                  : timed                      ? tr("trend")
                                               : tr("model"));
  model_->replace(model);
  overlay_->set(std::move(layers));

  // Only what is drawn has a legend entry.
  const auto legend = [this](QAbstractSeries* s, bool shown) {
    for (QLegendMarker* m : chart_->legend()->markers(s)) m->setVisible(shown);
  };
  legend(observations_, !banded);
  // Copies start at phase 1, so with the axis ending there none may be in view. With a range_end
  // of 1.05 a copy at 1.03 earns the legend entry; with 1.0 it does not.
  const double shown_to = std::max(1.0, curve_.range_end) + 1e-9;
  legend(copies_, !banded && std::any_of(copies_->points().cbegin(), copies_->points().cend(),
                                         [&](const QPointF& p) { return p.x() <= shown_to; }));
  legend(binMarkers_, !banded && !timed);
  legend(model_, !model.isEmpty());

  if (timed) {
    if (x_lo <= x_hi) {
      // Leaves 2 % of the span on each side, at least half a time unit: a span of 100 gets 2, and
      // a single time still gets an axis one unit wide.
      const double pad = std::max(0.02 * (x_hi - x_lo), 0.5);
      set_round_range(phaseAxis_, x_lo - pad, x_hi + pad, phaseTicks_);
    } else {
      set_round_range(phaseAxis_, 0.0, 1.0, phaseTicks_);
    }
  } else if (two) {
    set_round_range(phaseAxis_, view.start, view.start + 2.0, phaseTicks_);
  } else {
    // Shows at least one whole cycle, even when the curve's range ends earlier.
    set_round_range(phaseAxis_, 0.0, std::max(1.0, curve_.range_end), phaseTicks_);
  }
  if (lo <= hi) {
    // Leaves 5 % on each side, so magnitudes 12.0 to 12.4 ask for 11.98 to 12.42. The least margin
    // of 0.01 keeps equal magnitudes from giving an axis of no height.
    const double pad = std::max(0.05 * (hi - lo), 0.01);
    set_round_range(magnitudeAxis_, lo - pad, hi + pad, magnitudeTicks());
  } else {
    set_round_range(magnitudeAxis_, 0.0, 1.0, magnitudeTicks());
  }
}

// Five ticks down the magnitude axis, fewer on a small chart: round steps
// give up to two and a half times as many labels as asked, and labels closer
// than about 18 pixels are drawn as "...".
double LightCurveChart::magnitudeTicks() const {
  const double height = chart_->plotArea().height();
  // A height of 180 gives 4 ticks, 60 is raised to 2 and 300 is held at 5. Before the first layout
  // the height is 0, and the full five are assumed.
  return height > 0 ? std::clamp(std::floor(height / 45), 2.0, 5.0) : 5.0;
}

std::vector<ErrorBar> LightCurveChart::errorBars() const {
  const auto& layers = overlay_->layers();
  return curve_.bands.empty() && layers.size() >= 3 ? layers[2].bars : std::vector<ErrorBar>{};
}

std::vector<std::vector<QPointF>> LightCurveChart::binLines() const {
  const auto& layers = overlay_->layers();
  return curve_.bands.empty() && layers.size() >= 3 ? layers[2].lines
                                                    : std::vector<std::vector<QPointF>>{};
}

std::vector<ErrorBar> LightCurveChart::pointErrorBars() const {
  // Gathers the bars of every band, in the values drawn: offsets added, times shortened by the
  // axis offset, and one bar per cycle shown.
  std::vector<ErrorBar> all;
  for (const OverlayLayer& l : overlay_->layers())
    if (l.kind == OverlayLayer::points) all.insert(all.end(), l.bars.begin(), l.bars.end());
  return all;
}

std::vector<QPointF> LightCurveChart::upperLimits() const {
  std::vector<QPointF> all;
  for (const OverlayLayer& l : overlay_->layers())
    if (l.kind == OverlayLayer::limits) all.insert(all.end(), l.carets.begin(), l.carets.end());
  return all;
}

std::vector<QPointF> LightCurveChart::excludedPoints() const {
  std::vector<QPointF> all;
  for (const OverlayLayer& l : overlay_->layers())
    if (l.kind == OverlayLayer::excluded) all.insert(all.end(), l.carets.begin(), l.carets.end());
  return all;
}

std::vector<long> LightCurveChart::rowsWithin(const QRectF& values) const {
  // A drag may run in any direction and magnitudes grow downwards, so width or height can come out
  // negative; normalized, the box contains what it encloses.
  const QRectF box = values.normalized();
  std::vector<long> rows;
  for (const auto& [at, row] : selectable_)
    if (box.contains(at)) rows.push_back(row);
  // A click without movement makes a box of no size, which contains nothing, and so ends up here.
  // So does a drag over an empty patch, which is judged by its centre.
  if (rows.empty()) {
    // A click: the nearest point drawn, if it is within reach of the pointer.
    const QPointF centre = chart_->mapToPosition(box.center(), observations_);
    // The reach is 8 units on screen. Distances are taken between mapped positions, because phase
    // and magnitude have no common scale.
    double best = 8.0;
    for (const auto& [at, row] : selectable_) {
      const QPointF d = chart_->mapToPosition(at, observations_) - centre;
      const double distance = std::hypot(d.x(), d.y());
      if (distance <= best) {
        best = distance;
        rows = {row};
      }
    }
  }
  // With two cycles one observation can be caught at both its places; its line must be reported
  // once, or a toggle would be applied to it twice.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void LightCurveChart::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !(event->modifiers() & Qt::ShiftModifier)) {
    QChartView::mousePressEvent(event);
    return;
  }
  // Made at the first use and kept for later ones; the chart is its parent and deletes it.
  if (exclusionBand_ == nullptr) exclusionBand_ = new QRubberBand(QRubberBand::Rectangle, this);
  exclusionOrigin_ = event->position().toPoint();
  exclusionBand_->setGeometry(QRect(exclusionOrigin_, QSize()));
  exclusionBand_->show();
  event->accept();
}

void LightCurveChart::mouseMoveEvent(QMouseEvent* event) {
  // The visible band is itself the sign that a selection is under way. Without it the move belongs
  // to the base class and its zoom rectangle.
  if (exclusionBand_ != nullptr && exclusionBand_->isVisible()) {
    exclusionBand_->setGeometry(QRect(exclusionOrigin_, event->position().toPoint()).normalized());
    event->accept();
    return;
  }
  QChartView::mouseMoveEvent(event);
}

void LightCurveChart::mouseReleaseEvent(QMouseEvent* event) {
  if (exclusionBand_ == nullptr || !exclusionBand_->isVisible()) {
    QChartView::mouseReleaseEvent(event);
    return;
  }
  // Hiding the band ends the selection, so later moves and releases reach the base class again.
  exclusionBand_->hide();
  event->accept();
  // Both corners were kept as view positions and pass through the scene to axis values, the terms
  // in which the selectable points are stored.
  const QPointF a = chart_->mapToValue(mapToScene(exclusionOrigin_), observations_);
  const QPointF b = chart_->mapToValue(mapToScene(event->position().toPoint()), observations_);
  const std::vector<long> rows = rowsWithin(QRectF(a, b));
  if (!rows.empty()) emit exclusionToggled(rows);
}

QString LightCurveChart::binToolTip(double phase) const {
  if (bins_.empty()) return {};
  // The nearest bin is judged by phase alone. Since bins_ holds filled bins at their drawn phases,
  // a marker in a second cycle finds its own entry.
  const auto nearest = std::min_element(bins_.begin(), bins_.end(), [phase](auto& a, auto& b) {
    return std::abs(a.phase - phase) < std::abs(b.phase - phase);
  });
  return tr("phase %1\nmagnitude %2\ncount %3\nstandard error %4")
      .arg(number(nearest->phase, 2), number(nearest->magnitude, 4))
      .arg(nearest->count)
      .arg(number(nearest->std_error, 4));
}

QString LightCurveChart::observationToolTip(std::size_t series, const QPointF& at) const {
  const bool banded = !curve_.bands.empty();
  const QXYSeries* s = banded ? (series < bandSeries_.size() ? bandSeries_[series] : nullptr)
                              : (series == 0 ? observations_ : nullptr);
  // Covers an unknown series index and a series without points, so the search below always has a
  // first point to start from.
  if (s == nullptr || series >= drawnFrom_.size() || s->count() == 0) return {};
  const QList<QPointF> points = s->points();
  qsizetype best = 0;
  for (qsizetype k = 1; k < points.size(); ++k) {
    if (std::hypot(points[k].x() - at.x(), points[k].y() - at.y()) <
        std::hypot(points[best].x() - at.x(), points[best].y() - at.y()))
      best = k;
  }
  // Leads from the drawn point back to the observation in the curve, whose lists are all read by
  // that index.
  const std::size_t j = drawnFrom_[series][static_cast<std::size_t>(best)];
  const std::vector<double>& errors = banded ? curve_.bands[series].errors : curve_.errors;
  const std::vector<double>& times = banded ? curve_.bands[series].times : curve_.times;
  const std::vector<long>& rows = banded ? curve_.bands[series].rows : curve_.rows;
  const QString band = banded ? curve_.bands[series].name : curve_.band;
  // Read from the curve and not from the plot, so a band's display offset does not show up in the
  // magnitude reported.
  const double mag = (banded ? curve_.bands[series].observations : curve_.observations)[j].y();
  QStringList lines;
  lines << (j < rows.size() ? tr("line %1").arg(rows[j]) : tr("observation %1").arg(j + 1));
  if (j < times.size()) lines << tr("time %1").arg(QString::number(times[j], 'f', 5));
  // The phase is the one drawn, so an observation at 0.7 hovered in the second cycle reads 1.7000.
  // The time above is the full one, without the axis offset taken off.
  if (curve_.time_title.isEmpty()) lines << tr("phase %1").arg(number(points[best].x(), 4));
  lines << tr("magnitude %1").arg(number(mag, 4));
  if (j < errors.size() && std::isfinite(errors[j]))
    lines << tr("error %1").arg(number(errors[j], 4));
  if (!band.isEmpty()) lines << tr("band %1").arg(band);
  return lines.join(QLatin1Char('\n'));
}

void LightCurveChart::showObservationToolTip(std::size_t series, const QPointF& point, bool state) {
  if (state) {
    QToolTip::showText(QCursor::pos(), observationToolTip(series, point), this);
  } else {
    QToolTip::hideText();
  }
}

void LightCurveChart::showBinToolTip(const QPointF& point, bool state) {
  if (state) {
    QToolTip::showText(QCursor::pos(), binToolTip(point.x()), this);
  } else {
    QToolTip::hideText();
  }
}

void LightCurveChart::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class is not called, so a double click does nothing but undo the zoom.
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
  // Just the last suffix counts, in any case: "night.v2.PNG" is a PNG image.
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
  // Filled only when dots are to be painted as shapes. It lives until the function returns, so the
  // markers come back on every way out.
  std::optional<VectorPoints> vector;
  // The image markers are drawn at screen resolution: scaled, they blur.
  if (suffix != QLatin1String("png") || imageDpi_ != 96) {
    std::vector<QXYSeries*> points{observations_, copies_};
    points.insert(points.end(), bandSeries_.begin(), bandSeries_.end());
    vector.emplace(overlay_, points);
  }
  if (suffix == QLatin1String("png")) {
    // 96 dpi is one image pixel per widget pixel, so at 192 dpi a chart of 600 x 400 becomes an
    // image of 1200 x 800, with its text and lines scaled alike.
    const double scale = imageDpi_ / 96.0;
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The image format stores dots per metre: 96 / 0.0254 rounds to 3780.
    image.setDotsPerMeterX(static_cast<int>(std::lround(imageDpi_ / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(imageDpi_ / 0.0254)));
    {
      // The block ends the painter before the image is saved, so that all drawing has reached it.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      self->render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())), rect());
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
      // Ending the painter finishes the document, and a failure there counts as much as one at the
      // start.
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
  // On failure the bytes may hold part of an image, so they are dropped and the caller gets no
  // value.
  if (!drawn) return std::nullopt;
  return bytes;
}

void LightCurveChart::setFontPointSize(qreal pointSize) {
  // Works on a copy of each font, so family and weight stay as they are and the size alone
  // changes.
  const auto sized = [pointSize](QFont f) {
    f.setPointSizeF(pointSize);
    return f;
  };
  chart_->setTitleFont(sized(chart_->titleFont()));
  chart_->legend()->setFont(sized(chart_->legend()->font()));
  for (QValueAxis* a : {phaseAxis_, magnitudeAxis_}) {
    a->setLabelsFont(sized(a->labelsFont()));
    a->setTitleFont(sized(a->titleFont()));
  }
}

QString LightCurveChart::writeImage(const QString& path) const {
  // Settled by the name before anything is drawn, and the message tells the user which names would
  // work.
  if (!isImageFormat(path)) {
    return tr("cannot tell the image format of \"%1\": name it .png, .svg or .pdf").arg(path);
  }
  // Drawn whole in memory first, so that only a complete image is ever written.
  const std::optional<QByteArray> bytes = imageData(QFileInfo(path).suffix());
  if (!bytes) return tr("cannot write \"%1\": %2").arg(path, tr("the image could not be drawn"));
  return save_file(path, *bytes);
}

}  // namespace tessivar::ui
