/*
 * Draws the chosen sources' trends from a TrendStore: eight line series per source, a span choice,
 * resume, CSV and PNG export, the value under the pointer and each source's newest configuration.
 * setSources builds the series and resumes following; refresh then either fits the time axis to
 * the newest span, or keeps a range the operator moved to or showRange set and redraws it. redraw
 * asks the store for lines thinned to the chart's width, and fitValues scales the value axis to
 * them. Each range change these methods make themselves sets moving_, so operatorMoved answers
 * only changes made elsewhere.
 */
#include "TrendWidget.h"

#include "TrendChartView.h"
#include "TrendTimeTicks.h"

#include <KestoQtExtensions/KQUtil.h>
#include <QCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <Trelvo/readings/CsvWriter.h>
#include <Trelvo/readings/ReadingFields.h>
#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/receiver/ReceiverTicks.h>
#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <map>

namespace trelvo {

namespace {

// One colour per sensor, readable on light and dark backgrounds alike.
const std::array<QColor, 4> sensorColours = {QColor(0x3b, 0x82, 0xf6), QColor(0xf5, 0x9e, 0x0b),
                                             QColor(0x10, 0xb9, 0x81), QColor(0xef, 0x44, 0x44)};
// Sources compared in one chart differ by the line's pattern.
const std::array<Qt::PenStyle, 4> sourcePatterns = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                                    Qt::DashDotLine};
constexpr qint64 minute = 60 * 1000;
// Series of at most this many points draw a marker on each point.
constexpr int fewPoints = 60;
// Slices drawn over all compared sources together: hundreds of units share the chart's width
// rather than each taking all of it, which would stall the drawing.
constexpr int slicesOfAllSources = 24000;
// Beyond this many sources the legend would fill the chart; the details name them.
constexpr std::size_t sourcesInLegend = 8;

// Sources compared in one chart differ by shade too, as a short legend swatch shows little of
// a pattern.
QColor sourceShade(const QColor& colour, std::size_t source)
{
    constexpr std::array<int, 4> shades = {100, 160, 60, 250};
    // Shades and patterns both cycle by four, so sources four apart, such as 0 and 4, look alike.
    const int shade = shades[source % shades.size()];
    // A shade of 100 leaves the colour as it is and higher ones darken; 60 lightens by the
    // inverse, lighter(166).
    return shade >= 100 ? colour.darker(shade) : colour.lighter(100 * 100 / shade);
}

// Whole steps of register counts: a narrow range gets fewer ticks rather than repeated labels.
void keepWholeTicks(QValueAxis* axis)
{
    const double span = axis->max() - axis->min();
    // Example: nice numbers give 10 to 12 with five ticks; a span of 2 is below 4 intervals, so
    // three ticks fall on 10, 11 and 12 instead of repeating labels under %d.
    if (span < axis->tickCount() - 1)
        axis->setTickCount(std::max(2, static_cast<int>(span) + 1));
}

QString localTime(qint64 time, const char* format)
{
    // Shown in the machine's local time zone.
    return QDateTime::fromMSecsSinceEpoch(time).toString(QString::fromLatin1(format));
}

} // namespace

