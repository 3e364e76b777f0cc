/*
 * The main window. A 100 ms timer drives ReceiverNetwork::process and then emits engineStepped,
 * and the network's callbacks update the message label, the table and the buttons. Scan opens the
 * configured port and starts a search. SearchComplete builds one zero-filled row per unit, and
 * each receiver update rewrites that unit's row, checks it against the configuration downloaded to
 * it, and re-emits it for ReceiverTableTools. Each slider handler mirrors its value into the spin
 * box and writes it to the network. Download bookkeeping grows with each completion report and is
 * cleared by forgetDownload on a new scan or on no response.
 */
#include "Trelvo.h"

#include "ReceiverTableTools.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <Trelvo/receiver/ReceiverRanges.h>
#include <Trelvo/receiver/ReceiverTicks.h>
#include <kesto/KPortName.h>
#include <kesto/KStringUtil.h>
#include <utility>
#include <vector>

using kesto::KRecord;
using kesto::KStringUtil;

namespace {

// One table column: its record key, its header, the Receiver field it shows, and whether that
// field is shown in microseconds.
struct ReceiverColumn
{
    const char* key;
    const char* header;
    int Receiver::*field;
    bool inMicroseconds;
};

// Position in this array is the column index used by initReceiverTable and onReceiverUpdate.
const ReceiverColumn receiverColumns[] = {
    {"scale", "Scale", &Receiver::scale, false},
    {"offset", "Offset", &Receiver::offset, false},
    {"pulseWidth", "Pulse Width", &Receiver::pulseWidth, true},
    {"deadTime", "Dead Time", &Receiver::deadTime, true},
    {"sensor0", "Sensor 0", &Receiver::sensor0, false},
    {"sensor0avg", "Sensor 0 Avg", &Receiver::sensor0avg, false},
    {"sensor1", "Sensor 1", &Receiver::sensor1, false},
    {"sensor1avg", "Sensor 1 Avg", &Receiver::sensor1avg, false},
    {"sensor2", "Sensor 2", &Receiver::sensor2, false},
    {"sensor2avg", "Sensor 2 Avg", &Receiver::sensor2avg, false},
    {"sensor3", "Sensor 3", &Receiver::sensor3, false},
    {"sensor3avg", "Sensor 3 Avg", &Receiver::sensor3avg, false},
};

// Registers are stored sign-widened, so plain values show signed (0xffff is -1). Time
// registers are tick counts: they convert from the register's own unsigned 16 bits (65535
// ticks, not a wrapped 32-bit product).
std::string cellText(const ReceiverColumn& column, const Receiver& receiver)
{
    const int value = receiver.*column.field;
    // Time registers show in microseconds and all other registers show their value as is.
    return KStringUtil::toString(column.inMicroseconds ? registerTicksToMicroseconds(value)
                                                       : value);
}

} // namespace

Trelvo::Trelvo(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), settings(nullptr),
      tableModel(std::make_shared<kesto::KTableModel>()),
      qtTableModel(std::make_shared<KQAbstractTableModel>(nullptr))
{
    ui.setupUi(this);
    network.setMessageCallback(
        [this](std::string message) { onNetworkMessage(std::move(message)); });
    network.setCompletionCallback(
        [this](ReceiverNetwork::RequestResult result) { onRequestComplete(result); });
    network.setReceiverCallback(
        [this](unsigned int unit, Receiver& receiver) { onReceiverUpdate(unit, receiver); });
    qtTableModel->setTableModel(tableModel.get());
    ui.tableView->setEnabled(false);
    setControlRanges();
    network.resetConfiguration();
    // Loading the sliders runs their handlers, which write the values back to the network and fill
    // the spin boxes.
    loadControlsFromNetwork();
    settings.loadSettings();
    ui.lblMessage->setText(tr("Ready. Click \"Scan Receiver Units\" to begin."));
    // Trends, copy, export and recording from the table; a child object the window deletes.
    auto* tableTools = new ReceiverTableTools(*this, ui.tableView, *tableModel, *qtTableModel);
    // Unit 1 takes links[0]. A unit beyond the list, or unit 0, gets a default UnitLink.
    connect(this, &Trelvo::receiverReported, tableTools,
            [this, tableTools](unsigned int unit, const Receiver& receiver) {
                const std::vector<UnitLink>& links = network.unitLinks();
                tableTools->noteReport(network.serialPort().portName(), unit, receiver,
                                       unit >= 1 && unit <= links.size() ? links[unit - 1]
                                                                         : UnitLink{});
            });
    connect(this, &Trelvo::engineStepped, tableTools, &ReceiverTableTools::engineStepped);
    // The 100 ms step is the one historyLimits counts on: at most one report per unit per step.
    startTimer(100);
}

