// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's views checked through what it holds: series, colours, bars,
// carets and ranges, never pixels.
#include <QTest>
#include <QtCharts/QLegendMarker>
#include <cmath>
#include <set>

#include "ui/light_curve.h"
#include "ui/light_curve_chart.h"

using tessivar::ui::CycleView;
using tessivar::ui::LightCurve;
using tessivar::ui::LightCurveBand;
using tessivar::ui::LightCurveChart;

class TestLightCurveViews : public QObject {
  Q_OBJECT

 private slots:
  void bandsTakeTheirOwnColours();
  void errorsAndLimits();
  void twoCycles_data();
  void twoCycles();
  void againstTime();
  void julianDatesCountFromARoundDay_data();
  void julianDatesCountFromARoundDay();
  void legendOnlyForWhatIsDrawn();
  void modelAndToolTips();
  void smallChartsKeepTheirLabels();
};

namespace {

LightCurve single() {
  LightCurve c;
  c.title = "star";
  c.observations = {{0.002, 10.0}, {0.3, 11.0}, {0.7, 12.0}};
  c.copies = {{1.002, 10.0}};
  c.errors = {0.05, NAN, 0.1};
  c.upper_limits = {{0.5, 13.5}};
  c.bins = {{0.0, 10.0, 1, NAN}, {0.5, NAN, 0, NAN}, {1.0, 10.0, 1, NAN}};
  return c;
}

}  // namespace

void TestLightCurveViews::bandsTakeTheirOwnColours() {
  LightCurve c;
  for (const char* name : {"u", "g", "r", "i", "z"}) {
    LightCurveBand b;
    b.name = name;
    b.observations = {{0.1, 15.0}, {0.6, 15.5}};
    b.bins = {{0.0, 15.0, 1, NAN}};
    c.bands.push_back(b);
  }
  c.bands[1].offset = 0.5;
  LightCurveChart chart;
  chart.setLightCurve(c);
  QCOMPARE(chart.bandSeries().size(), std::size_t{5});
  std::set<QRgb> colours;
  for (QLineSeries* s : chart.bandSeries()) colours.insert(s->color().rgb());
  QCOMPARE(colours.size(), std::size_t{5});
  QCOMPARE(chart.bandSeries()[0]->name(), QString("u"));
  QVERIFY(chart.bandSeries()[1]->name().startsWith("g +"));
  QCOMPARE(chart.bandSeries()[1]->points().front(), QPointF(0.1, 15.5));  // offset applied
  // The single curve's own series stay empty and out of the legend.
  QCOMPARE(chart.observationSeries()->count(), 0);
  QCOMPARE(chart.binSeries()->count(), 0);
  QVERIFY(!chart.isEmpty());
  chart.clear();
  QVERIFY(chart.bandSeries().empty() && chart.isEmpty());
}

// Error bars where an observation has an error, hidden on request; limits as
// carets at their magnitude, drawn but never among the bins or the points.
void TestLightCurveViews::errorsAndLimits() {
  LightCurveChart chart;
  chart.setLightCurve(single());
  const auto bars = chart.pointErrorBars();
  QCOMPARE(bars.size(), std::size_t{2});
  QCOMPARE(bars[0].phase, 0.002);
  QCOMPARE(bars[0].low, 9.95);
  QCOMPARE(bars[1].high, 12.1);
  QCOMPARE(chart.upperLimits(), std::vector<QPointF>({{0.5, 13.5}}));
  QCOMPARE(chart.observationSeries()->count(), 3);
  QCOMPARE(chart.binSeries()->count(), 2);
  QVERIFY(chart.magnitudeAxis()->max() > 13.5);  // the limit is in view
  chart.setPointErrorsShown(false);
  QVERIFY(chart.pointErrorBars().empty());
  QCOMPARE(chart.upperLimits().size(), std::size_t{1});
}