TrendWidget::TrendWidget(QWidget* parent)
    : QWidget(parent), chart_(new QChart), timeAxis_(new QDateTimeAxis),
      timeTicks_(new QCategoryAxis), valueAxis_(new QValueAxis),
      view_(new TrendChartView(chart_, this)), span_(new QComboBox(this)),
      resume_(new QPushButton(tr("&Resume"), this)), hover_(new QLabel(this)),
      details_(new QLabel(this)), redrawSoon_(new QTimer(this))
{
    view_->setObjectName("chartView");
    // Series attach to this axis for their time; the category axis beside it only draws the ticks,
    // and markTimes keeps it at the same range.
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    // A date-time axis spaces its ticks evenly from its ends, on odd times after a zoom.
    timeAxis_->setVisible(false);
    // Labels sit on the tick times themselves rather than between them.
    timeTicks_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart_->addAxis(timeTicks_, Qt::AlignBottom);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    // A piece of each line, so units compared in one chart differ by pattern in the legend too.
    chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    chart_->setBackgroundRoundness(0);
    // The registers' own numbers: the units report counts, not a physical quantity.
    valueAxis_->setTitleText(tr("Reading (register counts)"));
    valueAxis_->setLabelFormat("%d");

    span_->setObjectName("comboSpan");
    span_->setAccessibleName(tr("Time span"));
    // Each entry's data is its minutes; 0, All, makes followNewest start at the oldest sample.
    for (const auto& [text, minutes] :
         {std::pair{tr("1 min"), 1}, std::pair{tr("10 min"), 10}, std::pair{tr("60 min"), 60},
          std::pair{tr("1 day"), 24 * 60}, std::pair{tr("All"), 0}})
        span_->addItem(text, minutes);
    // Ten minutes by default, set before the connection below, so no resume runs here.
    span_->setCurrentIndex(1);
    auto* spanLabel = new QLabel(tr("&Span:"), this);
    spanLabel->setBuddy(span_);

    resume_->setObjectName("pbResume");
    resume_->setToolTip(tr("Follow the newest reports again"));
    // Enabled once a fixed range is shown or the operator moves an axis.
    resume_->setEnabled(false);
    auto* exportCsvButton = new QPushButton(tr("Export &CSV…"), this);
    exportCsvButton->setObjectName("pbExportCsv");
    exportCsvButton->setToolTip(tr("Save the samples of the shown time range as CSV"));
    auto* exportPngButton = new QPushButton(tr("Export &PNG…"), this);
    exportPngButton->setObjectName("pbExportPng");
    exportPngButton->setToolTip(tr("Save the chart as a PNG image"));

    hover_->setObjectName("lblHover");
    hover_->setAccessibleName(tr("Value under the pointer"));
    hover_->setText(
        tr("Thin lines are the running averages. Point at a line to read its value and time."));
    hover_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details_->setObjectName("lblDetails");
    details_->setAccessibleName(tr("Configuration and last report"));
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A line per source: many compared units scroll instead of squeezing the chart.
    auto* detailsArea = new QScrollArea(this);
    detailsArea->setObjectName("detailsArea");
    detailsArea->setWidget(details_);
    detailsArea->setWidgetResizable(true);
    detailsArea->setFrameShape(QFrame::NoFrame);
    // Six lines high at most; more sources scroll.
    detailsArea->setMaximumHeight(6 * fontMetrics().lineSpacing());
    detailsArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);

    auto* tools = new QHBoxLayout;
    tools->addWidget(spanLabel);
    tools->addWidget(span_);
    tools->addWidget(resume_);
    tools->addStretch();
    tools->addWidget(exportCsvButton);
    tools->addWidget(exportPngButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(view_, 1);
    layout->addWidget(hover_);
    layout->addWidget(detailsArea);
    setTabOrder(span_, resume_);
    setTabOrder(resume_, exportCsvButton);
    setTabOrder(exportCsvButton, exportPngButton);
    setTabOrder(exportPngButton, view_);

    // Zero-interval single shot: range changes that arrive before control returns to the event
    // loop collapse into one redraw.
    redrawSoon_->setSingleShot(true);
    redrawSoon_->setInterval(0);
    connect(redrawSoon_, &QTimer::timeout, this, &TrendWidget::redraw);
    // A new span means following again, over that span.
    connect(span_, &QComboBox::currentIndexChanged, this, &TrendWidget::resume);
    connect(resume_, &QPushButton::clicked, this, &TrendWidget::resume);
    connect(exportCsvButton, &QPushButton::clicked, this, &TrendWidget::askExportCsv);
    connect(exportPngButton, &QPushButton::clicked, this, &TrendWidget::askExportPng);
    // Both axes report every range change; the code's own are wrapped in moving_ and skipped.
    connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, &TrendWidget::operatorMoved);
    connect(valueAxis_, &QValueAxis::rangeChanged, this, &TrendWidget::operatorMoved);
    // Takes the current palette now; changeEvent takes it again on later changes.
    applyPalette();
}

TrendWidget::~TrendWidget() = default;

void TrendWidget::setSources(const TrendStore* store, std::vector<TrendSource> sources,
                             const QStringList& names)
{
    // The store is kept as a pointer and asked on each redraw, hover, export and refresh, so it
    // has to stay valid while these sources are shown.
    store_ = store;
    sources_ = std::move(sources);
    names_ = names;
    // Lines before resume, which redraws into them.
    buildLines(names);
    resume();
}

