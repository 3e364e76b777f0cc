#pragma once

#include "TrelvoSettings.h"
#include "ui_Trelvo.h"

#include <KestoDb/KTableModel.h>
#include <KestoQtExtensions/KQAbstractTableModel.h>
#include <KestoQtExtensions/KQCellDelegate.h>
#include <QMainWindow>
#include <Trelvo/receiver/ReceiverConfiguration.h>
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The program's main window: it drives the receiver network from a 100 ms timer, keeps the
// configuration sliders and the engine in step, and shows every unit's registers live.
class Trelvo : public QMainWindow
{
    Q_OBJECT

public:
    explicit Trelvo(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~Trelvo() override;

    // Read-only views for whoever watches the window work (the GUI tests).
    const ReceiverNetwork& receiverNetwork() const { return network; }
    const TrelvoSettings& trelvoSettings() const { return settings; }
    const kesto::KTableModel& receiverTable() const { return *tableModel; }

signals:
    // For whoever watches the line through the window (the table's trends and recording):
    // a unit's report once its row shows it, and each engine step of the window's timer.
    void receiverReported(unsigned int unit, const Receiver& receiver);
    void engineStepped();

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_pbScan_clicked();
    void on_pbStopScan_clicked();
    void on_sliderInertia_valueChanged(int value);
    void on_sliderThreshold_valueChanged(int value);
    void on_sliderPulseLength_valueChanged(int value);
    void on_sliderDeadTime_valueChanged(int value);
    void on_pbSend_clicked();
    void on_pbSensitivityNear_clicked();
    void on_pbSensitivityStandard_clicked();
    void on_pbSensitivityFar_clicked();
    void on_pbDefaultTime_clicked();
    void on_pbSettings_clicked();

private:
    void onNetworkMessage(std::string message);
    void onRequestComplete(ReceiverNetwork::RequestResult result);
    void onReceiverUpdate(unsigned int unit, Receiver& receiver);
    void initReceiverTable();
    void setControlRanges();
    void loadControlsFromNetwork();
    void showIdle();
    void applySensitivity(int inertia, int threshold);
    QString portFailureReason(const std::string& portName) const;

    // Inertia, threshold, pulse length and dead time (ticks) as the engine writes them now.
    ReceiverConfiguration configurationToSend() const;
    // A unit written by a download is checked once the pass after it reads the unit back.
    void noteUnitDownloaded();
    void checkConfigurationKept(unsigned int unit, const Receiver& receiver);
    void forgetDownload();

    Ui::TrelvoClass ui;
    ReceiverNetwork network;
    TrelvoSettings settings;
    std::shared_ptr<kesto::KTableModel> tableModel;
    std::shared_ptr<KQAbstractTableModel> qtTableModel;
    // The delegate installed by the last search; the view does not own it.
    std::unique_ptr<KQCellDelegate> cellDelegate;
    // The download in progress: units written so far, what each was sent until it is read
    // back, and the units that did not keep it.
    unsigned int unitsDownloaded = 0;
    std::map<unsigned int, ReceiverConfiguration> awaitingReadBack;
    std::vector<unsigned int> unitsNotKept;
    // The tooltip says the port is still open; it goes once the port has closed.
    bool portStillOpenTip = false;
};