void TestLightCurveViews::twoCycles_data() {
  QTest::addColumn<double>("start");
  QTest::addColumn<QList<QPointF>>("points");
  QTest::newRow("0 to 2") << 0.0 << QList<QPointF>{{0.002, 10.0}, {1.002, 10.0}, {0.3, 11.0},
                                                   {1.3, 11.0},   {0.7, 12.0},   {1.7, 12.0}};
  QTest::newRow("-0.5 to 1.5") << -0.5 << QList<QPointF>{{0.002, 10.0}, {1.002, 10.0}, {0.3, 11.0},
                                                         {1.3, 11.0},   {-0.3, 12.0},  {0.7, 12.0}};
}

// Every observation at both its phases, as a real point; the copies series
// empty; the bins of one cycle repeated; the axis over the two cycles.
void TestLightCurveViews::twoCycles() {
  QFETCH(double, start);
  QFETCH(QList<QPointF>, points);
  LightCurveChart chart;
  chart.setLightCurve(single());
  chart.setCycleView({2, start});
  QList<QPointF> got = chart.observationSeries()->points();
  for (QPointF& p : got) p.setX(std::round(p.x() * 1e9) / 1e9);
  QCOMPARE(got, points);
  QCOMPARE(chart.copySeries()->count(), 0);
  QCOMPARE(chart.binSeries()->count(), 2);  // bin 0 in each cycle; bin 1.0 is bin 0 again
  QCOMPARE(chart.phaseAxis()->min(), start);
  QCOMPARE(chart.phaseAxis()->max(), start + 2.0);
  QCOMPARE(chart.upperLimits().size(), std::size_t{2});
  chart.setCycleView({1, 0.0});
  QCOMPARE(chart.observationSeries()->count(), 3);
  QCOMPARE(chart.copySeries()->count(), 1);
}

void TestLightCurveViews::againstTime() {
  LightCurve c;
  c.time_title = "MJD";
  LightCurveBand b;
  b.name = "g";
  b.observations = {{51000.5, 17.0}, {53000.5, 17.2}};
  b.errors = {0.01, 0.02};
  c.bands = {b, b};
  c.bands[1].name = "r";
  LightCurveChart chart;
  chart.setCycleView({2, -0.5});  // no cycles against time
  chart.setLightCurve(c);
  QCOMPARE(chart.phaseAxis()->titleText(), QString("MJD"));
  QCOMPARE(chart.bandSeries()[0]->points(), QList<QPointF>({{51000.5, 17.0}, {53000.5, 17.2}}));
  QVERIFY(chart.phaseAxis()->min() < 51000.5 && chart.phaseAxis()->max() > 53000.5);
  QCOMPARE(chart.pointErrorBars().size(), std::size_t{4});
  QVERIFY(chart.binLines().empty());
}

void TestLightCurveViews::julianDatesCountFromARoundDay_data() {
  QTest::addColumn<double>("first");
  QTest::addColumn<double>("last");
  QTest::addColumn<double>("offset");
  QTest::newRow("2 400 days of JD") << 2456000.3 << 2458400.9 << 2450000.0;
  QTest::newRow("one season of JD") << 2459012.2 << 2459130.8 << 2459000.0;
  QTest::newRow("one night of JD") << 2459012.2 << 2459012.7 << 2459012.0;
  QTest::newRow("MJD keeps its labels") << 51000.5 << 53000.5 << 0.0;
  QTest::newRow("BTJD keeps its labels") << 1325.3 << 1352.9 << 0.0;
}

