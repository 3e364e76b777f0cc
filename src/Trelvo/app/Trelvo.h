#pragma once

#include "ui_Trelvo.h"

#include <QMainWindow>

// The program's main window: the form of the receiver-network configuration tool.
class Trelvo : public QMainWindow
{
    Q_OBJECT

public:
    explicit Trelvo(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~Trelvo() override;

private:
    Ui::TrelvoClass ui;
};