Trelvo::~Trelvo() = default;

void Trelvo::setControlRanges()
{
    struct Range
    {
        QSlider* slider;
        QSpinBox* spinBox;
        const ReceiverRange& bounds;
        int minimum() const { return static_cast<int>(bounds.minimum); }
        int maximum() const { return static_cast<int>(bounds.maximum); }
    };
    const Range ranges[] = {{ui.sliderInertia, ui.editInertia, ReceiverRanges::inertia},
                            {ui.sliderThreshold, ui.editThreshold, ReceiverRanges::threshold},
                            {ui.sliderPulseLength, ui.editPulseLength, ReceiverRanges::pulseLength},
                            {ui.sliderDeadTime, ui.editDeadTime, ReceiverRanges::deadTime}};
    // Raising a minimum moves the slider, whose handler then writes the engine.
    for (const Range& range : ranges) {
        range.slider->setMinimum(range.minimum());
        range.spinBox->setMinimum(range.minimum());
    }
    for (const Range& range : ranges) {
        range.slider->setMaximum(range.maximum());
        range.spinBox->setMaximum(range.maximum());
    }
    ui.sliderInertia->setTickInterval(1);
    ui.sliderThreshold->setTickInterval(10);
    ui.sliderDeadTime->setSingleStep(1);
    ui.sliderPulseLength->setTickInterval(1000);
    ui.sliderDeadTime->setTickInterval(1000);
    ui.pbSend->setEnabled(false);
    ui.pbStopScan->setEnabled(false);
    ui.pbScan->setEnabled(true);
}

// Each slider change runs its handler before the spin box is loaded, so a value that does not
// survive the round trip through ticks shows smaller in the spin box than on the slider.
void Trelvo::loadControlsFromNetwork()
{
    ui.sliderInertia->setValue(network.inertia);
    ui.editInertia->setValue(network.inertia);
    ui.sliderThreshold->setValue(network.threshold);
    ui.editThreshold->setValue(network.threshold);
    ui.sliderPulseLength->setValue(network.getPulseLength());
    ui.editPulseLength->setValue(network.getPulseLength());
    ui.sliderDeadTime->setValue(network.getDeadTime());
    ui.editDeadTime->setValue(network.getDeadTime());
}

void Trelvo::timerEvent(QTimerEvent* /*event*/)
{
    // engineStepped follows process, so the recording's health is checked after the step's
    // reports.
    network.process();
    emit engineStepped();
    // A port-still-open tooltip is cleared on the first tick after the port closes.
    if (portStillOpenTip && !network.serialPort().isOpen()) {
        portStillOpenTip = false;
        ui.lblMessage->setToolTip(QString());
    }
}

void Trelvo::closeEvent(QCloseEvent* event)
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Exit Trelvo?"), tr("Are you sure you would like to exit the program?"),
        QMessageBox::Yes | QMessageBox::No);
    // Stopping the network comes before the window closes; No keeps the window open.
    if (answer == QMessageBox::Yes)
        network.stop();
    else
        event->ignore();
}

void Trelvo::on_pbScan_clicked()
{
    const std::string portName =
        kesto::KPortName::comName(static_cast<unsigned int>(settings.comPort));
    if (!network.openPort(portName)) {
        ui.lblMessage->setToolTip(portFailureReason(portName));
        // The flag is set only when the failure came from a port still open, so the timer can
        // clear the tooltip once that port closes.
        portStillOpenTip = network.serialPort().isOpen();
        return;
    }
    ui.lblMessage->setToolTip(QString());
    portStillOpenTip = false;
    // A new scan drops what was noted about any earlier download.
    forgetDownload();
    // If the scan does not begin, the buttons keep their idle state.
    if (!network.beginScan())
        return;
    ui.pbScan->setEnabled(false);
    ui.pbStopScan->setEnabled(true);
    ui.pbSend->setEnabled(true);
}

