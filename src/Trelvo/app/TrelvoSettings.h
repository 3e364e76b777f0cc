#pragma once

#include "ui_TrelvoSettings.h"

#include <KestoDb/KSqLite.h>
#include <QDialog>
#include <string>

// The settings dialog and the store behind it: the communications port number, kept in
// settings.ovix in the per-machine data folder so that every user of the machine shares it.
class TrelvoSettings : public QDialog
{
public:
    // The dialog is always top-level; the parent only owns the start-up question box.
    explicit TrelvoSettings(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TrelvoSettings() override;
    TrelvoSettings(const TrelvoSettings&) = delete;
    TrelvoSettings& operator=(const TrelvoSettings&) = delete;

    // Runs the dialog modally; an accepted port number is kept and stored. True on OK.
    bool editSettings();

    static std::string getSettingsFilePath();
    // Opens the settings, asking the operator to configure the program when there are none.
    bool loadSettings();
    void createSettings();
    void createSettingsTable();
    bool setParameter(std::string name, std::string value);
    std::string getParameter(std::string name);
    int fetchComPort();

    int comPort;

private:
    enum class StoreState
    {
        Usable,
        Missing,
        Damaged,    // no usable basics table: not configured, replaced on the next creation
        Unreadable, // the file may be sound but cannot be read now; storeProblem says why
    };

    // Opens the settings file and tells whether it holds a usable basics table; only a
    // usable one stays open.
    StoreState openStore(const std::string& path);

    QWidget* messageParent;
    QString storeProblem;
    kesto::KSqLite database;
    Ui::DlgOvixSettings ui;
};
