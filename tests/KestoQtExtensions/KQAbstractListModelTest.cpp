/*
 * Checks KQAbstractListModel, the Qt list adapter over a KTableModel, under
 * QAbstractItemModelTester. The adapter holds no table until setListModel(). Changes show only
 * after refresh(), which emits modelReset. Each row shows the value under its record's first key
 * in sorted order, read-only: 7 under ID (which sorts before name), hall under Area, and an empty
 * string for an empty record.
 */
#include <KestoDb/KRecord.h>
#include <KestoDb/KTableModel.h>
#include <KestoQtExtensions/KQAbstractListModel.h>
#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <string>

namespace {

void addRow(kesto::KTableModel& table, const std::map<std::string, std::string>& row)
{
    kesto::KRecord record;
    for (const auto& [name, value] : row)
        record.value(&name, &value);
    table.addRecord(&record);
}

} // namespace

class KQAbstractListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void showsFirstKeyOfEachRecord();
};

void KQAbstractListModelTest::showsFirstKeyOfEachRecord()
{
    kesto::KTableModel table;
    KQAbstractListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // shown is preset to the table so the failing getListModel() can be seen to return false.
    // refresh() with no table emits no reset.
    kesto::KTableModel* shown = &table;
    QVERIFY(!model.getListModel(&shown));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.refresh();
    QCOMPARE(resets.count(), 0);

    QListView view;
    view.setModel(&model);
    // Rows are added before the table is attached. setListModel() emits no reset; only the next
    // refresh() does.
    addRow(table, {{"name", "north gate"}, {"ID", "7"}});
    addRow(table, {{"Zone", "b"}, {"Area", "hall"}});
    addRow(table, {});
    model.setListModel(&table);
    QVERIFY(model.getListModel(&shown));
    QCOMPARE(shown, &table);
    QCOMPARE(resets.count(), 0);
    model.refresh();
    QCOMPARE(resets.count(), 1);

    const QStringList expected = {"7", "hall", ""};
    QCOMPARE(model.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = model.index(row);
        QCOMPARE(model.data(index).toString(), expected[row]);
        QCOMPARE(model.data(index, Qt::EditRole).toString(), expected[row]);
        QCOMPARE(model.data(index, Qt::TextAlignmentRole).toInt(), 132);
        // Rows cannot be edited: no editable flag, and setData() in the edit role returns false.
        // Headers are empty in both orientations.
        QVERIFY(!(model.flags(index) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(index, QString("x"), Qt::EditRole));
    }
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical})
        QVERIFY(!model.headerData(0, orientation).isValid());

    // After the table is cleared, refresh() brings rowCount() to 0.
    table.clear();
    model.refresh();
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(KQAbstractListModelTest)
#include "KQAbstractListModelTest.moc"