// The message centre keeps the engine's own text; the tooltip tells the operator why.
QString Trelvo::portFailureReason(const std::string& portName) const
{
    const KWin32SerialPort& port = network.serialPort();
    const QString name = QString::fromStdString(portName);
    if (port.isOpen())
        return tr("%1 (%2) is still open: the last scan stops after the unit it is reading.")
            .arg(name, QString::fromStdString(port.devicePath()));
    const QString device = port.devicePath().empty()
                               ? name
                               : tr("%1 (%2)").arg(name, QString::fromStdString(port.devicePath()));
    return tr("%1: %2").arg(device, QString::fromStdString(port.lastError()));
}

void Trelvo::on_pbStopScan_clicked()
{
    network.stop();
    showIdle();
}

void Trelvo::showIdle()
{
    ui.pbScan->setEnabled(true);
    ui.pbStopScan->setEnabled(false);
    ui.pbSend->setEnabled(false);
}

void Trelvo::on_sliderInertia_valueChanged(int value)
{
    ui.editInertia->setValue(value);
    // The network keeps inertia and threshold as unsigned short, narrowed from the slider value.
    network.inertia = static_cast<unsigned short>(value);
}

void Trelvo::on_sliderThreshold_valueChanged(int value)
{
    ui.editThreshold->setValue(value);
    network.threshold = static_cast<unsigned short>(value);
}

void Trelvo::on_sliderPulseLength_valueChanged(int value)
{
    ui.editPulseLength->setValue(value);
    network.setPulseLength(static_cast<unsigned int>(value));
}

void Trelvo::on_sliderDeadTime_valueChanged(int value)
{
    ui.editDeadTime->setValue(value);
    network.setDeadTime(static_cast<unsigned int>(value));
}

void Trelvo::on_pbSend_clicked()
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Send Configuration?"),
        tr("The configuration settings will be sent to all receiver units on the network. Are "
           "you sure?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        network.beginDownload();
}

void Trelvo::applySensitivity(int inertia, int threshold)
{
    // Only the sliders are set; their handlers update the spin boxes and the network. Nothing
    // reaches the units until Send.
    ui.sliderInertia->setValue(inertia);
    ui.sliderThreshold->setValue(threshold);
}

void Trelvo::on_pbSensitivityNear_clicked()
{
    applySensitivity(3, 80);
}

void Trelvo::on_pbSensitivityStandard_clicked()
{
    applySensitivity(3, 50);
}

void Trelvo::on_pbSensitivityFar_clicked()
{
    applySensitivity(3, 15);
}

void Trelvo::on_pbDefaultTime_clicked()
{
    const ReceiverConfiguration defaults = ReceiverConfiguration::factoryDefaults();
    // Factory defaults are held in ticks and converted to microseconds, the unit the sliders use.
    ui.sliderPulseLength->setValue(
        static_cast<int>(ticksToMicroseconds(defaults.pulseLengthTicks)));
    ui.sliderDeadTime->setValue(static_cast<int>(ticksToMicroseconds(defaults.deadTimeTicks)));
}

void Trelvo::on_pbSettings_clicked()
{
    settings.editSettings();
}

void Trelvo::onNetworkMessage(std::string message)
{
    ui.lblMessage->setText(QString::fromStdString(message));
}

void Trelvo::onRequestComplete(ReceiverNetwork::RequestResult result)
{
    if (result == ReceiverNetwork::SearchComplete) {
        initReceiverTable();
    } else if (result == ReceiverNetwork::UnitDownloaded ||
               result == ReceiverNetwork::NetworkDownloaded) {
        noteUnitDownloaded();
        // NetworkDownloaded also counts its unit. It then resets the counter, so the next download
        // starts by clearing the old results, while the saved values keep waiting for read-back.
        if (result == ReceiverNetwork::NetworkDownloaded)
            unitsDownloaded = 0;
    } else if (result == ReceiverNetwork::NoResponse) {
        // With no response, the scan stops and every pending read-back check is dropped.
        network.stop();
        showIdle();
        forgetDownload();
    }
}