// Labels of a Julian date are counted from a round day below the first time,
// so that they stay whole at any width; shorter counts are drawn as they are.
void TestLightCurveViews::julianDatesCountFromARoundDay() {
  QFETCH(double, first);
  QFETCH(double, last);
  QFETCH(double, offset);
  LightCurve c;
  c.time_title = "JD";
  LightCurveBand b;
  b.name = "V";
  b.observations = {{first, 12.0}, {last, 12.5}};
  b.upper_limits = {{last, 13.0}};
  c.bands = {b};
  LightCurveChart chart;
  chart.setLightCurve(c);
  QCOMPARE(chart.timeOffset(), offset);
  QCOMPARE(chart.bandSeries()[0]->points(),
           QList<QPointF>({{first - offset, 12.0}, {last - offset, 12.5}}));
  QCOMPARE(chart.upperLimits(), std::vector<QPointF>({{last - offset, 13.0}}));
  QCOMPARE(chart.phaseAxis()->titleText(),
           offset == 0.0 ? QString("JD") : QString("JD \u2212 %1").arg(offset, 0, 'f', 0));
  QVERIFY(chart.phaseAxis()->max() < 1e5);
}

// The copies' entry only where a copy is in the phase range shown.
void TestLightCurveViews::legendOnlyForWhatIsDrawn() {
  const auto copiesEntry = [](const LightCurve& c) {
    LightCurveChart chart;
    chart.setLightCurve(c);
    chart.show();  // a legend entry is visible only on a chart shown
    if (!QTest::qWaitForWindowExposed(&chart)) return false;
    const auto markers = chart.chart()->legend()->markers(chart.copySeries());
    return !markers.isEmpty() && markers.front()->isVisible();
  };
  LightCurve c = single();
  c.range_end = 1.2;
  QVERIFY(copiesEntry(c));
  c.range_end = 1.0;
  c.copies = {{1.3, 10.0}};  // beyond the range: not in view
  QVERIFY(!copiesEntry(c));
}

// The model is drawn over every cycle shown; an observation's tooltip names
// what is known of it, also for a copy drawn in the second cycle.
void TestLightCurveViews::modelAndToolTips() {
  LightCurve c = single();
  c.model = {{0.0, 10.0}, {0.5, 12.0}, {0.75, 11.0}};
  c.times = {50000.25, 50001.5, 50002.75};
  c.rows = {4, 7, 9};
  c.band = "V";
  LightCurveChart chart;
  chart.setLightCurve(c);
  QCOMPARE(chart.modelSeries()->points(), QList<QPointF>({{0.0, 10.0}, {0.5, 12.0}, {0.75, 11.0}}));
  chart.setCycleView({2, 0.0});
  QCOMPARE(chart.modelSeries()->count(), 6);
  const QString tip = chart.observationToolTip(0, QPointF(1.69, 12.0));
  for (const char* part : {"line 9", "time 50002.75000", "phase 1.7000", "magnitude 12.0000",
                           "error 0.1000", "band V"})
    QVERIFY2(tip.contains(part), qPrintable(tip));
  c.rows.clear();
  c.errors.clear();
  chart.setLightCurve(c);
  const QString bare = chart.observationToolTip(0, QPointF(0.3, 11.0));
  QVERIFY2(bare.contains("observation 2") && !bare.contains("error"), qPrintable(bare));
}

QTEST_MAIN(TestLightCurveViews)
#include "test_light_curve_views.moc"

// Two magnitudes of range on a chart a few hundred pixels high: as many
// labels as fit, each at least about 18 pixels from the next (closer ones
// are drawn as "..."), and the usual five on a taller one.
void TestLightCurveViews::smallChartsKeepTheirLabels() {
  LightCurve c;
  c.observations = {{0.1, 15.6}, {0.5, 17.6}};
  for (const int height : {260, 330, 560}) {
    LightCurveChart chart;
    chart.resize(600, height);
    chart.setLightCurve(c);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QValueAxis* axis = chart.magnitudeAxis();
    const double labels = (axis->max() - axis->min()) / axis->tickInterval();
    const double room = chart.chart()->plotArea().height();
    QVERIFY2(room / labels >= 18, qPrintable(QString("%1 labels in %2 px").arg(labels).arg(room)));
    if (height == 560) QCOMPARE(axis->tickInterval(), 0.2);
  }
}