void TrendWidget::buildLines(const QStringList& names)
{
    // removeAllSeries deletes the old series, so lines_, which points at them, is cleared along
    // with them.
    chart_->removeAllSeries();
    lines_.clear();
    const bool several = sources_.size() > 1;
    // Names of compared units are long: a column beside the chart has room for them.
    chart_->legend()->setAlignment(several ? Qt::AlignRight : Qt::AlignBottom);
    // Hidden beyond eight sources; the details still name each one.
    chart_->legend()->setVisible(sources_.size() <= sourcesInLegend);
    for (std::size_t source = 0; source < sources_.size(); ++source) {
        // A single source's lines need no unit name.
        const QString prefix = several ? names.value(int(source)) + " " : QString();
        for (std::size_t sensor = 0; sensor < 4; ++sensor) {
            // Plain sensor line first, width 2, then its running average, width 1.
            for (const bool average : {false, true}) {
                auto* series = new QLineSeries;
                series->setName(prefix + tr("Sensor %1%2").arg(sensor).arg(average ? " Avg" : ""));
                QPen pen(sourceShade(sensorColours[sensor], source), average ? 1 : 2);
                pen.setStyle(sourcePatterns[source % sourcePatterns.size()]);
                series->setPen(pen);
                chart_->addSeries(series);
                series->attachAxis(timeAxis_);
                series->attachAxis(valueAxis_);
                // The legend names each colour once; the thin line is its average.
                if (average)
                    for (QLegendMarker* marker : chart_->legend()->markers(series))
                        marker->setVisible(false);
                // Each Line keeps where its points and its hovered value come from: source 1,
                // sensor 2's average takes slot 6 of that source's Lines and reads averages[2]
                // when hovered.
                lines_.push_back({source, average ? &TrendSample::averages : &TrendSample::sensors,
                                  sensor, sensor + (average ? TrendStore::averageLines : 0),
                                  series});
                // The index stays valid until the next buildLines clears lines_ and deletes these
                // series, and their connections with them.
                const std::size_t index = lines_.size() - 1;
                connect(series, &QLineSeries::hovered, this,
                        [this, index](const QPointF& point, bool hovering) {
                            showValue(lines_[index], point, hovering);
                        });
            }
        }
    }
}

void TrendWidget::setSpanMinutes(int minutes)
{
    const int index = span_->findData(minutes);
    // Minutes with no entry are ignored; a changed entry resumes following through the connection.
    if (index >= 0)
        span_->setCurrentIndex(index);
}

void TrendWidget::showRange(qint64 from, qint64 to)
{
    following_ = false;
    resume_->setEnabled(true);
    // Marks the range change as the code's own, so operatorMoved neither stops following nor
    // queues a second redraw.
    moving_ = true;
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    moving_ = false;
    // Redrawn at once, then fitted: fitValues reads the points redraw has just put in the series.
    redraw();
    fitValues();
    updateDetails();
}

void TrendWidget::refresh()
{
    // Either way the details then show the newest sample, as new rows may have come.
    if (following_)
        followNewest();
    else
        redraw();
    updateDetails();
}

void TrendWidget::resume()
{
    following_ = true;
    // The redraw an earlier move asked for is part of this one.
    redrawSoon_->stop();
    resume_->setEnabled(false);
    refresh();
}

void TrendWidget::operatorMoved()
{
    // The code's own range changes come here too and are skipped.
    if (moving_)
        return;
    // Stopping following keeps the next poll's refresh from pulling the view back; the value range
    // is not refitted, so a scale the operator set stays.
    following_ = false;
    resume_->setEnabled(true);
    // A closer look needs the samples that thinning left out of the wider range.
    redrawSoon_->start();
}