ReceiverConfiguration Trelvo::configurationToSend() const
{
    return {network.inertia, network.threshold, network.pulseLengthTicks(),
            network.deadTimeTicks()};
}

// A download writes unit 1 first, one completion report per unit, so the reports count the
// units. The values are taken as each unit completes, since a slider may move meanwhile.
void Trelvo::noteUnitDownloaded()
{
    // The first completion of a download clears the results of the one before.
    if (unitsDownloaded == 0) {
        awaitingReadBack.clear();
        unitsNotKept.clear();
    }
    // The third completion stores the values sent to unit 3.
    awaitingReadBack[++unitsDownloaded] = configurationToSend();
}

void Trelvo::forgetDownload()
{
    unitsDownloaded = 0;
    awaitingReadBack.clear();
    unitsNotKept.clear();
}

void Trelvo::checkConfigurationKept(unsigned int unit, const Receiver& receiver)
{
    const auto sent = awaitingReadBack.find(unit);
    if (sent == awaitingReadBack.end())
        return;
    // The entry is erased whether or not the values match, so each unit is checked once per
    // download.
    const bool kept = ReceiverConfiguration::heldBy(receiver) == sent->second;
    awaitingReadBack.erase(sent);
    if (kept)
        return;
    unitsNotKept.push_back(unit);
    QStringList names;
    for (const unsigned int notKept : unitsNotKept)
        names << QString::number(notKept);
    // One unit reads "Unit 4"; several read "Units 2, 3 and 5".
    const QString last = names.takeLast();
    const QString units = names.isEmpty() ? tr("Unit %1").arg(last)
                                          : tr("Units %1 and %2").arg(names.join(", "), last);
    ui.lblMessage->setText(tr("%1 did not keep the configuration sent.").arg(units));
}

void Trelvo::initReceiverTable()
{
    ui.tableView->setEnabled(true);
    tableModel->clear();
    std::vector<KQColumnFormat> formats;
    int column = 0;
    for (const ReceiverColumn& receiverColumn : receiverColumns)
        formats.emplace_back(column++, receiverColumn.key, receiverColumn.header, false);
    qtTableModel->addColumnFormats(&formats);
    ui.tableView->setModel(qtTableModel.get());
    // The replaced delegate goes only once the view no longer uses it.
    auto delegate = std::make_unique<KQCellDelegate>(ui.tableView, &formats);
    ui.tableView->setItemDelegate(delegate.get());
    // Assigning to cellDelegate frees the old delegate only after the view has the new one.
    cellDelegate = std::move(delegate);

    const std::string zero = "0";
    // Row i holds unit i + 1, in order from unit 1, as ReceiverRows expects.
    for (unsigned int unit = 1; unit <= network.getUnitCount(); ++unit) {
        KRecord record;
        for (const ReceiverColumn& receiverColumn : receiverColumns) {
            const std::string key = receiverColumn.key;
            record.value(&key, &zero);
        }
        tableModel->addRecord(&record);
    }
    qtTableModel->refresh();
}

void Trelvo::onReceiverUpdate(unsigned int unit, Receiver& receiver)
{
    try {
        // Unit 1 is row 0.
        const long row = static_cast<long>(unit) - 1;
        KRecord record;
        tableModel->getRecord(row, &record);
        for (const ReceiverColumn& receiverColumn : receiverColumns) {
            const std::string key = receiverColumn.key;
            const std::string text = cellText(receiverColumn, receiver);
            record.value(&key, &text);
        }
        tableModel->setRecord(row, &record);
        qtTableModel->refresh();
    } catch (...) {
        // A row that cannot be updated keeps its previous values.
    }
    // The read-back check and the signal run even when the row could not be updated.
    checkConfigurationKept(unit, receiver);
    emit receiverReported(unit, receiver);
}
