// Shows a one-record table through the Qt model adapter and prints what a view would see:
// the three libraries working together from their installed packages.
#include <KestoDb/KRecord.h>
#include <KestoDb/KTableModel.h>
#include <KestoQtExtensions/KQAbstractTableModel.h>
#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    kesto::KTableModel table;
    kesto::KRecord record;
    const std::string name = "unit";
    const std::string value = "7";
    record.value(&name, &value);
    table.addRecord(&record);

    KQAbstractTableModel model;
    std::vector<KQColumnFormat> formats = {KQColumnFormat(0, name, "Unit")};
    model.addColumnFormats(&formats);
    model.setTableModel(&table);
    const QString header = model.headerData(0, Qt::Horizontal).toString();
    const QString shown = model.data(model.index(0, 0)).toString();
    std::cout << "rows=" << model.rowCount() << ' ' << header.toStdString() << '='
              << shown.toStdString() << '\n';
    return 0;
}