void TrendWidget::followNewest()
{
    if (store_ == nullptr)
        return;
    const auto span = store_->timeSpan(sources_);
    // No samples: redraw empties the lines and fitValues hides the labels.
    if (!span) {
        redraw();
        fitValues();
        return;
    }
    const auto [oldest, newest] = *span;
    // Reports younger than the span fill the chart rather than crowd its right edge.
    const int minutes = span_->currentData().toInt();
    // Example at 10 min: samples from 09:00 to 09:30 show 09:20 to 09:30; samples from 09:27 on
    // show 09:27 to 09:30; All starts at the oldest.
    qint64 from = minutes > 0 ? std::max<qint64>(oldest, newest - minutes * minute) : oldest;
    qint64 to = newest;
    // A single sample stands in the middle of a minute, not on the edge.
    if (from >= newest) {
        // Reached only when oldest equals newest: one sample at 12:00:00 shows 11:59:30 to
        // 12:00:30.
        from = newest - minute / 2;
        to = newest + minute / 2;
    }
    moving_ = true;
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    moving_ = false;
    redraw();
    fitValues();
}

qint64 TrendWidget::shownFrom() const
{
    // The hidden time axis, not the category axis, holds the shown range.
    return timeAxis_->min().toMSecsSinceEpoch();
}

qint64 TrendWidget::shownTo() const
{
    return timeAxis_->max().toMSecsSinceEpoch();
}

void TrendWidget::redraw()
{
    if (store_ == nullptr)
        return;
    const qint64 from = shownFrom();
    const qint64 to = shownTo();
    // Ticks first, for the range about to be drawn.
    markTimes(from, to);
    // A low and a high per two pixels: as much as the eye sees, and charts draw lines of a few
    // thousand points only slowly.
    const int buckets =
        std::min(std::max(200, static_cast<int>(chart_->plotArea().width()) / 2),
                 std::max(20, slicesOfAllSources / std::max(1, static_cast<int>(sources_.size()))));
    // Buckets example: a 1000-pixel plot with 3 sources asks for 500; with 300 sources 24000/300
    // gives 80; with 2000 sources the floor of 20 holds. shown has one Lines per source, in the
    // order of sources_.
    const std::vector<TrendStore::Lines> shown = store_->lines(sources_, from, to, buckets);
    // Guarded so that a range signal raised while the series change is not taken for the
    // operator's.
    moving_ = true;
    for (const Line& line : lines_) {
        line.series->replace(shown[line.source][line.slot]);
        // A line needs two reports; a few are marked, so a long line's first report shows.
        line.series->setPointsVisible(line.series->count() <= fewPoints);
    }
    moving_ = false;
}

void TrendWidget::markTimes(qint64 from, qint64 to)
{
    // Beyond half a day a time of day could come twice, and labels name each tick once.
    const bool days = to - from > 12 * 60 * minute;
    timeTicks_->setTitleText(days ? tr("Local time (month-day hours:minutes)")
                                  : tr("Local time (hours:minutes:seconds)"));
    // A label's width apart at least.
    const int labelWidth = fontMetrics().horizontalAdvance(days ? "00-00 00:00" : "00:00:00");
    // Example: a 900-pixel plot and 60-pixel labels allow 7 ticks.
    const int most = std::max(2, static_cast<int>(chart_->plotArea().width()) / (labelWidth * 2));
    // Old ticks are removed by their labels before the new range gets its own.
    for (const QString& label : timeTicks_->categoriesLabels())
        timeTicks_->remove(label);
    // Same range as the time axis, so ticks stand under the series' times.
    timeTicks_->setRange(double(from), double(to));
    // Before the first tick, which may fall on from itself.
    timeTicks_->setStartValue(double(from - 1));
    // At least four are asked for, even on a narrow plot.
    for (const qint64 tick : TrendTimeTicks::between(from, to, std::max(most, 4)))
        timeTicks_->append(localTime(tick, days ? "MM-dd HH:mm" : "HH:mm:ss"), double(tick));
}

void TrendWidget::fitValues()
{
    const double from = static_cast<double>(shownFrom());
    const double to = static_cast<double>(shownTo());
    // Starts inverted, so the first point sets both.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (const Line& line : lines_) {
        for (const QPointF& point : line.series->points()) {
            // Only points inside the shown range count: the store also sends the samples just
            // outside it, which could stretch the scale far past the visible lines.
            if (point.x() < from || point.x() > to)
                continue;
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    }
    // Without a sample in range there is nothing to mark off.
    const bool empty = low > high;
    valueAxis_->setLabelsVisible(!empty);
    timeTicks_->setLabelsVisible(!empty);
    // Empty gives -1 to 1 once the margin is added.
    if (empty)
        low = high = 0;
    // Five percent of the span, at least one count: 100 to 300 becomes 90 to 310, a flat line at
    // 50 becomes 49 to 51.
    const double margin = std::max(1.0, (high - low) * 0.05);
    moving_ = true;
    // Reset each time, as keepWholeTicks may have lowered it for an earlier, narrower range.
    valueAxis_->setTickCount(5);
    valueAxis_->setRange(low - margin, high + margin);
    // Nice numbers may widen the range, so whole ticks are judged on the widened one.
    valueAxis_->applyNiceNumbers();
    keepWholeTicks(valueAxis_);
    moving_ = false;
}

