#include "Trelvo.h"

Trelvo::Trelvo(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    ui.setupUi(this);
}

Trelvo::~Trelvo() = default;