// The exact sample nearest the pointer, not the point on the drawn line.
void TrendWidget::showValue(const Line& line, const QPointF& point, bool hovering)
{
    // Leaving the line hides the tooltip; the label below keeps the last value.
    if (!hovering) {
        QToolTip::hideText();
        return;
    }
    // The hovered x is a time in milliseconds, perhaps on a thinned or edge point; the store finds
    // the real sample nearest it.
    const auto nearest = store_->nearest(sources_[line.source], static_cast<qint64>(point.x()));
    if (!nearest)
        return;
    // The member pointer and index pick the register: sensor 2's average line reads averages[2].
    const QString text = tr("%1: %2 at %3")
                             .arg(line.series->name())
                             .arg(((*nearest).*line.field)[line.index])
                             .arg(localTime(nearest->time, "yyyy-MM-dd HH:mm:ss.zzz"));
    hover_->setText(text);
    QToolTip::showText(QCursor::pos(), text, view_);
}

void TrendWidget::updateDetails()
{
    if (store_ == nullptr)
        return;
    QStringList lines;
    // latest answers in the order of sources_, so the index source matches.
    const std::vector<std::optional<TrendSample>> newest = store_->latest(sources_);
    for (std::size_t source = 0; source < sources_.size(); ++source) {
        // value() gives an empty name rather than failing when names are fewer than sources.
        const QString name = names_.value(int(source));
        if (!newest[source]) {
            lines << tr("%1: no report yet").arg(name);
            continue;
        }
        const TrendSample& last = *newest[source];
        // configuration[2] and [3] are turned from register ticks into microseconds for the text.
        lines << tr("%1: inertia %2, threshold %3, pulse length %4 µs, dead time %5 µs; last "
                    "report %6")
                     .arg(name)
                     .arg(last.configuration[0])
                     .arg(last.configuration[1])
                     .arg(registerTicksToMicroseconds(last.configuration[2]))
                     .arg(registerTicksToMicroseconds(last.configuration[3]))
                     .arg(localTime(last.time, "yyyy-MM-dd HH:mm:ss"));
    }
    details_->setText(lines.join('\n'));
}

bool TrendWidget::exportCsv(const QString& path) const
{
    // The fields a sample holds, named and ordered as every other output of a report.
    static const std::vector<ReadingFields::Field> fields =
        ReadingFields::where([](const ReadingFields::Field& field) {
            // Built once, on the first export: the kept fields, without the State and Counter
            // roles.
            return ReadingFields::kept(field) && field.role != ReadingFields::Role::State &&
                   field.role != ReadingFields::Role::Counter;
        });
    const qint64 from = shownFrom();
    const qint64 to = shownTo();
    // Header row first, then each source's rows in source order.
    std::string text = CsvWriter::row(ReadingFields::names(fields));
    for (const TrendSource& source : sources_) {
        // One reading per source carries station, port and unit; each sample overwrites only its
        // time and registers.
        UnitReading reading;
        reading.station = source.station;
        reading.port = source.port;
        reading.unit = source.unit;
        for (const TrendSample& sample : shownSamples(source)) {
            if (sample.time < from || sample.time > to)
                continue;
            reading.time = ReadingTime(std::chrono::milliseconds(sample.time));
            reading.configuration = sample.configuration;
            reading.sensors = sample.sensors;
            reading.averages = sample.averages;
            text += CsvWriter::row(ReadingFields::texts(fields, reading, std::nullopt));
        }
    }
    // The whole text is built before the file opens; trunc replaces any earlier file, and binary
    // writes CsvWriter's line endings unchanged.
    std::ofstream file(path.toStdString(), std::ios::out | std::ios::trunc | std::ios::binary);
    file << text;
    file.close();
    // fail() after close reports a file that did not open, or a write or close that failed.
    return !file.fail();
}

std::vector<TrendSample> TrendWidget::shownSamples(const TrendSource& source) const
{
    std::vector<TrendSample> shown;
    // Empty without a store.
    if (store_ != nullptr)
        store_->visit(source, shownFrom(), shownTo(),
                      [&shown](const TrendSample& sample) { shown.push_back(sample); });
    return shown;
}

QString TrendWidget::shownSources() const
{
    QStringList shown;
    for (std::size_t source = 0; source < sources_.size(); ++source) {
        QStringList where;
        // An empty station and port, as the window's own source has, are left out, leaving just
        // the name.
        if (!sources_[source].station.empty())
            where << tr("station %1").arg(QString::fromStdString(sources_[source].station));
        if (!sources_[source].port.empty())
            where << tr("port %1").arg(QString::fromStdString(sources_[source].port));
        const QString name = names_.value(int(source));
        // Example: "Unit 3 (station A, port 2)", sources joined by semicolons.
        shown << (where.isEmpty() ? name : tr("%1 (%2)").arg(name, where.join(", ")));
    }
    return shown.join("; ");
}

QString TrendWidget::shownRange() const
{
    return tr("%1 to %2, local time")
        .arg(localTime(shownFrom(), "yyyy-MM-dd HH:mm:ss"),
             localTime(shownTo(), "yyyy-MM-dd HH:mm:ss"));
}

bool TrendWidget::exportPng(const QString& path)
{
    // The view's pixels as they are on screen, at its current size.
    const QPixmap chart = view_->grab();
    const QString heading = shownSources() + '\n' + shownRange();
    const QFontMetrics metrics(font());
    const int margin = metrics.height() / 2;
    // Two text lines, sources and range, with margins: a line spacing of 16 and a height of 15
    // give a margin of 7 and 46 pixels.
    const int headingHeight = 2 * metrics.lineSpacing() + 2 * margin;
    QImage image(chart.width(), chart.height() + headingHeight, QImage::Format_RGB32);
    // The chart's base colour behind the heading too.
    image.fill(palette().color(QPalette::Base));
    {
        // The painter ends with this block, before the image is saved.
        QPainter painter(&image);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(margin, margin, chart.width() - 2 * margin, headingHeight - margin),
                         Qt::AlignLeft | Qt::AlignTop, heading);
        painter.drawPixmap(0, headingHeight, chart);
    }
    // Text entries go into the PNG's metadata, naming what the image shows.
    image.setText("Title", shownSources());
    image.setText("Description", shownRange());
    return image.save(path, "PNG");
}

void TrendWidget::askExportCsv()
{
    // Starts in the documents directory; cancelling returns an empty path and nothing is written.
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export Trend as CSV"), KQUtil::getMyDocumentsDirectory() + "/trend.csv",
        tr("CSV files (*.csv)"));
    if (!path.isEmpty() && !exportCsv(path))
        QMessageBox::warning(
            this, tr("Export Failed"),
            tr("%1 could not be written, or the shown range holds no report.").arg(path));
}

void TrendWidget::askExportPng()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export Trend as PNG"), KQUtil::getMyDocumentsDirectory() + "/trend.png",
        tr("PNG images (*.png)"));
    if (!path.isEmpty() && !exportPng(path))
        QMessageBox::warning(this, tr("Export Failed"), tr("%1 could not be written.").arg(path));
}

void TrendWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A desktop switch between light and dark arrives as a palette change.
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

// The chart draws itself, so it takes the desktop's light or dark colours from the palette.
void TrendWidget::applyPalette()
{
    const QPalette colours = palette();
    const QColor text = colours.color(QPalette::Text);
    chart_->setBackgroundBrush(colours.base());
    chart_->setBackgroundPen(Qt::NoPen);
    chart_->legend()->setLabelColor(text);
    // Only the visible axes; the hidden time axis needs no colours, and the series keep their own
    // pens.
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(timeTicks_), static_cast<QAbstractAxis*>(valueAxis_)}) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
        axis->setLinePenColor(text);
        axis->setGridLineColor(colours.color(QPalette::Mid));
    }
    // The view's background too, so the space around the chart matches it.
    view_->setBackgroundBrush(colours.base());
}

} // namespace trelvo
